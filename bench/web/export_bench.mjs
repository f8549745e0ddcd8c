// Export benchmark against a real `talu server`: a SQLite table of 1,000,000 rows and 8 columns
// exported to CSV from the "Export Data" view, against the engine's own `sqlite3 -csv -header`
// writing the same table to a file, in the same run.
//
//   TALU_BIN=/path/to/talu node bench/web/export_bench.mjs
//
// Prints, over 3 exports (after one warm-up export), medians of:
// - the time from the click on "Export" to the "Table Export Result" painted, beside the baseline
//   of `sqlite3 -csv -header`, and their ratio;
// - the longest time between two progress updates seen by the page (target at most 1 s), and
//   the number of updates.
import { execFileSync } from "node:child_process";
import { rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { median, withSqliteBenchPage } from "./common.mjs";

const runs = 3;
const rows = 1000000;
const name = "Bench export";

function create(dbFile) {
  execFileSync("sqlite3", [
    dbFile,
    "CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER, b REAL, c TEXT, d TEXT, e INTEGER, " +
      "f TEXT, g REAL);" +
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows - 1}) ` +
      "INSERT INTO t SELECT i, i * 31 % 100000, i / 8.0, 'name ' || i || ', <' || (i % 97) || '>', " +
      "CASE WHEN i % 11 THEN 'city-' || (i * 7 % 10007) ELSE ' \"quoted\" city' END, " +
      "CASE WHEN i % 3 THEN i % 3 END, CASE WHEN i % 5 THEN 'plain text value' ELSE 'café' END, " +
      "i * 1.5 FROM n;",
  ]);
}

// Marks each change of the progress line with its time.
function instrument() {
  window.__bench = { updates: [] };
  new MutationObserver(() => {
    const el = document.querySelector(
      ".pane__document:not([hidden]) [data-export-progress]",
    );
    const text = el?.textContent ?? "";
    const u = window.__bench.updates;
    if (text && (u.length === 0 || u.at(-1).text !== text))
      u.push({ t: performance.now(), text });
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

const options = { prefix: "talu-export-bench-", name, create, instrument };
await withSqliteBenchPage(options, async ({ page, dir, dbFile }) => {
  const card = page.locator(".welcome-card", { hasText: name });
  await card.dblclick();
  await card.getByText("Connected").waitFor({ state: "attached" });
  const tables = page.getByRole("treeitem", { name: "Tables (1)" });
  if ((await tables.getAttribute("aria-expanded")) !== "true")
    await tables.click();

  const ours = [];
  const engine = [];
  const gaps = [];
  const counts = [];
  for (let i = 0; i < runs + 1; i++) {
    await page
      .getByRole("treeitem", { name: "t", exact: true })
      .click({ button: "right" });
    await page
      .locator(".context-menu")
      .getByRole("menuitem", { name: "Export Data", exact: true })
      .click();
    const view = page.locator(".pane__document:not([hidden]) [data-export]");
    await view.waitFor();
    const target = join(dir, `out-${i}.csv`);
    await view.getByRole("textbox", { name: "Output File" }).fill(target);
    const button = view.getByRole("button", { name: "Export" });
    await button.waitFor();
    const elapsed = await page.evaluate(
      () =>
        new Promise((resolve) => {
          window.__bench.updates = [];
          const b = [
            ...document.querySelectorAll(
              ".pane__document:not([hidden]) [data-export] button",
            ),
          ].find((e) => e.textContent?.trim() === "Export");
          const t0 = performance.now();
          window.__bench.t0 = t0;
          const check = () => {
            const done = [
              ...document.querySelectorAll(
                ".pane__document:not([hidden]) [data-export] h1",
              ),
            ].some((e) => e.textContent === "Table Export Result");
            if (done)
              requestAnimationFrame(() => resolve(performance.now() - t0));
            else setTimeout(check, 20);
          };
          b.click();
          check();
        }),
    );
    const [gap, count] = await page.evaluate(() => {
      const b = window.__bench;
      const times = [b.t0, ...b.updates.map((u) => u.t), performance.now()];
      let longest = 0;
      for (let k = 1; k < times.length; k++)
        longest = Math.max(longest, times[k] - times[k - 1]);
      return [longest, b.updates.length];
    });
    const rowsCell = await view
      .locator("tr", { hasText: "Rows" })
      .locator("td")
      .textContent();
    if (rowsCell !== String(rows))
      throw new Error(`the result reads ${rowsCell} rows, not ${rows}`);
    const t0 = performance.now();
    execFileSync("sh", [
      "-c",
      `sqlite3 -csv -header '${dbFile}' 'SELECT * FROM t' > '${target}.sqlite3'`,
    ]);
    const e = performance.now() - t0;
    if (i === 0) {
      console.log(
        `file sizes: ${statSync(target).size} bytes (ours), ${statSync(target + ".sqlite3").size} bytes (sqlite3)`,
      );
    }
    rmSync(target, { force: true });
    rmSync(target + ".sqlite3", { force: true });
    await page.keyboard.press("Control+w");
    if (i > 0) {
      ours.push(elapsed);
      engine.push(e);
      gaps.push(gap);
      counts.push(count);
    }
  }
  const s = (v) => (v / 1000).toFixed(2) + " s";
  console.log(
    `1,000,000 rows, click to "Table Export Result": ${s(median(ours))} (median of ${runs})`,
  );
  console.log(
    `  baseline, sqlite3 -csv -header > file:     ${s(median(engine))}`,
  );
  console.log(`  ratio: ${(median(ours) / median(engine)).toFixed(2)}x`);
  console.log(
    `longest time without a progress update: ${s(median(gaps))} (target 1 s), ${median(counts)} updates`,
  );
});
