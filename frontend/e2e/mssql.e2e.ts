import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { serverModeAvailable, setUpRig } from "./talu_process";

// An SQL Server connection made in the connection form, tested, opened and queried, against the
// TDS test server of tests/mssql (TALU_TEST_MSSQL_*; canned answers: this proves the client and
// the back end together, not SQL Server's semantics).

const env = process.env;
const mssql = env.TALU_TEST_MSSQL_PORT
  ? {
      host: `${env.TALU_TEST_MSSQL_HOST},${env.TALU_TEST_MSSQL_PORT}`,
      user: env.TALU_TEST_MSSQL_USER ?? "",
      password: env.TALU_TEST_MSSQL_PASSWORD ?? "",
      db: env.TALU_TEST_MSSQL_DB ?? "",
    }
  : null;
const available = (await serverModeAvailable()) && mssql !== null;
if (!available) console.warn("SKIPPED: no TDS test server (TALU_TEST_MSSQL_*)");

const shots = env.TALU_E2E_SHOTS ?? "";
let page: Page;
// The back end trusts the test server's CA as it would the system's.
setUpRig(
  { run: available, env: { SSL_CERT_FILE: env.TALU_TEST_MSSQL_CA ?? "" } },
  (rig) => ({ page } = rig),
);

function view() {
  return page.locator(".pane__document:not([hidden]) [data-query-view]");
}

const item = (name: string | RegExp): Locator =>
  page.getByRole("treeitem", { name, exact: typeof name === "string" });
const tableView = () => page.locator(".table-view").filter({ visible: true });
const rowsText = async () => (await tableView().locator(".table-view__rows").textContent()) ?? "";
const settled = () => tableView().locator(".table-view__overlay").waitFor({ state: "detached" });

async function expand(node: Locator): Promise<void> {
  await node.waitFor();
  if ((await node.getAttribute("aria-expanded")) !== "true")
    await node.locator(".dui-tree__twisty").click();
  await expect.poll(() => node.getAttribute("aria-expanded")).toBe("true");
}

async function typeQuery(text: string): Promise<void> {
  const content = view().locator(".cm-content");
  await content.click();
  await page.keyboard.press("Control+a");
  await page.keyboard.press("Delete");
  await page.keyboard.insertText(text);
}

describe.skipIf(!available)("SQL Server connections", () => {
  it("creates, tests and opens a connection, and runs two SELECTs", async () => {
    await page.getByRole("button", { name: "Setup a new database connection" }).click();
    const form = page.locator("[data-connection-form=new]");
    await form.waitFor();
    await form.getByLabel("Connection name").fill("sql server e2e");
    await form.getByLabel("Database type").selectOption({ label: "MS SQL Server" });
    await form.getByLabel("Host", { exact: true }).fill(mssql!.host);
    await form.getByLabel("User", { exact: true }).fill(mssql!.user);
    await form.getByLabel("Password", { exact: true }).fill(mssql!.password);
    await form.getByLabel("Initial database").fill(mssql!.db);
    await form.getByRole("button", { name: "Test" }).click();
    const info = page.getByRole("dialog", { name: "Info" });
    await expect(info.textContent()).resolves.toContain("Connection successful");
    await info.getByRole("button", { name: "OK" }).click();
    await form.getByRole("button", { name: "Save and Connect" }).click();
    await form.waitFor({ state: "detached" });
    await page.locator(".tab", { hasText: "DbInfo [sql server e2e]" }).waitFor();

    const before = await page.locator("[data-query-view]").count();
    await page.getByRole("menuitem", { name: "Query", exact: true }).click();
    await page.getByRole("menuitem", { name: /New query/ }).click();
    await page.waitForFunction(
      (n) => document.querySelectorAll("[data-query-view]").length > n,
      before,
    );
    await typeQuery("SELECT 1 AS a; SELECT N'日本語' AS b");
    await view().getByRole("button", { name: "Run", exact: true }).click();
    await view().locator("[role=grid]").waitFor({ timeout: 20_000 });
    const sets = view().getByRole("combobox", { name: "Result set" });
    expect(await sets.locator("option").allTextContents()).toEqual(["Result 1", "Result 2"]);
    await sets.selectOption({ label: "Result 2" });
    await expect
      .poll(() => view().locator('[role=gridcell][data-col="0"]').allTextContents())
      .toEqual(["日本語"]);
  });

  it("shows a table's columns and indexes in the tree, and filters its rows", async () => {
    await expand(item(/^Tables \(\d+\)$/));
    await expand(item("items"));
    const name = item("name");
    await name.waitFor();
    expect(await name.locator(".dui-tree__hint").textContent()).toBe("nvarchar(50)");
    await expand(item("Indexes (2)"));
    await item("IX_items_name_created (name, created)").waitFor();
    if (shots) await page.screenshot({ path: `${shots}/mssql-tree-details.png` });

    await item("items").dblclick();
    await settled();
    await expect.poll(rowsText).toContain("of 5");
    // This back end saves no table edits, so the view offers none.
    expect(await tableView().getByRole("button", { name: "Add Record" }).count()).toBe(0);
    const filter = tableView().getByRole("textbox", { name: "Filter rows" });
    await filter.fill("id > 2");
    await filter.press("Enter");
    await settled();
    await expect.poll(rowsText).toBe("Rows 1..3 of 3");
    // The server's refusal shows beside the filter box.
    await filter.fill("nosuch = 1");
    await filter.press("Enter");
    await expect
      .poll(() => tableView().locator("[data-filter-error]").textContent())
      .toContain("Invalid column name 'nosuch'");
    if (shots) await page.screenshot({ path: `${shots}/mssql-filter-refusal.png` });
  });
});
