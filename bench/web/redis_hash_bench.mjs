// Redis object view benchmark against a real `talu server` and the test redis-server: a hash of
// 100,000 fields, from the "SCObjectResultMsg" frame arriving at the page to the first rows
// painted, and the frame rate while the grid scrolls to its last row.
//
//   TALU_BIN=/path/to/talu scripts/with-test-services.sh node bench/web/redis_hash_bench.mjs
//
// Prints medians over 5 runs (after one warm-up run), beside the baseline of parsing the same
// message text alone in the page.
import { execFileSync } from "node:child_process";
import { launchChromium } from "../../frontend/scripts/chromium.mjs";
import { median, startTalu } from "./common.mjs";

const runs = 5;
const fields = 100000;
const key = "bench:hash";
const port = process.env.TALU_TEST_REDIS_PORT;

if (!process.env.TALU_BIN || !port) {
  console.error("TALU_BIN and TALU_TEST_REDIS_PORT must be set");
  process.exit(2);
}

const redis = (...args) =>
  execFileSync("redis-cli", ["-h", "127.0.0.1", "-p", port, ...args]).toString();

function instrument() {
  const Native = window.WebSocket;
  window.__bench = { arrived: 0, painted: 0, text: "" };
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (e) => {
        if (typeof e.data !== "string" || !e.data.includes('"SCObjectResultMsg"')) return;
        window.__bench.arrived = performance.now();
        window.__bench.painted = 0;
        window.__bench.text = e.data;
      });
    }
  };
  new MutationObserver(() => {
    const b = window.__bench;
    if (!b.arrived || b.painted) return;
    if (!document.querySelector(".pane__document:not([hidden]) .redis-view [role=gridcell]"))
      return;
    b.painted = -1;
    requestAnimationFrame(() => {
      b.painted = performance.now();
    });
  }).observe(document, { childList: true, subtree: true });
}

redis("DEL", key);
redis(
  "EVAL",
  "for i=1,tonumber(ARGV[1]) do redis.call('HSET', KEYS[1], 'field:'..i, 'value of field '..i) end",
  "1",
  key,
  String(fields),
);

const backend = await startTalu();
const { context, close } = await launchChromium();
try {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript(instrument);
  await page.goto(backend.url);
  await page.waitForSelector("[data-welcome]");
  await page.getByRole("button", { name: "Setup a new database connection" }).click();
  const form = page.locator("[data-connection-form=new]");
  await form.getByLabel("Database type").selectOption("redis");
  await form.getByLabel("Connection name").fill("bench redis");
  await form.getByLabel("Host", { exact: true }).fill("127.0.0.1");
  await form.getByLabel("Port", { exact: true }).fill(port);
  await form.getByRole("button", { name: "Save and Connect" }).click();
  const item = (name) => page.getByRole("treeitem", { name, exact: true });
  // The session branch replaces the connection node once the key listing has arrived.
  await page.waitForFunction(() =>
    [...document.querySelectorAll("[role=treeitem]")].some(
      (n) => n.getAttribute("aria-expanded") !== null && n.textContent.includes("bench redis"),
    ),
  );
  // Connecting opens the connection's branch; a click would close it again.
  const session = item("bench redis");
  if ((await session.getAttribute("aria-expanded")) !== "true") await session.click();
  await page.getByRole("treeitem", { name: /^bench \(\d+\)$/ }).click();

  const paint = [];
  const parse = [];
  for (let i = 0; i < runs + 1; i++) {
    await page.evaluate(() => {
      window.__bench.arrived = 0;
      window.__bench.painted = 0;
    });
    await item(key).dblclick();
    await page.waitForFunction(() => window.__bench.painted > 0, null, { timeout: 60000 });
    const [p, q] = await page.evaluate(() => {
      const b = window.__bench;
      const t0 = performance.now();
      JSON.parse(b.text);
      return [b.painted - b.arrived, performance.now() - t0];
    });
    if (i > 0) {
      paint.push(p);
      parse.push(q);
    }
  }
  const rowsText = await page
    .locator(".pane__document:not([hidden]) .redis-view__rows")
    .textContent();

  const scroll = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const el = document.querySelector(".pane__document:not([hidden]) .dg-scroll");
        el.scrollTop = 0;
        const steps = 600;
        const end = el.scrollHeight - el.clientHeight;
        let frames = 0;
        let t0 = 0;
        const step = (t) => {
          if (!t0) t0 = t;
          frames++;
          el.scrollTop = Math.min(end, (end * frames) / steps);
          if (frames < steps) requestAnimationFrame(step);
          else requestAnimationFrame((t1) => resolve({ frames, ms: t1 - t0 }));
        };
        requestAnimationFrame(step);
      }),
  );

  const mp = median(paint);
  const mq = median(parse);
  console.log(`hash of ${fields} fields (${rowsText}), ${(await page.evaluate(() => window.__bench.text.length / 1048576)).toFixed(1)} MiB of JSON`);
  console.log(`SCObjectResultMsg -> first rows painted  median ${mp.toFixed(1)} ms  (${runs} runs)`);
  console.log(`JSON.parse of the same message           median ${mq.toFixed(1)} ms  (baseline)`);
  console.log(`ratio painted / baseline                 ${(mp / mq).toFixed(2)}`);
  console.log(`scrolling to the last row                ${((scroll.frames * 1000) / scroll.ms).toFixed(1)} frames/s  (${scroll.frames} frames in ${scroll.ms.toFixed(0)} ms)`);
} finally {
  await close();
  backend.close();
  redis("DEL", key);
}
