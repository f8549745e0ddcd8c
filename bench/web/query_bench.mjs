// Query view benchmark against a real `talu server`: a 100,000-row, 8-column result of the sample
// SQLite database.
//
//   TALU_BIN=/path/to/talu node bench/web/query_bench.mjs
//
// Prints, over 5 runs (after one warm-up run):
// - the time from the "SCQueryResult" message's receipt to the first rows painted (median):
//   the worker's receipt where the client's socket lives in a worker, else the page's (the
//   output names which), beside the baseline of parsing the same message text alone in the page;
// - the time from the Run click to the first rows painted, and the longest task and longest
//   gap between frames from the Run click until every row is in;
// - the frame rate while the grid scrolls to its last row, one step per animation frame;
// - the page's JavaScript heap after a garbage collection, with the result shown.
import { launchChromium } from "../../frontend/scripts/chromium.mjs";
import { endTrace, median, startTalu, startTrace } from "./common.mjs";

const runs = 5;
const rows = 100000;
const allRowsIn = `.pane__document:not([hidden]) [data-row-count="${rows}"]:not([data-loading])`;
const sql =
  `with recursive c(x) as (select 1 union all select x + 1 from c where x < ${rows}) ` +
  "select x as id, x * 2 as twice, 'name ' || x as name, x * 1.5 as ratio, hex(x) as hex, " +
  "x % 7 as weekday, 'row-' || x || '-text' as label, null as empty from c";

if (!process.env.TALU_BIN) {
  console.error("TALU_BIN must name the talu executable");
  process.exit(2);
}

// Marks the arrival of every query result and the first frame painted after grid cells of a new
// result are in the document. Where the client keeps its socket in a worker, the arrival is the
// worker's receipt of the message (the client's "talu:result-received" mark, in the page's time);
// where the socket is in the page, it is the page's receipt, seen before the client's own handler
// (the socket's `onmessage` is wrapped, so that the page's WebSocket stays the browser's own).
// The time from the Run click is measured beside it, the same for both.
function instrument() {
  window.__bench = { arrived: 0, painted: 0, text: "", from: "" };
  const arrive = (at, from) => {
    window.__bench.arrived = at;
    window.__bench.painted = 0;
    window.__bench.from = from;
  };
  const slot = Object.getOwnPropertyDescriptor(
    WebSocket.prototype,
    "onmessage",
  );
  Object.defineProperty(WebSocket.prototype, "onmessage", {
    configurable: true,
    get() {
      return slot.get.call(this);
    },
    set(handler) {
      slot.set.call(this, (e) => {
        if (typeof e.data === "string" && e.data.includes('"SCQueryResult"')) {
          arrive(performance.now(), "the page's receipt of the message");
          window.__bench.text = e.data;
        }
        return handler?.call(this, e);
      });
    },
  });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries())
      if (e.name === "talu:result-received")
        arrive(e.startTime, "the worker's receipt of the message");
  }).observe({ type: "mark" });
  // Long tasks and the longest gap between animation frames while a result arrives.
  window.__bench.longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries())
      window.__bench.longTasks.push([e.startTime, e.duration]);
  }).observe({ type: "longtask", buffered: true });
  // The span ends with the first frame in which the new result shows its final row count
  // (`complete` selects it): what the harness does afterwards (fetching the message's copy over
  // the DevTools protocol, ending a trace) is not the page receiving a result.
  window.__bench.watchFrames = (complete) => {
    const b = window.__bench;
    b.maxFrameGap = 0;
    b.allInAt = 0;
    b.watching = true;
    let last = performance.now();
    const tick = (t) => {
      b.maxFrameGap = Math.max(b.maxFrameGap, t - last);
      last = t;
      if (b.painted > 0 && document.querySelector(complete)) {
        b.allInAt = t;
        b.watching = false;
      }
      if (b.watching) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  };
  new MutationObserver(() => {
    const b = window.__bench;
    if (!b.arrived || b.painted) return;
    if (
      !document.querySelector(".pane__document:not([hidden]) [role=gridcell]")
    )
      return;
    b.painted = -1;
    requestAnimationFrame(() => {
      b.painted = performance.now();
    });
  }).observe(document, { childList: true, subtree: true });
}

const backend = await startTalu();
const { context, close } = await launchChromium();
try {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript(instrument);
  if (process.env.BENCH_VERBOSE) {
    page.on("console", (m) => console.log("page:", m.text()));
    await page.addInitScript(() => {
      window.__bench.verbose = true;
    });
  }
  if (process.env.BENCH_TRACE) {
    page.on("websocket", (ws) => {
      ws.on("framesent", ({ payload }) =>
        console.log("sent", String(payload).slice(0, 160)),
      );
      ws.on("framereceived", ({ payload }) =>
        console.log("recv", String(payload).slice(0, 160)),
      );
    });
  }
  // The message text for the baseline, where the page does not see it (socket in a worker).
  let lastResultText = "";
  page.on("websocket", (ws) =>
    ws.on("framereceived", ({ payload }) => {
      const text = String(payload);
      if (text.includes('"SCQueryResult"')) lastResultText = text;
    }),
  );
  await page.goto(backend.url);
  await page.waitForSelector("[data-welcome]");
  await page.getByRole("button", { name: "Setup sample database" }).click();
  const card = page.locator(".welcome-card", { hasText: "Sample Database" });
  await card.dblclick();
  // The session's information document opens in front of the welcome view meanwhile.
  await card.getByText("Connected").waitFor({ state: "attached" });
  await page.getByRole("menuitem", { name: "Query", exact: true }).click();
  await page.getByRole("menuitem", { name: /New query/ }).click();
  const content = page.locator(".pane__document:not([hidden]) .cm-content");
  await content.click();
  await page.keyboard.insertText(sql);

  const profiler = process.env.BENCH_PROFILE
    ? await context.newCDPSession(page)
    : null;
  if (profiler) {
    await profiler.send("Profiler.enable");
    await profiler.send("Profiler.setSamplingInterval", { interval: 200 });
  }
  const paint = [];
  const fromClick = [];
  let arrivalFrom = "";
  const parse = [];
  const tasks = [];
  const gaps = [];
  for (let i = 0; i < runs + 1; i++) {
    // A new result replaces the grid; the old one goes first so that the new cells are news.
    const clickedAt = await page.evaluate((complete) => {
      window.__bench.arrived = 0;
      window.__bench.painted = 0;
      window.__bench.text = "";
      window.__bench.watchFrames(complete);
      return performance.now();
    }, allRowsIn);
    if (await page.locator(".dui-dialog").count()) {
      throw new Error(
        "dialog: " + (await page.locator(".dui-dialog").textContent()),
      );
    }
    if (profiler && i === runs) await profiler.send("Profiler.start");
    const tracer = await startTrace(context, page, i === runs, [
      "devtools.timeline",
      "v8",
      "v8.execute",
      "disabled-by-default-devtools.timeline",
      "toplevel",
      "blink",
      "loading",
    ]);
    lastResultText = "";
    const runAt = await page.evaluate(() => performance.now());
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await page
      .waitForFunction(() => window.__bench.painted > 0, null, {
        timeout: 30000,
      })
      .catch(async (err) => {
        const shown = await page.evaluate(() => [
          window.__bench.arrived,
          document.querySelector(".pane__document:not([hidden]) .query-results")
            ?.textContent,
        ]);
        throw new Error(
          `no rows painted (arrived, results area: ${JSON.stringify(shown)})`,
          {
            cause: err,
          },
        );
      });
    // Every row is in once the count is final.
    await page.waitForSelector(allRowsIn, { timeout: 60000 });
    await page.waitForFunction(() => window.__bench.allInAt > 0, null, {
      timeout: 10000,
    });
    await endTrace(tracer);
    if (profiler && i === runs) {
      const { profile } = await profiler.send("Profiler.stop");
      const { writeFileSync } = await import("node:fs");
      writeFileSync(process.env.BENCH_PROFILE, JSON.stringify(profile));
    }
    const textBy = Date.now() + 20000;
    while (
      !lastResultText &&
      Date.now() < textBy &&
      !(await page.evaluate(() => window.__bench.text.length))
    )
      await new Promise((r) => setTimeout(r, 50));
    if (lastResultText)
      await page.evaluate((t) => {
        if (!window.__bench.text) window.__bench.text = t;
      }, lastResultText);
    const [p, q, longest, gap, c, from] = await page.evaluate(
      ([since, runAt]) => {
        const b = window.__bench;
        b.watching = false;
        const now = b.allInAt;
        const longest = b.longTasks
          .filter(([start, d]) => start + d >= since && start <= now)
          .reduce((m, [, d]) => Math.max(m, d), 0);
        const t0 = performance.now();
        JSON.parse(b.text);
        if (b.verbose)
          console.log(
            JSON.stringify(
              b.longTasks
                .filter(([start, d]) => start + d >= since)
                .map(([start, d]) => [
                  Math.round(start - b.arrived),
                  Math.round(d),
                ]),
            ),
          );
        return [
          b.painted - b.arrived,
          performance.now() - t0,
          longest,
          b.maxFrameGap,
          b.painted - runAt,
          b.from,
        ];
      },
      [clickedAt, runAt],
    );
    arrivalFrom = from;
    if (i > 0) {
      paint.push(p);
      fromClick.push(c);
      parse.push(q);
      tasks.push(longest);
      gaps.push(gap);
    }
    if (await page.locator(".dui-dialog").count())
      throw new Error(String(await page.locator(".dui-dialog").textContent()));
    const count = await page
      .locator("[data-row-count], [data-rows-affected]")
      .count();
    if (count === 0) throw new Error("no result toolbar after the run");
  }

  // BENCH_SCREENSHOT=path.png: the page with the last result shown, to look at.
  if (process.env.BENCH_SCREENSHOT)
    await page.screenshot({ path: process.env.BENCH_SCREENSHOT });
  // Scrolling: one step per animation frame from the top to the last row.
  const scroll = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const el = document.querySelector(
          ".pane__document:not([hidden]) .dg-scroll",
        );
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
          else
            requestAnimationFrame((t1) =>
              resolve({ frames, ms: t1 - t0, end }),
            );
        };
        requestAnimationFrame(step);
      }),
  );
  const lastCell = await page
    .locator(".pane__document:not([hidden]) [role=gridcell][data-col='0']")
    .last()
    .textContent();

  const cdp = await context.newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const heap = await cdp.send("Runtime.getHeapUsage");

  if (process.env.BENCH_DUMP) {
    const { writeFileSync } = await import("node:fs");
    writeFileSync(
      process.env.BENCH_DUMP,
      await page.evaluate(() => window.__bench.text),
    );
  }
  const mp = median(paint);
  const mq = median(parse);
  console.log(
    `result: ${rows} rows x 8 columns, ${(await page.evaluate(() => window.__bench.text.length / 1048576)).toFixed(1)} MiB of JSON`,
  );
  console.log(
    `SCQueryResult -> first rows painted  median ${mp.toFixed(1)} ms  (${runs} runs; from ${arrivalFrom})`,
  );
  console.log(
    `Run click -> first rows painted      median ${median(fromClick).toFixed(1)} ms`,
  );
  console.log(
    `JSON.parse of the same message      median ${mq.toFixed(1)} ms  (baseline)`,
  );
  console.log(`ratio painted / baseline            ${(mp / mq).toFixed(2)}`);
  console.log(
    `longest task, Run to all rows in     median ${median(tasks).toFixed(0)} ms, max ${Math.max(...tasks).toFixed(0)} ms  (baseline JSON.parse ${mq.toFixed(0)} ms)`,
  );
  console.log(
    `longest frame gap, Run to all rows in median ${median(gaps).toFixed(0)} ms, max ${Math.max(...gaps).toFixed(0)} ms`,
  );
  console.log(
    `scrolling to the last row           ${((scroll.frames * 1000) / scroll.ms).toFixed(1)} frames/s  (${scroll.frames} frames in ${scroll.ms.toFixed(0)} ms, last id shown ${lastCell})`,
  );
  console.log(
    `JS heap after GC                    ${(heap.usedSize / 1048576).toFixed(1)} MiB used of ${(heap.totalSize / 1048576).toFixed(1)} MiB`,
  );
} finally {
  await close();
  backend.close();
}
