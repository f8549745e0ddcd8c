// Web client benchmark: production bundle size (gzip) and the time from navigation to the
// welcome view rendered, median of 10 loads, beside the time to DOMContentLoaded of the same
// loads as the baseline.
//
//   cd frontend && npm run build && cd .. && node bench/web/bench.mjs
//
// With TALU_BIN set, the page comes from a real `talu server` (fresh data directory); without it
// from frontend/dist with the stand-in back end of frontend/scripts/fake_backend.js.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { launchChromium } from "../../frontend/scripts/chromium.mjs";
import { median, startTalu } from "./common.mjs";
import { serveDist } from "../../frontend/scripts/static_server.mjs";

const loads = 10;
const frontend = fileURLToPath(new URL("../../frontend/", import.meta.url));
const dist = join(frontend, "dist");

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? files(p) : [p];
  });
}

function kib(bytes) {
  return (bytes / 1024).toFixed(1) + " KiB";
}




// Bundle sizes.
let raw = 0;
let gz = 0;
for (const f of files(join(dist, "app_assets"))) {
  if (!/\.(js|css)$/.test(f)) continue;
  const data = readFileSync(f);
  raw += data.length;
  gz += gzipSync(data, { level: 9 }).length;
  console.log(
    `${f.slice(dist.length + 1).padEnd(32)} ${kib(data.length).padStart(10)}  gzip ${kib(gzipSync(data, { level: 9 }).length).padStart(9)}`,
  );
}
console.log(
  `${"script + style".padEnd(32)} ${kib(raw).padStart(10)}  gzip ${kib(gz).padStart(9)}`,
);

// Load times.
const real = Boolean(process.env.TALU_BIN);
const backend = real ? await startTalu() : await serveDist(dist);
const fake = readFileSync(join(frontend, "scripts/fake_backend.js"), "utf8");
const welcome = [];
const dcl = [];
const { context, close } = await launchChromium();
try {
  for (let i = 0; i < loads + 1; i++) {
    const page = await context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.addInitScript(() => {
      // Time of the first frame painted after the welcome view is in the document.
      const observer = new MutationObserver(() => {
        if (!document.querySelector("[data-welcome]")) return;
        observer.disconnect();
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            window.__welcomeMs = performance.now();
          }),
        );
      });
      observer.observe(document, { childList: true, subtree: true });
    });
    if (!real) await page.addInitScript(fake);
    await page.goto(backend.url);
    await page.waitForFunction(() => window.__welcomeMs !== undefined, null, {
      timeout: 30000,
    });
    const [w, d] = await page.evaluate(() => [
      window.__welcomeMs,
      performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd,
    ]);
    // The first load warms the browser's caches and is not counted.
    if (i > 0) {
      welcome.push(w);
      dcl.push(d);
    }
    await page.close();
  }
} finally {
  await close();
  backend.close();
}
const mw = median(welcome);
const md = median(dcl);
console.log(
  `back end: ${real ? "talu server " + process.env.TALU_BIN : "stand-in (fake_backend.js)"}`,
);
console.log(
  `navigation -> welcome rendered  median ${mw.toFixed(1)} ms  (${loads} loads)`,
);
console.log(
  `navigation -> DOMContentLoaded  median ${md.toFixed(1)} ms  (baseline)`,
);
console.log(`ratio welcome / baseline        ${(mw / md).toFixed(2)}`);
