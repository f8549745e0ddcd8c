import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import {
  psql,
  savePostgresConnection,
  sendMessage,
  serverModeAvailable,
  setUpRig,
  testPostgres,
} from "./talu_process";

// The object tree against a real PostgreSQL server in headless Chromium: tables of a second
// schema listed, opened, paged, edited and exported; a table's columns and indexes read when its
// branch opens; tables made in the editor listed without a manual refresh; and groups renamed
// and deleted without losing their connections.

const available = await serverModeAvailable();
const pg = testPostgres();
if (available && !pg) {
  console.warn("SKIPPED: TALU_TEST_PG_* are not set; the schemas of the tree were not tested");
}

const connectionName = "Schemas PG";
const schema = "e2e_tree";
const table = `${schema}.items`;
const shots = process.env.TALU_E2E_SHOTS ?? "";

let page: Page;
setUpRig({ run: available && pg !== null }, (rig) => ({ page } = rig));

afterAll(async () => {
  // What this file made in the shared database goes again, so later files see it as before.
  if (available && pg)
    psql(pg, `DROP SCHEMA IF EXISTS ${schema} CASCADE; DROP TABLE IF EXISTS e2e_made`);
});

async function shot(name: string): Promise<void> {
  if (shots) await page.screenshot({ path: join(shots, `${name}.png`) });
}

const item = (name: string | RegExp) =>
  page.getByRole("treeitem", { name, exact: typeof name === "string" });
const active = () => page.locator(".pane__document:not([hidden])");
const queryView = () => active().locator("[data-query-view]");
const tableView = () => page.locator(".table-view").filter({ visible: true });
const cell = (row: number, col: number): Locator =>
  tableView().locator(`[role="gridcell"][data-row="${row}"][data-col="${col}"]`);
const settled = () => tableView().locator(".table-view__overlay").waitFor({ state: "detached" });
const rowsText = async () => (await tableView().locator(".table-view__rows").textContent()) ?? "";

async function treeMenu(name: string | RegExp, entry: string): Promise<void> {
  await item(name).click({ button: "right" });
  await page.locator(".context-menu").getByRole("menuitem", { name: entry, exact: true }).click();
}

/** Opens a branch of the tree unless it is open. */
async function expand(node: Locator): Promise<void> {
  await node.waitFor();
  if ((await node.getAttribute("aria-expanded")) !== "true")
    await node.locator(".dui-tree__twisty").click();
  await expect.poll(() => node.getAttribute("aria-expanded")).toBe("true");
}

/** Runs a text in the query document of the active tab and waits for its result. */
async function runSql(sql: string): Promise<void> {
  const content = queryView().locator(".cm-content");
  await content.click();
  await page.keyboard.press("Control+a");
  await page.keyboard.press("Delete");
  await page.keyboard.insertText(sql);
  await queryView().getByRole("button", { name: "Run", exact: true }).click();
  await queryView().getByText("Executing query...").waitFor({ state: "detached" });
}

/** The count in the caption of the session's "Tables" branch. */
async function tableCount(): Promise<number> {
  const label = (await item(/^Tables \(\d+\)$/).getAttribute("aria-label")) ?? "";
  return Number(/\((\d+)\)/.exec(label)?.[1]);
}

describe.skipIf(!available || !pg)("the object tree on PostgreSQL", () => {
  it("lists a table made in the editor in a second schema without a manual refresh", async () => {
    const saved = await savePostgresConnection(page, pg!, connectionName);
    expect(saved.success).toBe(true);
    await page.reload();
    await page.waitForSelector("[data-welcome]");
    await item(connectionName).dblclick();
    await expect.poll(() => item(connectionName).getAttribute("aria-expanded")).toBe("true");
    await treeMenu(connectionName, "Query");
    await queryView().locator(".cm-content").waitFor();
    const before = await tableCount();

    await runSql(
      `DROP SCHEMA IF EXISTS ${schema} CASCADE; CREATE SCHEMA ${schema};` +
        `CREATE TABLE ${table} (id int PRIMARY KEY, name text);` +
        `CREATE INDEX items_by_name ON ${table} (name);` +
        `INSERT INTO ${table} SELECT g, 'item ' || g FROM generate_series(1, 150) g;` +
        `CREATE VIEW ${schema}.item_names AS SELECT name FROM ${table}`,
    );
    await item(`Tables (${before + 1})`).waitFor();
    await expand(item(`Tables (${before + 1})`));
    await item(table).waitFor();
    await expand(item(/^Views \(\d+\)$/));
    await item(`${schema}.item_names`).waitFor();

    // A plain CREATE TABLE and a DROP TABLE show up the same way.
    await runSql("CREATE TABLE e2e_made (a int)");
    await item("e2e_made").waitFor();
    await runSql("DROP TABLE e2e_made");
    await item("e2e_made").waitFor({ state: "detached" });
    await item(`Tables (${before + 1})`).waitFor();
  });

  it("reads a table's columns, key and indexes when its branch opens", async () => {
    await expand(item(table));
    const id = page.getByRole("treeitem", { name: "id", exact: true });
    await id.waitFor();
    expect(await id.locator(".dui-tree__hint").textContent()).toBe("integer");
    await item("Indexes (2)").waitFor();
    await expand(item("Indexes (2)"));
    await item("items_pkey (id)").waitFor();
    await item("items_by_name (name)").waitFor();
    await shot("tree-table-details");
  });

  it("opens, pages and edits the table of the second schema", async () => {
    await item(table).dblclick();
    await page.locator(".tab.is-active", { hasText: `${table} - [Data]` }).waitFor();
    await settled();
    expect(await rowsText()).toContain("Rows 1..100 of 150");
    await tableView().getByRole("button", { name: "Next page" }).click();
    await settled();
    await expect.poll(rowsText).toContain("Rows 101..150 of 150");
    await expect(cell(0, 1).textContent()).resolves.toBe("item 101");

    await cell(0, 1).dblclick();
    await tableView().locator(".dg-editor").fill("renamed");
    await page.keyboard.press("Enter");
    await tableView().getByRole("button", { name: "Apply changes", exact: true }).click();
    await settled();
    await expect.poll(() => cell(0, 1).textContent()).toBe("renamed");
    await expect(tableView().getByRole("button", { name: "Apply changes" }).count()).resolves.toBe(
      0,
    );
    await shot("second-schema-table");
  });

  it("exports the table of the second schema", async () => {
    const outDir = mkdtempSync(join(tmpdir(), "talu-schemas-"));
    const target = join(outDir, "items.csv");
    await treeMenu(table, "Export Data");
    const view = () => active().locator("[data-export]");
    await view().waitFor();
    await view().getByRole("textbox", { name: "Output File" }).fill(target);
    await view().getByRole("button", { name: "Export" }).click();
    await view().getByText("Table Export Result").waitFor();
    expect(existsSync(target)).toBe(true);
    const lines = readFileSync(target, "utf8").trimEnd().split("\n");
    expect(lines).toHaveLength(151);
    expect(lines.some((l) => l.includes("renamed"))).toBe(true);
  });

  it("gives views and materialized views their own menu, and lists SELECT INTO tables", async () => {
    // The query document made in the first test is still open on the session.
    await page.locator(".tab", { hasText: "New Query" }).first().click();
    await runSql(
      `CREATE MATERIALIZED VIEW ${schema}.item_totals AS SELECT count(*) AS n FROM ${table}`,
    );
    const group = item(/^Materialized Views \(\d+\)$/);
    await expand(group);
    await item(`${schema}.item_totals`).waitFor();

    await item(`${schema}.item_names`).click({ button: "right" });
    const menu = page.locator(".context-menu");
    await expect
      .poll(() => menu.getByRole("menuitem").allTextContents())
      .toEqual(["View Data", "Export Data", "Show Definition", "Copy View Name", "Refresh"]);
    await shot("view-menu");
    await menu.getByRole("menuitem", { name: "Show Definition", exact: true }).click();
    await expect
      .poll(() => queryView().locator(".cm-content").textContent())
      .toContain(`-- Definition of ${schema}.item_names`);
    await expect.poll(() => queryView().locator(".cm-content").textContent()).toContain("FROM");

    // The materialized view's rows open read-only.
    await treeMenu(`${schema}.item_totals`, "View Data");
    await page.locator(".tab.is-active", { hasText: `${schema}.item_totals` }).waitFor();
    await settled();
    await expect.poll(() => cell(0, 0).textContent()).toBe("150");
    expect(await tableView().getByRole("button", { name: "Add Record" }).count()).toBe(0);

    // SELECT ... INTO makes a table, which the tree lists without a refresh.
    await treeMenu(connectionName, "Query");
    await queryView().locator(".cm-content").waitFor();
    const before = await tableCount();
    await runSql(`SELECT * INTO ${schema}.items_copy FROM ${table} WHERE id < 10`);
    await item(`Tables (${before + 1})`).waitFor();
    await item(`${schema}.items_copy`).waitFor();
  });

  it("renames and deletes a group, keeping its connections", async () => {
    // The empty area below the nodes offers a new group.
    const area = page.locator(".resource-tree__nodes");
    const box = (await area.boundingBox())!;
    await area.click({ button: "right", position: { x: box.width / 2, y: box.height - 4 } });
    await page.locator(".context-menu").getByRole("menuitem", { name: "Create new group" }).click();
    await item("New Group").waitFor();
    page.once("dialog", (d) => void d.accept("Production"));
    await treeMenu("New Group", "Rename group");
    await item("Production").waitFor();

    // Put the connection into the group, as the connection form would.
    const listed = (await sendMessage(page, { type: "CSGetConnectionsMsg" })) as {
      connections?: Record<string, unknown>[];
      resourceGroups?: { id: string; name: string }[];
    };
    const groupId = listed.resourceGroups?.find((g) => g.name === "Production")?.id ?? "";
    expect(groupId).not.toBe("");
    const mine = listed.connections?.find((c) => c.name === connectionName);
    expect(mine).toBeDefined();
    await treeMenu(connectionName, "Disconnect");
    await expect.poll(() => item(connectionName).getAttribute("aria-expanded")).toBeNull();
    await sendMessage(page, {
      type: "CSSaveConnectionMsg",
      connectAfterSave: false,
      connection: { ...mine, parent_group_id: groupId },
    });
    await page.reload();
    await page.waitForSelector("[data-welcome]");
    await expand(item("Production"));
    await item(connectionName).waitFor();
    await shot("group-renamed");

    page.once("dialog", (d) => {
      expect(d.message()).toContain('"Production"');
      void d.accept();
    });
    await treeMenu("Production", "Delete group");
    await item("Production").waitFor({ state: "detached" });
    await item(connectionName).waitFor();
    await page.reload();
    await page.waitForSelector("[data-welcome]");
    await item(connectionName).waitFor();
    expect(await item("Production").count()).toBe(0);
    // The moved connection kept its password: it connects.
    await item(connectionName).dblclick();
    await expect.poll(() => item(connectionName).getAttribute("aria-expanded")).toBe("true");
  });
});
