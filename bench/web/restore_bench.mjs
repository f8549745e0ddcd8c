// Session snapshot benchmark.
//
//   TALU_BIN=/path/to/talu node bench/web/restore_bench.mjs
//
// 1. The main-thread cost of one snapshot write with 50 open query tabs of 100 KB each: taking
//    the snapshot, finding the texts that changed and encoding the layout, as the client does
//    before it hands the message to the connector (measured in Node's V8 on the client's own
//    module, bundled with esbuild; the connector's send is not included). Median of 200 writes
//    in which one text changed, and the first write, in which every text is new.
// 2. Page start to the layout painted, against a real `talu server`: with a snapshot of those 50
//    tabs (the active query's text on screen) against a data directory without one (the welcome
//    view on screen), 5 alternating runs after a warm-up, median and ratio.
import {
  mkdtempSync,
  mkdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launchChromium } from "../../frontend/scripts/chromium.mjs";
import { endTrace, median, startTalu, startTrace } from "./common.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, "../../frontend");
const tabs = 50;
const textBytes = 100 * 1024;
const runs = 5;

if (!process.env.TALU_BIN) {
  console.error("TALU_BIN must name the talu executable");
  process.exit(2);
}

async function loadSnapshotModule() {
  const esbuild = createRequire(join(frontend, "package.json"))("esbuild");
  const out = join(
    mkdtempSync(join(tmpdir(), "talu-bench-")),
    "session_snapshot.mjs",
  );
  await esbuild.build({
    entryPoints: [join(frontend, "src/store/session_snapshot.ts")],
    bundle: true,
    format: "esm",
    platform: "node",
    outfile: out,
    logLevel: "error",
  });
  return import(pathToFileURL(out).href);
}

function queryDoc(i, text) {
  return {
    id: `doc-${i}`,
    type: "aa059ab0-6f47-4ded-abd5-b0b976e30d68",
    caption: `Query ${i}`,
    persisted: true,
    state: "normal",
    connectionId: "c1",
    sessionId: "s1",
    database_type: "sqlite",
    queryId: "",
    color: "",
    query: text,
    errorMessage: "",
    errorPosition: -1,
    queryResult: null,
    horizontalResizerPos: 300,
    verticalResizerPos: 300,
  };
}

function texts() {
  const line =
    "select id, name, population from cities where population > 1000000;\n";
  return Array.from({ length: tabs }, (_, i) =>
    (`-- tab ${i}\n` + line.repeat(Math.ceil(textBytes / line.length))).slice(
      0,
      textBytes,
    ),
  );
}

function layoutOf(docs) {
  return {
    root: {
      kind: "pane",
      id: "1",
      documentIds: docs.map((d) => d.id),
      activeDocumentId: docs[0].id,
    },
    activePaneId: "1",
    activeDocumentId: docs[0].id,
  };
}

/** What the client does on the main thread for one write (services/session_restore.ts). */
function write(mod, docs, layout, written) {
  const snap = mod.takeSnapshot(docs, layout, new Map());
  const changed = [];
  for (const [key, text] of snap.texts)
    if (written.get(key) !== text) changed.push({ key, text });
  const state = JSON.stringify(snap.state);
  const keep = [...snap.texts.keys()];
  return { snap, changed, state, keep };
}

async function writeCost() {
  const mod = await loadSnapshotModule();
  let docs = texts().map((t, i) => queryDoc(i, t));
  const layout = layoutOf(docs);
  let t0 = performance.now();
  let out = write(mod, docs, layout, new Map());
  const first = performance.now() - t0;
  let written = out.snap.texts;
  const times = [];
  for (let i = 0; i < 200; i++) {
    // One tab's text changes by a keystroke, as between two saves while typing.
    const k = i % tabs;
    docs = docs.map((d, j) => (j === k ? { ...d, query: d.query + "x" } : d));
    t0 = performance.now();
    out = write(mod, docs, layout, written);
    times.push(performance.now() - t0);
    if (out.changed.length !== 1) throw new Error("expected one changed text");
    written = out.snap.texts;
  }
  return {
    first,
    typical: median(times),
    p95: [...times].sort((a, b) => a - b)[189],
  };
}

function snapshotDir(withSnapshot) {
  const dir = mkdtempSync(join(tmpdir(), "talu-bench-"));
  const config = JSON.parse(
    readFileSync(join(here, "../../data/config.json"), "utf8"),
  );
  config.extra.restoreOpenTabs = true;
  writeFileSync(join(dir, "config.json"), JSON.stringify(config));
  if (!withSnapshot) return dir;
  const all = texts();
  const documents = all.map((_, i) => ({
    kind: "query",
    id: `doc-${i}`,
    caption: `Query ${i}`,
    connectionId: "c1",
    textKey: `q-doc-${i}`,
    horizontalResizerPos: 300,
    verticalResizerPos: 300,
  }));
  const state = { version: 1, layout: layoutOf(documents), documents };
  writeFileSync(join(dir, "workspace-state.json"), JSON.stringify(state));
  mkdirSync(join(dir, "workspace-state"));
  all.forEach((t, i) =>
    writeFileSync(join(dir, "workspace-state", `q-doc-${i}.txt`), t),
  );
  return dir;
}

async function startUp(context, dataDir, withSnapshot, trace = false) {
  const server = await startTalu(dataDir);
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  // BENCH_TRACE_FILE=path: a Chromium trace of the last start with the snapshot (page, worker).
  const tracer = await startTrace(context, page, trace, [
    "devtools.timeline",
    "v8.execute",
    "disabled-by-default-devtools.timeline",
    "disabled-by-default-v8.cpu_profiler",
    "toplevel",
    "blink",
    "loading",
  ]);
  // The page notes the moment itself: the first line of the active query text (or the welcome
  // view) in the DOM, plus one frame. Waiting through Playwright alone would add its polling
  // back-off (up to 500 ms between looks) to the figure.
  await page.addInitScript(
    ({ withSnapshot }) => {
      const shown = () =>
        withSnapshot
          ? [...document.querySelectorAll(".cm-line")].some((l) =>
              l.textContent.includes("-- tab 0"),
            )
          : document.querySelector("[data-welcome]") !== null;
      const observer = new MutationObserver(() => {
        if (!shown()) return;
        observer.disconnect();
        requestAnimationFrame(() => {
          window.__taluPaintedAt = Date.now();
        });
      });
      observer.observe(document, {
        childList: true,
        subtree: true,
        characterData: true,
      });
    },
    { withSnapshot },
  );
  const t0 = Date.now();
  await page.goto(server.url);
  if (withSnapshot) {
    await page.locator(".cm-line", { hasText: "-- tab 0" }).first().waitFor();
  } else {
    await page.waitForSelector("[data-welcome]");
  }
  const paintedAt = await (
    await page.waitForFunction(() => window.__taluPaintedAt)
  ).jsonValue();
  const ms = paintedAt - t0;
  const polled = Date.now() - t0;
  await endTrace(tracer);
  await page.close();
  server.close();
  return { ms, polled };
}

const load = () =>
  loadavg()
    .map((l) => l.toFixed(1))
    .join(" ");
console.log(`load average at start: ${load()}`);
const cost = await writeCost();
console.log(
  `snapshot write, ${tabs} query tabs of ${textBytes / 1024} KB: ` +
    `${cost.typical.toFixed(3)} ms median (p95 ${cost.p95.toFixed(3)} ms) with one text changed; ` +
    `first write ${cost.first.toFixed(3)} ms`,
);

const { context, close } = await launchChromium();
const dirs = { with: snapshotDir(true), without: snapshotDir(false) };
const times = { with: [], without: [] };
const polled = { with: [], without: [] };
try {
  await startUp(context, dirs.without, false);
  await startUp(context, dirs.with, true);
  for (let i = 0; i < runs; i++) {
    const without = await startUp(context, dirs.without, false);
    const withSnapshot = await startUp(
      context,
      dirs.with,
      true,
      i === runs - 1,
    );
    times.without.push(without.ms);
    times.with.push(withSnapshot.ms);
    polled.without.push(without.polled);
    polled.with.push(withSnapshot.polled);
  }
} finally {
  await close();
  for (const d of Object.values(dirs))
    rmSync(d, { recursive: true, force: true });
}
const m = { with: median(times.with), without: median(times.without) };
console.log(
  `page start to layout painted: ${m.with} ms with the ${tabs}-tab snapshot, ` +
    `${m.without} ms without; ratio ${(m.with / m.without).toFixed(2)} (load average ${load()})`,
);
const p = { with: median(polled.with), without: median(polled.without) };
console.log(
  `  as seen through Playwright's polling: ${p.with} ms with, ${p.without} ms without; ` +
    `ratio ${(p.with / p.without).toFixed(2)}`,
);
