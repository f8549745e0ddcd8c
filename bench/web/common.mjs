// Helpers shared by the web benchmarks: medians, free ports and a real `talu server` ($TALU_BIN)
// with a fresh data directory.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort } from "../../frontend/scripts/free_port.mjs";

export { freePort };

export function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

/**
 * Starts `talu server` and resolves once it answers its health check; on a fresh data directory
 * (removed at close) unless one is given (kept).
 */
export async function startTalu(givenDataDir) {
  const dataDir = givenDataDir ?? mkdtempSync(join(tmpdir(), "talu-bench-"));
  const port = await freePort();
  const child = spawn(
    process.env.TALU_BIN,
    ["-data-dir", dataDir, "-log-dir", "tty", "server", "-port", String(port)],
    { stdio: "ignore" },
  );
  const url = `http://127.0.0.1:${port}/`;
  for (let i = 0; i < 300; i++) {
    try {
      if ((await fetch(url + "healthcheck")).ok) break;
    } catch {
      // not yet listening
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    url,
    close: () => {
      child.kill("SIGTERM");
      if (!givenDataDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** Sends one message on a socket of its own and resolves with the reply naming it. */
export async function sendMessage(page, msg) {
  return page.evaluate(
    (m) =>
      new Promise((resolve, reject) => {
        const ws = new WebSocket(`ws://${location.host}/ws`);
        const messageId = crypto.randomUUID();
        ws.onopen = () => ws.send(JSON.stringify({ ...m, messageId }));
        ws.onerror = () => reject(new Error("socket error"));
        ws.onmessage = (e) => {
          const reply = JSON.parse(String(e.data));
          if (reply.sourceMessageId !== messageId) return;
          ws.close();
          resolve(reply);
        };
      }),
    msg,
  );
}

/** Saves a SQLite connection named `name` to the file `path`. */
export async function saveSqliteConnection(page, name, path) {
  return sendMessage(page, {
    type: "CSSaveConnectionMsg",
    connectAfterSave: false,
    connection: {
      id: "",
      database_type: "sqlite",
      name,
      dsn: "",
      username: "",
      hostname: "",
      port: "",
      password: "",
      initial_database: path,
      ssl_mode: "",
      color: "",
      enable_ssh_tunnelling: false,
      parent_group_id: "",
    },
  });
}

/** Reports a crash, an uncaught error or a console error of the page with its cause. */
export function reportPageFailures(page) {
  page.on("crash", () => console.error("the page crashed"));
  page.on("pageerror", (e) => console.error("page error:", e.message));
  page.on("console", (m) => {
    if (m.type() === "error") console.error("console:", m.text());
  });
}

/**
 * The start-up shared by the benchmarks over a SQLite file: checks $TALU_BIN, makes a temporary
 * folder, lets `create(dbFile)` write the database into it, starts `talu server` and Chromium
 * (1280x800, failures reported, `instrument` as init script), saves the connection `name` and
 * reloads onto the welcome page. Runs `body({ page, dir, dbFile })`, then closes and removes
 * everything, also when the body throws.
 */
export async function withSqliteBenchPage(
  { prefix, name, create, instrument },
  body,
) {
  if (!process.env.TALU_BIN) {
    console.error("TALU_BIN must name the talu executable");
    process.exit(2);
  }
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const dbFile = join(dir, "bench.sqlite");
  let backend = null;
  let browser = null;
  try {
    create(dbFile);
    backend = await startTalu();
    // Imported here so that benchmarks without a browser need no browser package.
    const { launchChromium } =
      await import("../../frontend/scripts/chromium.mjs");
    browser = await launchChromium();
    const page = await browser.context.newPage();
    reportPageFailures(page);
    await page.setViewportSize({ width: 1280, height: 800 });
    if (instrument) await page.addInitScript(instrument);
    await page.goto(backend.url);
    await page.waitForSelector("[data-welcome]");
    await saveSqliteConnection(page, name, dbFile);
    await page.reload();
    await page.waitForSelector("[data-welcome]");
    await body({ page, dir, dbFile });
  } finally {
    await browser?.close();
    backend?.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * Starts a Chromium trace of the page (page, workers, browser) when BENCH_TRACE_FILE names a
 * file and `wanted` holds; answers the session to hand to `endTrace`, or null.
 */
export async function startTrace(context, page, wanted, categories) {
  if (!process.env.BENCH_TRACE_FILE || !wanted) return null;
  const tracer = await context.newCDPSession(page);
  await tracer.send("Tracing.start", {
    transferMode: "ReturnAsStream",
    traceConfig: { includedCategories: categories },
  });
  return tracer;
}

/** Ends a trace begun by `startTrace` and writes it to BENCH_TRACE_FILE. */
export async function endTrace(tracer) {
  if (!tracer) return;
  const done = new Promise((r) => tracer.once("Tracing.tracingComplete", r));
  await tracer.send("Tracing.end");
  const { stream } = await done;
  let data = "";
  for (;;) {
    const chunk = await tracer.send("IO.read", { handle: stream });
    data += chunk.data;
    if (chunk.eof) break;
  }
  const { writeFileSync } = await import("node:fs");
  writeFileSync(process.env.BENCH_TRACE_FILE, data);
}
