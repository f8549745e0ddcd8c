import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  connectCard,
  connectSample,
  newQuery,
  savePostgresConnection,
  sendMessage,
  serverModeAvailable,
  setUpRig,
  testPostgres,
} from "./talu_process";

// Query documents against the real back end in headless Chromium: the sample SQLite database,
// and the test PostgreSQL server when the test command started one.

const available = await serverModeAvailable();
if (!available) {
  console.warn("SKIPPED: this talu build has no WebSocket server yet; queries were not tested");
}
const pg = testPostgres();
if (available && !pg) {
  console.warn("SKIPPED: no test PostgreSQL server (TALU_TEST_PG_*); PostgreSQL queries untested");
}

let page: Page;
setUpRig({ run: available }, (rig) => ({ page } = rig));

/** The query view of the active tab. */
function view() {
  return page.locator(".pane__document:not([hidden]) [data-query-view]");
}

async function typeQuery(text: string): Promise<void> {
  const content = view().locator(".cm-content");
  await content.click();
  await page.keyboard.press("Control+a");
  await page.keyboard.press("Delete");
  await page.keyboard.insertText(text);
}

async function editorText(): Promise<string> {
  const lines = await view().locator(".cm-line").allTextContents();
  return lines.join("\n");
}

async function runWithKeys(): Promise<void> {
  await view().locator(".cm-content").focus();
  await page.keyboard.press("Control+Enter");
}

async function waitIdle(): Promise<void> {
  await view().getByText("Executing query...").waitFor({ state: "detached", timeout: 20_000 });
}

async function cells(col: number): Promise<string[]> {
  return view().locator(`[role=gridcell][data-col="${col}"]`).allTextContents();
}

async function headers(): Promise<string[]> {
  return view().locator("[role=columnheader]").allTextContents();
}

async function rowsAffected(): Promise<string> {
  return (await view().locator("[data-rows-affected]").textContent()) ?? "";
}

/** The row count of the shown result set ("20 rows"). */
async function rowCount(): Promise<string> {
  return (await view().locator("[data-row-count]").textContent()) ?? "";
}

/** Puts the editor's cursor at the end of a line (1-based) of its text. */
async function cursorAtEndOfLine(line: number): Promise<void> {
  await view().locator(".cm-content").focus();
  await page.keyboard.press("Control+Home");
  for (let i = 1; i < line; i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("End");
}

async function cancelLongQuery(sql: string): Promise<void> {
  await typeQuery(sql);
  await view().getByRole("button", { name: "Run", exact: true }).click();
  const overlay = view().getByText("Executing query...");
  await overlay.waitFor();
  // The overlay stays while the query runs.
  await page.waitForTimeout(300);
  expect(await overlay.count()).toBe(1);
  await view().getByRole("button", { name: "Cancel" }).click();
  await overlay.waitFor({ state: "detached" });
  // A cancel is a neutral state: no error, and no figures of an earlier run.
  await view().getByText("Query cancelled").waitFor();
  // The interrupted run's own report of its end does not turn it into an error.
  await page.waitForTimeout(1500);
  expect(await view().getByText("Query cancelled").count()).toBe(1);
  expect(await view().locator(".query-results [role=alert]").count()).toBe(0);
  expect(await view().locator("[data-execution-time]").count()).toBe(0);
  expect(await page.locator(".dui-dialog").count()).toBe(0);
}

describe.skipIf(!available)("query documents on SQLite", () => {
  it("runs two statements with Ctrl+Enter and switches between their result sets", async () => {
    await connectSample(page);
    await newQuery(page);
    expect(await view().textContent()).toContain("Your query results will appear here");
    await typeQuery(
      "select count(*) as n from countries; select id, name from countries where id <= 3 order by id",
    );
    await runWithKeys();
    await waitIdle();
    await view().locator("[role=grid]").waitFor();
    // One result set per statement, the first one shown.
    const sets = view().getByRole("combobox", { name: "Result set" });
    expect(await sets.locator("option").allTextContents()).toEqual(["Result 1", "Result 2"]);
    expect(await cells(0)).toEqual(["248"]);
    await sets.selectOption({ label: "Result 2" });
    await expect.poll(headers).toEqual(["id [INTEGER]", "name [TEXT]"]);
    expect(await cells(0)).toEqual(["1", "2", "3"]);
    expect(await rowCount()).toBe("3 rows");
    expect(await view().locator("[data-execution-time]").textContent()).toMatch(/^\d+\.\d{3} sec$/);
    expect(await view().getByRole("button", { name: "Explain" }).count()).toBe(0);
  });

  it("counts the rows of a SELECT and measures its time in the client", async () => {
    await typeQuery("select id, name, count(*) from cities group by id order by id limit 20");
    await runWithKeys();
    await waitIdle();
    await view().locator("[role=grid]").waitFor();
    expect(await rowCount()).toBe("20 rows");
    expect(await view().locator("[data-rows-affected]").count()).toBe(0);
    const time = (await view().locator("[data-execution-time]").textContent()) ?? "";
    expect(time).toMatch(/^\d+\.\d{3} sec$/);
    expect(time).not.toBe("0.000 sec");
    // An expression without a declared type shows its name alone.
    expect(await headers()).toEqual(["id [INTEGER]", "name [TEXT]", "count(*)"]);
  });

  it("shows the error of a failing query without the figures of the run before", async () => {
    await typeQuery("select * from no_such_table");
    await view().getByRole("button", { name: "Run", exact: true }).click();
    await view().locator("[role=alert]").waitFor();
    expect(await view().locator("[role=alert]").textContent()).toContain("no_such_table");
    expect(await view().locator("[data-execution-time]").count()).toBe(0);
    expect(await view().locator("[data-row-count]").count()).toBe(0);
  });

  it("formats with Ctrl+Shift+F and shows where the formatter refuses", async () => {
    await typeQuery("SELECT id, name FROM cities WHERE id = 1 ORDER BY name");
    await view().locator(".cm-content").focus();
    await page.keyboard.press("Control+Shift+F");
    await expect
      .poll(editorText)
      .toBe("select id\n, name\nfrom cities\nwhere id = 1\norder by name asc");
    await typeQuery("select 1;\ninsert into cities (id) values (1)");
    await view().locator(".cm-content").focus();
    await page.keyboard.press("Control+Shift+F");
    const refusal = view().locator("[data-format-error]");
    await refusal.waitFor();
    expect(await refusal.textContent()).toContain("InsertStatement");
    expect(await refusal.textContent()).toContain("line 2, column 1");
    // Nothing of the text changed.
    expect(await editorText()).toBe("select 1;\ninsert into cities (id) values (1)");
    await refusal.getByRole("button", { name: "Dismiss" }).click();
    await refusal.waitFor({ state: "detached" });
  });

  it("finds text with Ctrl+F inside the editor", async () => {
    await typeQuery("select 1;\nselect population from cities;");
    await view().locator(".cm-content").focus();
    await page.keyboard.press("Control+f");
    const field = view().locator(".cm-search input[name=search]");
    await field.waitFor();
    await field.focus();
    await page.keyboard.type("population");
    await page.keyboard.press("Enter");
    await expect
      .poll(() => view().locator(".cm-searchMatch-selected").allTextContents())
      .toEqual(["population"]);
    await page.keyboard.press("Escape");
  });

  it("completes the columns of the tables in the statement", async () => {
    await typeQuery("select * from cities c where ");
    await page.keyboard.type("popu");
    const list = view().locator(".cm-tooltip-autocomplete");
    await list.waitFor();
    await expect.poll(() => list.locator("li").first().textContent()).toContain("population");
    // A list that just opened ignores Enter for a moment, so that a quick Enter is a new line.
    await list.locator("li[aria-selected]").waitFor();
    await page.waitForTimeout(500);
    await page.keyboard.press("Enter");
    expect(await editorText()).toBe("select * from cities c where population");
    await page.keyboard.type(" > 1 and c.na");
    await page.waitForTimeout(300);
    await expect
      .poll(() => list.locator("li").allTextContents())
      .toEqual([expect.stringContaining("name")]);
    await page.keyboard.press("Escape");
  });

  it("sorts the result in the client and copies a rectangle as tab-separated lines", async () => {
    await typeQuery("select id, name, null as empty from countries where id <= 12 order by id");
    await runWithKeys();
    await waitIdle();
    await view().locator("[role=grid]").waitFor();
    // Numbers sort as numbers: 12 after 9; a second click turns the order round.
    const idHeader = view().locator("[role=columnheader]").first();
    await idHeader.click();
    expect((await cells(0)).slice(0, 3)).toEqual(["1", "2", "3"]);
    await idHeader.click();
    expect((await cells(0)).slice(0, 4)).toEqual(["12", "11", "10", "9"]);
    expect(await idHeader.getAttribute("aria-sort")).toBe("descending");
    const names = await cells(1);
    // Click the first cell, Shift+click the second row's last cell, extend by Shift+Down.
    await view().locator('[role=gridcell][data-row="0"][data-col="0"]').click();
    await view()
      .locator('[role=gridcell][data-row="1"][data-col="2"]')
      .click({ modifiers: ["Shift"] });
    await page.keyboard.press("Shift+ArrowDown");
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.keyboard.press("Control+c");
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied).toBe([`12\t${names[0]}\t`, `11\t${names[1]}\t`, `10\t${names[2]}\t`].join("\n"));
    expect(await view().locator("[role=gridcell][aria-selected]").count()).toBe(9);
  });

  it("runs only the statement under the cursor with Ctrl+Shift+Enter", async () => {
    const script = "select 1 as first;\nselect 2 as second;\nselect 3 as third;";
    await typeQuery(script);
    await cursorAtEndOfLine(2);
    await page.keyboard.press("Control+Shift+Enter");
    await waitIdle();
    await expect.poll(headers).toEqual(["second"]);
    expect(await cells(0)).toEqual(["2"]);
    expect(await view().getByRole("combobox", { name: "Result set" }).count()).toBe(0);
  });

  it("shows the first rows of a large result at once, cuts it at the row limit and scrolls to its end", async () => {
    const config = (await sendMessage(page, { type: "CSGetUserConfigMsg" })).userConfig as Record<
      string,
      unknown
    >;
    await sendMessage(page, {
      type: "CSSaveUserConfigMsg",
      userConfig: { ...config, maxResultRows: 20000 },
    });
    try {
      // About 4 MB of JSON: read in slices after its first rows.
      await typeQuery(
        "with recursive c(x) as (select 1 union all select x + 1 from c where x < 30000) " +
          "select x as id, printf('%0150d', x) as wide from c",
      );
      await runWithKeys();
      await waitIdle();
      await view().locator('[role=gridcell][data-row="0"][data-col="0"]').waitFor();
      expect((await cells(0))[0]).toBe("1");
      await view().locator("[data-row-count]:not([data-loading])").waitFor();
      expect(await rowCount()).toBe("20000 rows");
      expect(await view().locator("[data-truncated]").textContent()).toBe(
        "Showing the first 20,000 rows",
      );
      await view()
        .locator(".dg-scroll")
        .evaluate((el) => (el.scrollTop = el.scrollHeight));
      await expect.poll(async () => (await cells(0)).at(-1)).toBe("20000");
    } finally {
      await sendMessage(page, { type: "CSSaveUserConfigMsg", userConfig: config });
    }
  });

  it("cancels a long query", async () => {
    await cancelLongQuery(
      "with recursive c(x) as (select 1 union all select x + 1 from c where x < 1000000000) " +
        "select count(*) from c",
    );
  });
});

describe.skipIf(!available || !pg)("query documents on PostgreSQL", () => {
  it("connects, runs two statements and switches between their result sets", async () => {
    const saved = await savePostgresConnection(page, pg!, "Test PostgreSQL");
    expect(saved.success).toBe(true);
    await page.reload();
    await page.waitForSelector("[data-welcome]");
    await connectCard(page, "Test PostgreSQL");
    await newQuery(page);
    // A new query goes to the first session; the selector binds it to PostgreSQL.
    await view()
      .getByRole("combobox", { name: "Session" })
      .selectOption({ label: "Test PostgreSQL" });
    await typeQuery("select 1 as a; select n from generate_series(1, 3) as n");
    await runWithKeys();
    await waitIdle();
    await view().locator("[role=grid]").waitFor();
    const sets = view().getByRole("combobox", { name: "Result set" });
    expect(await sets.locator("option").allTextContents()).toEqual(["Result 1", "Result 2"]);
    expect(await cells(0)).toEqual(["1"]);
    expect(await rowCount()).toBe("1 row");
    await sets.selectOption({ label: "Result 2" });
    expect(await cells(0)).toEqual(["1", "2", "3"]);
    expect((await headers())[0]).toMatch(/^n \[.+\]$/);
    expect(await rowCount()).toBe("3 rows");
    await typeQuery(
      "create temporary table t_affected (a int); insert into t_affected values (1), (2)",
    );
    await runWithKeys();
    await waitIdle();
    await view().getByRole("combobox", { name: "Result set" }).selectOption({ label: "Result 2" });
    await expect.poll(rowsAffected).toBe("2");
    // PostgreSQL documents offer "Explain" in the editor toolbar and in the result toolbar.
    expect(await view().getByRole("button", { name: "Explain" }).count()).toBe(2);
  });

  it("puts the cursor on the character where the error is", async () => {
    await typeQuery("select * from no_such_table");
    await view().getByRole("button", { name: "Run", exact: true }).click();
    await view().locator("[role=alert]").waitFor();
    expect(await view().locator("[role=alert]").textContent()).toContain("no_such_table");
    // The server names character 15; the editor has the focus with the cursor before it.
    await page.keyboard.insertText("X");
    expect(await editorText()).toBe("select * from Xno_such_table");
  });

  it("cancels a long query", async () => {
    await cancelLongQuery("select pg_sleep(60)");
  });
});
