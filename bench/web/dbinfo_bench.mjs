// Database information benchmark against a real `talu server`: a SQLite file of 10,000 tables
// (2 to 10 columns each, a third of them with a foreign key), connected from the page, which
// opens its "DbInfo" document.
//
//   TALU_BIN=/path/to/talu node bench/web/dbinfo_bench.mjs
//
// Prints, over 5 connects (after one warm-up connect), medians of:
// - the time from the "SCServerInfoMsg" frame arriving at the page to the "Database Structure"
//   grid painted (target under 200 ms), beside the baseline of parsing the same message text
//   alone in the page;
// - the time from the page asking for the server information to its arrival.
import { execFileSync } from "node:child_process";
import { median, withSqliteBenchPage } from "./common.mjs";

const runs = 5;
const tables = 10000;
const name = "Bench 10k tables";

function create(dbFile) {
  execFileSync(
    "python3",
    [
      "-c",
      `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN")
types = ('TEXT', 'INTEGER', 'REAL', 'VARCHAR(40)')
for i in range(${tables}):
    cols = ["id INTEGER PRIMARY KEY"]
    if i % 3 == 1:
        cols.append(f"ref_id INTEGER REFERENCES t{(i * 7) % i:05d}(id)")
    cols += [f"c{j} {types[j % 4]}" for j in range(2 + i % 9)]
    db.execute(f"CREATE TABLE t{i:05d} ({', '.join(cols)})")
db.execute("COMMIT")
`,
      dbFile,
    ],
    { stdio: "inherit" },
  );
}

// Marks when the page asks for the server information, when it arrives, and the first frame
// painted once the structure grid of a visible database information view has rows.
function instrument() {
  const Native = window.WebSocket;
  window.__bench = { asked: 0, arrived: 0, painted: 0, text: "" };
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (e) => {
        if (typeof e.data !== "string" || !e.data.includes('"SCServerInfoMsg"'))
          return;
        window.__bench.arrived = performance.now();
        window.__bench.painted = 0;
        window.__bench.text = e.data;
      });
    }
    send(data) {
      if (typeof data === "string" && data.includes('"CSGetServerInfoMsg"'))
        window.__bench.asked = performance.now();
      super.send(data);
    }
  };
  new MutationObserver(() => {
    const b = window.__bench;
    if (!b.arrived || b.painted) return;
    if (
      !document.querySelector(
        ".pane__document:not([hidden]) [data-db-info] [role=gridcell]",
      )
    )
      return;
    b.painted = -1;
    requestAnimationFrame(() => {
      b.painted = performance.now();
    });
  }).observe(document, { childList: true, subtree: true });
}

async function menu(page, entry) {
  await page
    .getByRole("treeitem", { name, exact: true })
    .click({ button: "right" });
  await page
    .locator(".context-menu")
    .getByRole("menuitem", { name: entry, exact: true })
    .click();
}

const options = { prefix: "talu-dbinfo-bench-", name, create, instrument };
await withSqliteBenchPage(options, async ({ page }) => {
  const paint = [];
  const parse = [];
  const reply = [];
  for (let i = 0; i < runs + 1; i++) {
    await page.evaluate(() => {
      Object.assign(window.__bench, { asked: 0, arrived: 0, painted: 0 });
    });
    if (i === 0)
      await page.locator(".welcome-card", { hasText: name }).dblclick();
    else await menu(page, "Connect");
    await page.waitForFunction(() => window.__bench.painted > 0, null, {
      timeout: 120000,
    });
    const [p, q, r, count] = await page.evaluate(() => {
      const b = window.__bench;
      const t0 = performance.now();
      JSON.parse(b.text);
      const grid = document.querySelector(
        ".pane__document:not([hidden]) [data-db-info] [role=grid]",
      );
      return [
        b.painted - b.arrived,
        performance.now() - t0,
        b.arrived - b.asked,
        Number(grid?.getAttribute("aria-rowcount") ?? 0),
      ];
    });
    if (count !== tables + 1)
      throw new Error(`the grid has ${count} rows, not ${tables + 1}`);
    if (i > 0) {
      paint.push(p);
      parse.push(q);
      reply.push(r);
    }
    // Disconnected, with the view closed, so that the next connect opens a fresh one.
    await menu(page, "Disconnect");
    await page
      .locator(".pane__document:not([hidden]) [data-db-info]")
      .getByText("Connection closed")
      .waitFor();
    await page.keyboard.press("Control+w");
    await page.locator("[data-db-info]").waitFor({ state: "detached" });
  }
  const ms = (v) => v.toFixed(1) + " ms";
  console.log(
    `10,000 tables, server information to painted: ${ms(median(paint))} (median of ${runs}; target 200 ms)`,
  );
  console.log(
    `  baseline, parsing the message:              ${ms(median(parse))}`,
  );
  console.log(
    `  ratio: ${(median(paint) / Math.max(0.1, median(parse))).toFixed(1)}x`,
  );
  console.log(
    `asked to arrived (back end and transport):   ${ms(median(reply))}`,
  );
});
