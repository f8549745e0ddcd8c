// Query editor benchmark against a real `talu server`: typing in a long script and completion on
// a large schema, each beside a small baseline of the same run.
//
//   TALU_BIN=/path/to/talu node bench/web/query_typing_bench.mjs
//
// Two SQLite files: 10,000 tables of 20 columns (the large schema) and 10 tables of 20 columns
// (the baseline). Prints medians, with the machine's load average at start and end:
// - keypress to the next frame while typing a statement at the end of a 10,000-line script on the
//   large schema (completion offered while typing), beside the same in a 10-line script on the
//   small schema; the script is pasted (the editor's paste handling, as Ctrl+V gives it), and the
//   time from the paste to the next frame is printed too;
// - completion response, from the Ctrl+Space keydown to the list of candidates in the page and to
//   the next frame after it (the list painted), for table names after FROM, the columns after an
//   alias "c.", and the columns and keywords after WHERE, on the large schema beside the small one.
//
// TALU_BENCH_RUNS sets the completion runs per case and side (default 15).
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium } from "../../frontend/scripts/chromium.mjs";
import {
  median,
  reportPageFailures,
  saveSqliteConnection,
  startTalu,
} from "./common.mjs";

const runs = Number(process.env.TALU_BENCH_RUNS ?? 15);
// Every wait has a limit: a case that never answers fails with its name instead of hanging.
const waitLimitMs = 20000;
// Typing starts this long after a paste.
const settleMs = 1500;

if (!process.env.TALU_BIN) {
  console.error("TALU_BIN must name the talu executable");
  process.exit(2);
}

const load = () =>
  loadavg()
    .map((l) => l.toFixed(2))
    .join(" ");
const loadAtStart = load();

const dir = mkdtempSync(join(tmpdir(), "talu-typing-bench-"));
function makeSchema(file, tables) {
  execFileSync(
    "python3",
    [
      "-c",
      `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN")  # one transaction: a commit per table takes minutes
for i in range(int(sys.argv[2])):
    cols = ["id INTEGER PRIMARY KEY"] + [f"c{j:02d} {('TEXT', 'INTEGER', 'REAL')[j % 3]}" for j in range(1, 20)]
    db.execute(f"CREATE TABLE t{i:05d} ({', '.join(cols)})")
db.execute("COMMIT")
`,
      file,
      String(tables),
    ],
    { stdio: "inherit" },
  );
}
const bigFile = join(dir, "big.sqlite");
const smallFile = join(dir, "small.sqlite");
makeSchema(bigFile, 10000);
makeSchema(smallFile, 10);

// A script of `lines` statements over the schema's tables.
function script(lines, tables) {
  const out = [];
  for (let i = 0; i < lines; i++) {
    const t = `t${String((i * 7919) % tables).padStart(5, "0")}`;
    out.push(
      `select id, c01, c02 from ${t} where c03 > ${i} order by c04; -- line ${i}`,
    );
  }
  return out.join("\n") + "\n";
}

const backend = await startTalu();
const { context, close } = await launchChromium();
try {
  const page = await context.newPage();
  page.setDefaultTimeout(waitLimitMs);
  reportPageFailures(page);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(backend.url);
  await page.waitForSelector("[data-welcome]");
  await saveSqliteConnection(page, "Bench large schema", bigFile);
  await saveSqliteConnection(page, "Bench small schema", smallFile);
  await page.reload();
  await page.waitForSelector("[data-welcome]");
  for (const name of ["Bench small schema", "Bench large schema"]) {
    // Connecting opens the session's information in front of the welcome view.
    await page.locator(".tab", { hasText: "Welcome" }).click();
    const card = page.locator(".welcome-card", { hasText: name });
    await card.dblclick();
    await card
      .getByText("Connected")
      .waitFor({ state: "attached", timeout: 120000 });
  }
  await page
    .getByRole("treeitem", { name: "Tables (10000)" })
    .waitFor({ timeout: 120000 });

  const view = page.locator(".pane__document:not([hidden]) [data-query-view]");
  const content = view.locator(".cm-content");
  await page.getByRole("menuitem", { name: "Query", exact: true }).click();
  await page.getByRole("menuitem", { name: /New query/ }).click();
  await content.waitFor();

  async function useSession(name) {
    const select = view.getByRole("combobox", { name: "Session" });
    const value = await select
      .locator("option", { hasText: name })
      .getAttribute("value");
    await select.selectOption(value);
  }

  // Keys go to the focused element: make sure it is this editor before typing.
  async function focusEditor() {
    const inEditor = () =>
      page.evaluate(() => {
        const shown = document.querySelector(
          ".pane__document:not([hidden]) [data-query-view] .cm-content",
        );
        return !!shown && shown.contains(document.activeElement);
      });
    if (await inEditor()) return;
    await content.click();
    if (await inEditor()) return;
    await content.focus();
    if (!(await inEditor())) {
      const where = await page.evaluate(
        () => document.activeElement?.outerHTML.slice(0, 120) ?? "nothing",
      );
      throw new Error(
        `the query editor does not take the focus (focus is on ${where})`,
      );
    }
  }

  // Replaces the editor's text by a paste, as Ctrl+V delivers it (the browser's own text insertion,
  // `insertText`, builds a paragraph per line in the page first and takes minutes for a long
  // script, which is no user's path). Milliseconds from the paste to the next frame.
  async function setText(text) {
    await focusEditor();
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Delete");
    const ms = await page.evaluate(
      (t) =>
        new Promise((resolve) => {
          const target = document.querySelector(
            ".pane__document:not([hidden]) [data-query-view] .cm-content",
          );
          const data = new DataTransfer();
          data.setData("text/plain", t);
          const t0 = performance.now();
          target.dispatchEvent(
            new ClipboardEvent("paste", {
              clipboardData: data,
              bubbles: true,
              cancelable: true,
            }),
          );
          requestAnimationFrame(() => resolve(performance.now() - t0));
        }),
      text,
    );
    await page.keyboard.press("Escape");
    await focusEditor();
    return ms;
  }

  // Milliseconds from the Ctrl+Space keydown to the completion list in the page, and to the next
  // frame after it.
  async function completionTime(text, expect) {
    await setText(text);
    await page.evaluate((limit) => {
      window.__done = new Promise((resolve) => {
        setTimeout(() => resolve({ timedOut: true }), limit);
        let t0 = 0;
        const down = () => {
          t0 = performance.now();
        };
        window.addEventListener("keydown", down, { capture: true, once: true });
        const seen = new MutationObserver(() => {
          const list = document.querySelector(".cm-tooltip-autocomplete li");
          if (!list || !t0) return;
          seen.disconnect();
          const ms = performance.now() - t0;
          const first = list.textContent;
          requestAnimationFrame(() =>
            resolve({ ms, painted: performance.now() - t0, first }),
          );
        });
        seen.observe(document.body, { childList: true, subtree: true });
      });
    }, waitLimitMs);
    await page.keyboard.press("Control+Space");
    const { ms, painted, first, timedOut } = await page.evaluate(
      () => window.__done,
    );
    if (timedOut)
      throw new Error(
        `no completion list within ${waitLimitMs / 1000} s after Ctrl+Space on "${text}"`,
      );
    if (expect && !expect.test(first ?? ""))
      throw new Error(`unexpected first candidate ${first} for ${text}`);
    await page.keyboard.press("Escape");
    return { ms, painted };
  }

  // Median milliseconds from a keypress to the next frame over a typed statement.
  async function typingTime(text) {
    const paste = await setText(text);
    await page.keyboard.press("Control+End");
    const lastLine = text.trimEnd().slice(text.trimEnd().lastIndexOf("\n") + 1);
    const pasted = await page.evaluate(
      (line) =>
        document
          .querySelector(
            ".pane__document:not([hidden]) [data-query-view] .cm-content",
          )
          ?.textContent?.includes(line),
      lastLine,
    );
    if (!pasted)
      throw new Error("the pasted script did not reach the query editor");
    // The editor reads the pasted script's syntax in the background, in slices between frames.
    await page.waitForTimeout(settleMs);
    await page.evaluate(() => {
      window.__keys = [];
      window.__onKey = () => {
        const t0 = performance.now();
        requestAnimationFrame(() => window.__keys.push(performance.now() - t0));
      };
      window.addEventListener("keydown", window.__onKey, true);
    });
    await page.keyboard.type(
      "select c01, c02 from t00007 c where c.c03 > 5 and c.",
      {
        delay: 60,
      },
    );
    await page.waitForTimeout(300);
    const keys = await page.evaluate(() => {
      window.removeEventListener("keydown", window.__onKey, true);
      return window.__keys;
    });
    const typed = await page.evaluate(() =>
      document
        .querySelector(
          ".pane__document:not([hidden]) [data-query-view] .cm-content",
        )
        ?.textContent?.includes("c.c03 > 5 and c."),
    );
    if (keys.length === 0 || !typed)
      throw new Error("the typed statement did not reach the query editor");
    const s = [...keys].sort((a, b) => a - b);
    return { median: s[s.length >> 1], worst: s.at(-1), paste };
  }

  const cases = [
    ["tables after FROM", "select * from ", /^t0000/],
    [
      "columns after an alias",
      "select * from t00007 c where c.",
      /^(c\d\d|id)/,
    ],
    ["columns and keywords after WHERE", "select * from t00007 where ", null],
  ];
  const results = [];
  for (const [label, text, expect] of cases) {
    const big = [];
    const small = [];
    for (let i = 0; i < runs + 1; i++) {
      await useSession("Bench small schema");
      const s = await completionTime(text, expect);
      await useSession("Bench large schema");
      const b = await completionTime(text, expect);
      if (i > 0) {
        small.push(s);
        big.push(b);
      }
    }
    const m = (list, key) => median(list.map((r) => r[key]));
    const row = [
      label,
      m(big, "ms"),
      m(small, "ms"),
      m(big, "painted"),
      m(small, "painted"),
    ];
    results.push(row);
    // Printed as soon as known, so that a run cut short still reports its finished cases.
    console.log(
      `(done: completion, ${label}: list ${row[1].toFixed(1)} ms vs ${row[2].toFixed(1)} ms, painted ${row[3].toFixed(1)} ms vs ${row[4].toFixed(1)} ms; load ${load()})`,
    );
  }

  const longScript = script(10000, 10000);
  const shortScript = script(10, 10);
  const longKeys = [];
  const shortKeys = [];
  const worst = [];
  const longPaste = [];
  const shortPaste = [];
  for (let i = 0; i < 4; i++) {
    await useSession("Bench large schema");
    const l = await typingTime(longScript);
    await useSession("Bench small schema");
    const s = await typingTime(shortScript);
    if (i > 0) {
      longKeys.push(l.median);
      shortKeys.push(s.median);
      worst.push(l.worst);
      longPaste.push(l.paste);
      shortPaste.push(s.paste);
    }
  }

  const ms = (v) => v.toFixed(1) + " ms";
  const ratio = (a, b) => (a / b).toFixed(2);
  console.log(`load average at start: ${loadAtStart}; at end: ${load()}`);
  console.log(
    `typing, 10,000-line script, 10,000 tables, keypress to frame: ${ms(median(longKeys))} (10-line script, 10 tables: ${ms(median(shortKeys))}, ratio ${ratio(median(longKeys), median(shortKeys))}; slowest key ${ms(Math.max(...worst))})`,
  );
  console.log(
    `paste to the next frame, 10,000-line script: ${ms(median(longPaste))} (10-line script: ${ms(median(shortPaste))})`,
  );
  for (const [label, big, small, bigPainted, smallPainted] of results) {
    console.log(
      `completion, ${label}, 10,000 tables x 20 columns: list in the page ${ms(big)}, painted ${ms(bigPainted)} (10 tables: ${ms(small)}, ${ms(smallPainted)}; ratio painted ${ratio(bigPainted, smallPainted)})`,
    );
  }
} finally {
  await close();
  backend.close();
  rmSync(dir, { recursive: true, force: true });
}
