import type { Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import {
  psql,
  savePostgresConnection,
  serverModeAvailable,
  setUpRig,
  testPostgres,
} from "./talu_process";

// The query plan view against the real back end and the test PostgreSQL server in headless
// Chromium: Explain from the editor toolbar, the drawing, folding, and that explaining a data
// change changes nothing.

const available = await serverModeAvailable();
const pg = testPostgres();
if (available && !pg) {
  console.warn("SKIPPED: no test PostgreSQL server (TALU_TEST_PG_*); query plans untested");
}

let page: Page;
setUpRig({ run: available && pg !== null }, (rig) => ({ page } = rig));

/** The query view of the query tab (the plan tabs open beside it). */
function queryView() {
  return page.locator("[data-query-view]").first();
}

function planView() {
  return page.locator(".pane__document:not([hidden]) [data-query-plan]");
}

async function typeQuery(text: string): Promise<void> {
  const content = queryView().locator(".cm-content");
  await content.click();
  await page.keyboard.press("Control+a");
  await page.keyboard.press("Delete");
  await page.keyboard.insertText(text);
}

async function showQueryTab(): Promise<void> {
  await page.getByRole("tab", { name: /Query/ }).first().click();
  await queryView().locator(".cm-content").waitFor();
}

async function run(sql: string): Promise<void> {
  await showQueryTab();
  await typeQuery(sql);
  await queryView().getByRole("button", { name: "Run", exact: true }).click();
  await queryView().getByText("Executing query...").waitFor({ state: "detached", timeout: 20_000 });
}

async function count(table: string): Promise<string> {
  await run(`select count(*) from ${table}`);
  await queryView().locator("[role=grid]").waitFor();
  return (await queryView().locator('[role=gridcell][data-col="0"]').first().textContent()) ?? "";
}

/** Explains `sql` from the editor toolbar and waits for the plan tab. */
async function explain(sql: string): Promise<void> {
  await showQueryTab();
  const before = await page.locator("[data-query-plan]").count();
  await typeQuery(sql);
  await queryView()
    .getByRole("toolbar", { name: "Query" })
    .getByRole("button", { name: "Explain" })
    .click();
  await page.waitForFunction(
    (n) => document.querySelectorAll("[data-query-plan]").length > n,
    before,
  );
}

async function boxY(id: number): Promise<number> {
  return Number(
    await planView().locator(`g[data-node-id="${id}"] rect.query-plan__box`).getAttribute("y"),
  );
}

afterAll(() => {
  // The tables go again, so later files see the shared database as before.
  if (available && pg) psql(pg, "drop table if exists plan_b; drop table if exists plan_a");
});

describe.skipIf(!available || !pg)("query plans on PostgreSQL", () => {
  it("explains a join of two tables and draws its plan", async () => {
    const saved = await savePostgresConnection(page, pg!, "Plan PostgreSQL");
    expect(saved.success).toBe(true);
    await page.reload();
    await page.waitForSelector("[data-welcome]");
    const card = page.locator(".welcome-card", { hasText: "Plan PostgreSQL" });
    await card.dblclick();
    await card.getByText("Connected").waitFor({ state: "attached" });
    await page.getByRole("menuitem", { name: "Query", exact: true }).click();
    await page.getByRole("menuitem", { name: /New query/ }).click();
    await queryView().locator(".cm-content").waitFor();
    await run(
      "drop table if exists plan_b; drop table if exists plan_a; " +
        "create table plan_a (id int primary key, name text); " +
        "create table plan_b (id int, a_id int references plan_a(id)); " +
        "insert into plan_a select g, 'n' || g from generate_series(1, 50) g; " +
        "insert into plan_b select g, g % 50 + 1 from generate_series(1, 200) g",
    );

    await explain(
      "select a.name from plan_a a join plan_b b on b.a_id = a.id " +
        "union all select name from plan_a",
    );
    await planView().locator("svg").waitFor({ timeout: 20_000 });
    await expect(page.getByRole("tab", { name: "[Query Plan]" }).count()).resolves.toBe(1);
    const text = (await planView().textContent()) ?? "";
    expect(text).toMatch(/#1 Append/);
    expect(text).toMatch(/Duration: -?\d+\.\d{3} ms/);
    expect(text).toMatch(/Rows: \d+ \(Planned: \d+\)/);
    expect(text).toMatch(/Execution: \d+\.\d{3} ms/);
    await page.screenshot({ path: "/tmp/plan-e2e-join.png" });

    // Append holds the join (#2, with its subtree) and then the scan of plan_a.
    const boxes = planView().locator("g[data-node-id]");
    const last = await boxes.count();
    expect(last).toBeGreaterThanOrEqual(4);
    expect(await boxY(last)).toBe((last - 1) * 78 + 2);
    await planView().locator('g[data-node-id="2"]').click();
    await expect.poll(() => boxY(last)).toBe(2 * 78 + 2);
    await expect(boxes.count()).resolves.toBe(3);
    await page.screenshot({ path: "/tmp/plan-e2e-folded.png" });
    // Unfolding brings the subtree back.
    await planView().locator('g[data-node-id="2"]').click();
    await expect.poll(() => boxY(last)).toBe((last - 1) * 78 + 2);
  });

  it("explains a DELETE without deleting anything", async () => {
    const before = await count("plan_b");
    expect(before).toBe("200");
    await explain("delete from plan_b");
    await planView().locator("svg").waitFor({ timeout: 20_000 });
    expect((await planView().textContent()) ?? "").toMatch(/#1 (ModifyTable|Delete)/);
    expect(await count("plan_b")).toBe(before);
  });

  it("refuses more than one statement and sends nothing", async () => {
    const plans = await page.locator("[data-query-plan]").count();
    await showQueryTab();
    await typeQuery("select 1; delete from plan_b");
    await queryView()
      .getByRole("toolbar", { name: "Query" })
      .getByRole("button", { name: "Explain" })
      .click();
    const alert = page.getByRole("dialog", { name: "Explain" });
    await expect(alert.textContent()).resolves.toContain("Explain works on one statement");
    await alert.getByRole("button", { name: "OK" }).click();
    await alert.waitFor({ state: "detached" });
    expect(await page.locator("[data-query-plan]").count()).toBe(plans);
    expect(await count("plan_b")).toBe("200");
  });

  it("shows the error of a failing explanation and the session keeps working", async () => {
    await explain("select * from no_such_table");
    const error = planView().locator("[role=alert]");
    await error.waitFor({ timeout: 20_000 });
    expect(await error.textContent()).toContain("no_such_table");
    // The aborted transaction did not stay on the session's connection.
    expect(await count("plan_a")).toBe("50");
  });
});
