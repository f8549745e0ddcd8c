// File picker and text editor benchmark against a real `talu server`, whose home folder is a
// folder tree made for the run.
//
//   TALU_BIN=/path/to/talu node bench/web/editor_bench.mjs
//
// Prints, as medians over 5 runs (after one warm-up run), each beside its baseline of the same run:
// - a folder of 10,000 files painted in the file picker, from the listing's frame arriving at
//   the page to the first frame with its rows (baseline: a folder of 10 files);
// - the frame rate while that listing scrolls one step per animation frame (baseline: the frame
//   rate of the same page without scrolling);
// - a 10 MB text file from choosing it in the picker to an editable editor (baseline: 10 KB);
// - keypress to the next frame in that editor (baseline: the same in the 10 KB file);
// - the 10 MB open again in a Chromium without the automation library's DevTools network
//   capture (bare_chromium.mjs), as a user's browser runs: that capture copies every WebSocket
//   message into a DevTools event, which for the 10 MB reply costs more than the open itself.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium } from "../../frontend/scripts/chromium.mjs";
import { launchBareChromium } from "./bare_chromium.mjs";
import { endTrace, median, startTalu, startTrace } from "./common.mjs";

const runs = Number(process.env.BENCH_RUNS ?? 5);

if (!process.env.TALU_BIN) {
  console.error("TALU_BIN must name the talu executable");
  process.exit(2);
}

const home = mkdtempSync(join(tmpdir(), "talu-bench-home-"));
mkdirSync(join(home, "many"));
mkdirSync(join(home, "few"));
for (let i = 0; i < 10000; i++) {
  writeFileSync(
    join(home, "many", `file-${String(i).padStart(5, "0")}.txt`),
    "0123456789",
  );
}
for (let i = 0; i < 10; i++)
  writeFileSync(join(home, "few", `file-${i}.txt`), "0123456789");
const line =
  "The quick brown fox jumps over the lazy dog; 0123456789 abcdefghijklmnopqrstuv\n";
writeFileSync(
  join(home, "big.txt"),
  line.repeat(Math.ceil((10 * 1024 * 1024) / line.length)),
);
writeFileSync(
  join(home, "small.txt"),
  line.repeat(Math.ceil((10 * 1024) / line.length)),
);

// Marks the arrival of every folder listing before the client's own handler sees it: at the
// page's socket, or where the client keeps its socket in a worker, at the page's receipt of the
// worker's message (the browser has then received and decoded it in the worker). Handler slots
// are wrapped, not the classes, so that the page's WebSocket stays the browser's own.
function instrument() {
  window.__bench = { arrived: 0 };
  const watch = (proto, textOf) => {
    const slot = Object.getOwnPropertyDescriptor(proto, "onmessage");
    Object.defineProperty(proto, "onmessage", {
      configurable: true,
      get() {
        return slot.get.call(this);
      },
      set(handler) {
        slot.set.call(this, (e) => {
          const text = textOf(e.data);
          if (typeof text === "string" && text.includes('"FolderInfo"'))
            window.__bench.arrived = performance.now();
          return handler?.call(this, e);
        });
      },
    });
  };
  watch(WebSocket.prototype, (d) => d);
  watch(Worker.prototype, (d) => d?.t);
}

process.env.HOME = home;
const backend = await startTalu();
const { context, close } = await launchChromium();
try {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript(instrument);
  await page.goto(backend.url);
  await page.waitForSelector("[data-welcome]");
  const picker = page.getByRole("dialog", { name: "File picker" });

  async function openPicker() {
    await page
      .getByRole("menuitem", { name: "Connection", exact: true })
      .click();
    await page.getByRole("menuitem", { name: /^Open a file/ }).click();
    await picker
      .locator('.file-picker__rows[aria-busy="false"] [data-name]')
      .first()
      .waitFor();
  }

  /** Milliseconds from the listing's arrival to the first frame that shows `first`. */
  async function folderPaint(name, first) {
    await page.evaluate(() => (window.__bench.arrived = 0));
    await picker.locator(`.file-picker__rows [data-name="${name}"]`).click();
    return page.evaluate(
      (first) =>
        new Promise((resolve) => {
          const check = () => {
            const shown = document.querySelector(
              `.file-picker__rows[aria-busy="false"] [data-name="${first}"]`,
            );
            if (window.__bench.arrived && shown) {
              resolve(performance.now() - window.__bench.arrived);
            } else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        }),
      first,
    );
  }

  /** Frames per second over 120 frames, scrolling the listing one step per frame or not. */
  function frameRate(scroll) {
    return page.evaluate(
      (scroll) =>
        new Promise((resolve) => {
          const list = document.querySelector(".file-picker__rows");
          let frames = 0;
          const start = performance.now();
          const step = () => {
            if (scroll) list.scrollTop += 60;
            if (++frames === 120)
              resolve((frames * 1000) / (performance.now() - start));
            else requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        }),
      scroll,
    );
  }

  const many = [];
  const few = [];
  const scrolling = [];
  const idle = [];
  await openPicker();
  for (let i = 0; i < runs + 1; i++) {
    const f = await folderPaint("few", "file-0.txt");
    await picker.getByRole("button", { name: "Up", exact: true }).click();
    await picker
      .locator('.file-picker__rows[aria-busy="false"] [data-name="many"]')
      .waitFor();
    const m = await folderPaint("many", "file-00000.txt");
    const s = await frameRate(true);
    const n = await frameRate(false);
    await picker.getByRole("button", { name: "Up", exact: true }).click();
    await picker
      .locator('.file-picker__rows[aria-busy="false"] [data-name="few"]')
      .waitFor();
    if (i > 0) {
      few.push(f);
      many.push(m);
      scrolling.push(s);
      idle.push(n);
    }
  }
  await picker.getByRole("button", { name: "Cancel", exact: true }).click();

  const editable =
    '.pane__document:not([hidden]) [data-text-editor] .cm-content[contenteditable="true"]';

  /** Milliseconds from choosing `name` in the picker to the first frame of an editable editor. */
  async function openFile(name) {
    await openPicker();
    await picker.getByRole("textbox").fill(join(home, name));
    await page.evaluate(() => (window.__bench.chosen = performance.now()));
    await picker.getByRole("textbox").press("Enter");
    await page.locator(editable).waitFor({ timeout: 60000 });
    return page.evaluate(
      () =>
        new Promise((resolve) =>
          requestAnimationFrame(() =>
            resolve(performance.now() - window.__bench.chosen),
          ),
        ),
    );
  }

  /** Median milliseconds from a key press to the next frame, over 30 typed characters. */
  async function keyToPaint() {
    await page.locator(editable).click();
    await page.keyboard.press("Control+End");
    await page.evaluate(() => {
      window.__keys = [];
      window.addEventListener(
        "keydown",
        () => {
          const t0 = performance.now();
          requestAnimationFrame(() =>
            window.__keys.push(performance.now() - t0),
          );
        },
        true,
      );
    });
    await page.keyboard.type("typing into the editor, thirty", { delay: 60 });
    await page.waitForTimeout(200);
    return page.evaluate(() => {
      const s = [...window.__keys].sort((a, b) => a - b);
      return s[s.length >> 1];
    });
  }

  async function closeWithoutSaving() {
    page.once("dialog", (d) => void d.accept());
    await page.keyboard.press("Control+w");
    await page.locator("[data-text-editor]").waitFor({ state: "detached" });
  }

  const big = [];
  const small = [];
  const bigKeys = [];
  const smallKeys = [];
  for (let i = 0; i < runs + 1; i++) {
    const s = await openFile("small.txt");
    const sk = await keyToPaint();
    await closeWithoutSaving();
    // BENCH_TRACE_FILE=path: a Chromium trace of the last 10 MB open (page, worker, browser).
    const tracer = await startTrace(context, page, i === runs, [
      "devtools.timeline",
      "v8.execute",
      "disabled-by-default-devtools.timeline",
      "toplevel",
      "blink",
    ]);
    const b = await openFile("big.txt");
    await endTrace(tracer);
    const bk = await keyToPaint();
    await closeWithoutSaving();
    if (i > 0) {
      small.push(s);
      big.push(b);
      smallKeys.push(sk);
      bigKeys.push(bk);
    }
  }

  await close();

  const bareBig = [];
  const bareSmall = [];
  // A back end of its own, so that nothing of the first browser's session is restored.
  const bareBackend = await startTalu();
  const bare = await launchBareChromium(bareBackend.url);
  try {
    await bare.waitFor(() => document.querySelector("[data-welcome]"));
    const menuItem = (pattern) =>
      [...document.querySelectorAll('[role="menuitem"]')].find((e) =>
        new RegExp(pattern).test(e.textContent.trim()),
      );
    /** The same steps as openFile above, by mouse and keyboard events of the DevTools pipe. */
    const bareOpen = async (name) => {
      await bare.click(menuItem, "^Connection$");
      await bare.click(menuItem, "^Open a file");
      await bare.waitFor(() =>
        document.querySelector(
          '[aria-label="File picker"] .file-picker__rows[aria-busy="false"] [data-name]',
        ),
      );
      await bare.click(() =>
        document.querySelector('[aria-label="File picker"] footer input'),
      );
      await bare.evaluate(() =>
        document
          .querySelector('[aria-label="File picker"] footer input')
          .select(),
      );
      await bare.insertText(join(home, name));
      await bare.evaluate(() => (window.__chosen = performance.now()));
      await bare.press({
        key: "Enter",
        code: "Enter",
        keyCode: 13,
        text: "\r",
      });
      const took = await bare.evaluate(
        (editable) =>
          new Promise((resolve, reject) => {
            const give = setTimeout(
              () => reject(new Error("no editable editor in 60 s")),
              60000,
            );
            const check = () => {
              if (document.querySelector(editable)) {
                requestAnimationFrame(() => {
                  clearTimeout(give);
                  resolve(performance.now() - window.__chosen);
                });
              } else requestAnimationFrame(check);
            };
            check();
          }),
        editable,
      );
      // Closed unchanged, so without a question.
      await bare.click(() => document.querySelector(".cm-content"));
      await bare.press({ key: "w", code: "KeyW", keyCode: 87, ctrl: true });
      await bare.waitFor(() => !document.querySelector("[data-text-editor]"));
      return took;
    };
    for (let i = 0; i < runs + 1; i++) {
      const s = await bareOpen("small.txt");
      const b = await bareOpen("big.txt");
      if (i > 0) {
        bareSmall.push(s);
        bareBig.push(b);
      }
    }
  } finally {
    await bare.close();
    bareBackend.close();
  }

  const ms = (v) => v.toFixed(1) + " ms";
  const ratio = (a, b) => (a / b).toFixed(2);
  console.log(
    `picker, 10,000 files, reply to paint: ${ms(median(many))} (10 files: ${ms(median(few))}, ratio ${ratio(median(many), median(few))})`,
  );
  console.log(
    `picker, 10,000 files, scrolling: ${median(scrolling).toFixed(1)} frames/s (idle page: ${median(idle).toFixed(1)} frames/s, ratio ${ratio(median(scrolling), median(idle))})`,
  );
  console.log(
    `editor, 10 MB file, choose to editable: ${ms(median(big))} (10 KB: ${ms(median(small))}, ratio ${ratio(median(big), median(small))})`,
  );
  console.log(
    `editor, 10 MB file, choose to editable, without DevTools network capture: ${ms(median(bareBig))} (10 KB: ${ms(median(bareSmall))}, ratio ${ratio(median(bareBig), median(bareSmall))})`,
  );
  console.log(
    `editor, 10 MB file, keypress to paint: ${ms(median(bigKeys))} (10 KB: ${ms(median(smallKeys))}, ratio ${ratio(median(bigKeys), median(smallKeys))})`,
  );
} finally {
  await close();
  backend.close();
  rmSync(home, { recursive: true, force: true });
}
