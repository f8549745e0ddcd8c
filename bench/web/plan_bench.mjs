// Query plan view benchmark against a real `talu server` and the test PostgreSQL server
// (TALU_TEST_PG_*, as scripts/with-test-services.sh sets them): a 501-node plan
// (an Append over 500 `select`s joined by `union all`) explained from the editor toolbar.
//
//   TALU_BIN=/path/to/talu bash scripts/with-test-services.sh node bench/web/plan_bench.mjs
//
// Prints, over 5 runs (after one warm-up run), medians of:
// - the time from the "SCQueryResult" frame arriving at the page to the plan's boxes painted,
//   beside the baseline of parsing the same message text alone in the page;
// - the time from a click that folds the root (and one that unfolds it) to the next frame.
import { launchChromium } from "../../frontend/scripts/chromium.mjs";
import { median, startTalu, sendMessage } from "./common.mjs";

const runs = 5;
const sql = Array.from({ length: 500 }, (_, i) => `select ${i}`).join(
  " union all ",
);

const env = process.env;
if (!env.TALU_BIN || !env.TALU_TEST_PG_HOST) {
  console.error(
    "TALU_BIN and the test PostgreSQL server (TALU_TEST_PG_*) are needed",
  );
  process.exit(2);
}

function instrument() {
  const Native = window.WebSocket;
  window.__bench = { arrived: 0, painted: 0, text: "" };
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (e) => {
        if (typeof e.data !== "string" || !e.data.includes('"SCQueryResult"'))
          return;
        window.__bench.arrived = performance.now();
        window.__bench.painted = 0;
        window.__bench.text = e.data;
      });
    }
  };
  new MutationObserver(() => {
    const b = window.__bench;
    if (!b.arrived || b.painted) return;
    if (
      !document.querySelector(
        ".pane__document:not([hidden]) [data-query-plan] g[data-node-id]",
      )
    )
      return;
    b.painted = -1;
    requestAnimationFrame(() => {
      b.painted = performance.now();
    });
  }).observe(document, { childList: true, subtree: true });
}

/** Clicks a box and resolves with the time from the click to the next frame. */
async function clickToFrame(page, selector) {
  return page.evaluate(
    (sel) =>
      new Promise((resolve) => {
        const el = document.querySelector(sel);
        const t0 = performance.now();
        el.dispatchEvent(new MouseEvent("click", { bubbles: true }));
        requestAnimationFrame(() => resolve(performance.now() - t0));
      }),
    selector,
  );
}

const backend = await startTalu();
const { context, close } = await launchChromium();
try {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript(instrument);
  await page.goto(backend.url);
  await page.waitForSelector("[data-welcome]");
  await sendMessage(page, {
    type: "CSSaveConnectionMsg",
    connectAfterSave: false,
    connection: {
      id: "",
      database_type: "postgres",
      name: "Bench PostgreSQL",
      dsn: "",
      username: env.TALU_TEST_PG_USER,
      hostname: env.TALU_TEST_PG_HOST,
      port: env.TALU_TEST_PG_PORT,
      password: env.TALU_TEST_PG_PASSWORD,
      initial_database: env.TALU_TEST_PG_DB,
      ssl_mode: "disable",
      color: "",
      enable_ssh_tunnelling: false,
      parent_group_id: "",
    },
  });
  await page.reload();
  await page.waitForSelector("[data-welcome]");
  const card = page.locator(".welcome-card", { hasText: "Bench PostgreSQL" });
  await card.dblclick();
  await card.getByText("Connected").waitFor({ state: "attached" });
  await page.getByRole("menuitem", { name: "Query", exact: true }).click();
  await page.getByRole("menuitem", { name: /New query/ }).click();
  const query = page.locator("[data-query-view]").first();
  await query.locator(".cm-content").click();
  await page.keyboard.insertText(sql);

  const paint = [];
  const parse = [];
  const fold = [];
  const unfold = [];
  for (let i = 0; i < runs + 1; i++) {
    await page.getByRole("tab", { name: /Query/ }).first().click();
    await page.evaluate(() => {
      window.__bench.arrived = 0;
      window.__bench.painted = 0;
    });
    await query
      .getByRole("toolbar", { name: "Query" })
      .getByRole("button", { name: "Explain" })
      .click();
    await page.waitForFunction(() => window.__bench.painted > 0, null, {
      timeout: 60000,
    });
    const [p, q, nodes] = await page.evaluate(() => {
      const b = window.__bench;
      const t0 = performance.now();
      JSON.parse(b.text);
      const sets = JSON.parse(b.text).data.resultSet;
      const set = sets.find((s) => s.columns?.[0] === "QUERY PLAN");
      const n = JSON.parse(set.data[0].row[0])[0];
      const count = (node) =>
        1 + (node.Plans ?? []).reduce((s, c) => s + count(c), 0);
      return [b.painted - b.arrived, performance.now() - t0, count(n.Plan)];
    });
    if (nodes !== 501) throw new Error(`the plan has ${nodes} nodes, not 501`);
    const root =
      '.pane__document:not([hidden]) [data-query-plan] g[data-node-id="1"]';
    const f = await clickToFrame(page, root);
    const u = await clickToFrame(page, root);
    if (i > 0) {
      paint.push(p);
      parse.push(q);
      fold.push(f);
      unfold.push(u);
    }
    // The plan tab closes again so that the next run starts from the query tab alone.
    await page.keyboard.press("Control+w").catch(() => {});
  }
  const ms = (v) => v.toFixed(1) + " ms";
  console.log(
    `501-node plan, result to painted: ${ms(median(paint))} (median of ${runs})`,
  );
  console.log(`  baseline, parsing the message:  ${ms(median(parse))}`);
  console.log(
    `  ratio: ${(median(paint) / Math.max(0.1, median(parse))).toFixed(1)}x`,
  );
  console.log(`fold of the root to next frame:   ${ms(median(fold))}`);
  console.log(`unfold to next frame:             ${ms(median(unfold))}`);
} finally {
  await close();
  backend.close();
}
