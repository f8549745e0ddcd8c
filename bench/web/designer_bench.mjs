// Schema designer benchmark against a real `talu server`: a SQLite file of 2,000 tables (4 to 12
// columns each, every table after the first with a foreign key to an earlier one).
//
//   TALU_BIN=/path/to/talu node bench/web/designer_bench.mjs
//
// Prints:
// - the time from choosing "View Database Schema Graph" to the laid-out boxes painted (median of
//   5 opens after one warm-up), beside the baseline of the same menu opening the session's
//   "Database Info" document;
// - while the canvas is dragged for 5 seconds: the 95th percentile of the frame times, the
//   longest frame, and the number of tasks over 50 ms (long tasks).
import { execFileSync } from "node:child_process";
import { median, withSqliteBenchPage } from "./common.mjs";

const runs = 5;
const tables = 2000;

function create(dbFile) {
  execFileSync(
    "python3",
    [
      "-c",
      `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN")
for i in range(${tables}):
    cols = ["id INTEGER PRIMARY KEY"]
    if i:
        cols.append(f"ref_id INTEGER REFERENCES t{(i * 7) % i:04d}(id)")
    cols += [f"c{j} {('TEXT', 'INTEGER', 'REAL', 'VARCHAR(40)')[j % 4]}" for j in range(2 + i % 9)]
    db.execute(f"CREATE TABLE t{i:04d} ({', '.join(cols)})")
db.execute("COMMIT")
`,
      dbFile,
    ],
    { stdio: "inherit" },
  );
}

/** Chooses a session menu entry; resolves with the time to the next frame after `ready`. */
async function timeMenu(page, entry, ready) {
  await page
    .getByRole("treeitem", { name: "Bench tables", exact: true })
    .click({ button: "right" });
  const menuItem = page.getByRole("menuitem", { name: entry, exact: true });
  await menuItem.waitFor();
  return page.evaluate(
    ([caption, sel]) =>
      new Promise((resolve) => {
        const el = [...document.querySelectorAll("[role=menuitem]")].find(
          (e) => e.textContent?.trim() === caption,
        );
        const t0 = performance.now();
        const check = () => {
          if (document.querySelector(sel))
            requestAnimationFrame(() => resolve(performance.now() - t0));
          else requestAnimationFrame(check);
        };
        el.click();
        check();
      }),
    [entry, ready],
  );
}

const options = {
  prefix: "talu-designer-bench-",
  name: "Bench tables",
  create,
};
await withSqliteBenchPage(options, async ({ page }) => {
  const card = page.locator(".welcome-card", { hasText: "Bench tables" });
  await card.dblclick();
  await card.getByText("Connected").waitFor({ state: "attached" });
  await page.getByRole("treeitem", { name: `Tables (${tables})` }).waitFor();

  const open = [];
  const info = [];
  // Only the boxes near the visible part are rendered: any box of the laid-out designer counts.
  const laidOut =
    ".pane__document:not([hidden]) [data-schema-designer][data-laid-out] [data-table]";
  for (let i = 0; i < runs + 1; i++) {
    const o = await timeMenu(page, "View Database Schema Graph", laidOut);
    const count = await page
      .locator(".pane__document:not([hidden]) [data-table]")
      .count();
    if (count === 0 || count >= tables)
      throw new Error(`${count} boxes rendered`);
    await page.keyboard.press("Control+w").catch(() => {});
    const d = await timeMenu(
      page,
      "Database Info",
      ".pane__document:not([hidden]) *",
    );
    if (i > 0) {
      open.push(o);
      info.push(d);
    }
  }
  console.log(
    `2,000 tables, open to laid out and painted: ${median(open).toFixed(1)} ms (median of ${runs})`,
  );
  console.log(
    `  baseline, Database Info opened by the same menu: ${median(info).toFixed(1)} ms`,
  );

  // Panning for 5 seconds: the pointer drags the canvas back and forth, one step per frame.
  await page
    .getByRole("treeitem", { name: "Bench tables", exact: true })
    .click({ button: "right" });
  await page
    .getByRole("menuitem", { name: "View Database Schema Graph", exact: true })
    .click();
  const scroller = page.locator(
    ".pane__document:not([hidden]) .schema-designer__scroller",
  );
  await scroller.waitFor();
  const box = await scroller.boundingBox();
  await page.evaluate(() => {
    window.__frames = [];
    window.__long = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__long.push(e.duration);
    }).observe({ type: "longtask", buffered: false });
    let last = performance.now();
    const tick = (t) => {
      window.__frames.push(t - last);
      last = t;
      if (!window.__stop) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const end = Date.now() + 5000;
  let dir = -1;
  while (Date.now() < end) {
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx + dir * 400, cy + dir * 250, { steps: 25 });
    await page.mouse.up();
    dir = -dir;
  }
  const [frames, long] = await page.evaluate(() => {
    window.__stop = true;
    return [window.__frames.slice(1), window.__long];
  });
  frames.sort((a, b) => a - b);
  const p95 = frames[Math.floor(frames.length * 0.95)];
  console.log(
    `panning 5 s: ${frames.length} frames, p95 frame ${p95.toFixed(1)} ms, longest ${frames.at(-1).toFixed(1)} ms, tasks over 50 ms: ${long.length}`,
  );
});
