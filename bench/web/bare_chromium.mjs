// Chromium driven over a bare DevTools pipe, for measures that the automation library distorts:
// it turns on the DevTools network domain in every page and worker, and with it the browser
// copies every WebSocket message into a DevTools event (a 10 MB message costs the socket's
// thread about a second). Here only the page's Runtime and Input domains are used, as a user's
// browser runs without DevTools.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  chromiumArgs,
  chromiumPath,
} from "../../frontend/scripts/chromium.mjs";

const commandTimeoutMs = 60000;

/** Starts Chromium on `url` and answers the page's driver. */
export async function launchBareChromium(
  url,
  { width = 1280, height = 800 } = {},
) {
  const profile = mkdtempSync(join(tmpdir(), "talu-bare-chromium-"));
  const child = spawn(
    chromiumPath,
    [
      ...chromiumArgs,
      `--window-size=${width},${height}`,
      `--user-data-dir=${profile}`,
      "--remote-debugging-pipe",
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  let nextId = 1;
  const waiting = new Map();
  const listeners = new Map();
  let pending = Buffer.alloc(0);
  fromBrowser.on("data", (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (let end = pending.indexOf(0); end >= 0; end = pending.indexOf(0)) {
      const msg = JSON.parse(pending.subarray(0, end).toString("utf8"));
      pending = pending.subarray(end + 1);
      if (msg.method) {
        for (const fn of listeners.get(msg.method) ?? []) fn(msg.params);
        continue;
      }
      const w = msg.id !== undefined ? waiting.get(msg.id) : undefined;
      if (!w) continue;
      waiting.delete(msg.id);
      clearTimeout(w.timer);
      if (msg.error) w.reject(new Error(`${w.method}: ${msg.error.message}`));
      else w.resolve(msg.result);
    }
  });
  const exited = new Promise((r) => child.once("exit", r));
  exited.then(() => {
    for (const w of waiting.values()) w.reject(new Error("Chromium exited"));
    waiting.clear();
  });

  function send(method, params = {}, sessionId) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        waiting.delete(id);
        reject(new Error(`${method}: no answer in ${commandTimeoutMs} ms`));
      }, commandTimeoutMs);
      waiting.set(id, { resolve, reject, timer, method });
      toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + "\0");
    });
  }

  const { targetId } = await send("Target.createTarget", {
    url: "about:blank",
  });
  const { sessionId } = await send("Target.attachToTarget", {
    targetId,
    flatten: true,
  });
  const page = (method, params) => send(method, params, sessionId);
  await page("Runtime.enable");
  await page("Page.enable");
  await page("Emulation.setDeviceMetricsOverride", {
    width,
    height,
    deviceScaleFactor: 1,
    mobile: false,
  });
  await page("Page.navigate", { url });

  /** Runs `fn(arg)` in the page and answers its (awaited) value. */
  async function evaluate(fn, arg) {
    const { result, exceptionDetails } = await page("Runtime.evaluate", {
      expression: `(${fn})(${JSON.stringify(arg ?? null)})`,
      awaitPromise: true,
      returnByValue: true,
    });
    if (exceptionDetails)
      throw new Error(
        exceptionDetails.exception?.description ?? exceptionDetails.text,
      );
    return result.value;
  }

  /** Polls `fn(arg)` in the page until it answers a true value (an element counts as true). */
  async function waitFor(fn, arg, timeoutMs = 60000) {
    const deadline = Date.now() + timeoutMs;
    const check = `(a) => { const v = (${fn})(a); return v instanceof Node ? true : v; }`;
    for (;;) {
      const v = await evaluate(check, arg);
      if (v) return v;
      if (Date.now() > deadline)
        throw new Error(`waited ${timeoutMs} ms for ${fn}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  /** A mouse click in the middle of the element that `find(arg)` answers in the page. */
  async function click(find, arg) {
    const at = await waitFor(
      `(a) => { const e = (${find})(a); if (!e) return null; e.scrollIntoView({ block: "nearest" });
        const r = e.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; }`,
      arg,
    );
    for (const type of ["mouseMoved", "mousePressed", "mouseReleased"]) {
      await page("Input.dispatchMouseEvent", {
        type,
        x: at.x,
        y: at.y,
        button: type === "mouseMoved" ? "none" : "left",
        clickCount: 1,
      });
    }
  }

  /** Types `text` into the focused element. */
  const insertText = (text) => page("Input.insertText", { text });

  /** Presses a key: `key` and `code` as in a KeyboardEvent, its Windows key code, with Ctrl. */
  async function press({ key, code, keyCode, text, ctrl = false }) {
    const common = {
      key,
      code,
      windowsVirtualKeyCode: keyCode,
      nativeVirtualKeyCode: keyCode,
      modifiers: ctrl ? 2 : 0,
    };
    await page("Input.dispatchKeyEvent", {
      type: "keyDown",
      ...common,
      ...(text ? { text } : {}),
    });
    await page("Input.dispatchKeyEvent", { type: "keyUp", ...common });
  }

  /** Starts a Chromium trace of `categories` (page, workers and browser). */
  const startTrace = (categories) =>
    page("Tracing.start", {
      transferMode: "ReturnAsStream",
      traceConfig: { includedCategories: categories },
    });

  /** Ends the trace begun by `startTrace` and answers its text. */
  async function endTrace() {
    const done = new Promise((resolve) => {
      const fn = (params) => {
        listeners.get("Tracing.tracingComplete").delete(fn);
        resolve(params);
      };
      if (!listeners.has("Tracing.tracingComplete"))
        listeners.set("Tracing.tracingComplete", new Set());
      listeners.get("Tracing.tracingComplete").add(fn);
    });
    await page("Tracing.end");
    const { stream } = await done;
    let data = "";
    for (;;) {
      const chunk = await page("IO.read", { handle: stream });
      data += chunk.data;
      if (chunk.eof) break;
    }
    return data;
  }

  async function close() {
    await send("Browser.close").catch(() => {});
    const killer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(killer);
    rmSync(profile, { recursive: true, force: true });
  }

  return {
    evaluate,
    waitFor,
    click,
    insertText,
    press,
    startTrace,
    endTrace,
    close,
  };
}
