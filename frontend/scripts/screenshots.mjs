// Screenshots of the frame in both themes at 100% and 150% zoom, for looking at the layout.
// Usage: npm run build && node scripts/screenshots.mjs [out-dir]
// With TALU_URL set (a running `talu server`), the real back end is used; otherwise the page
// talks to the stand-in of fake_backend.js.
import { mkdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./chromium.mjs";
import { serveDist } from "./static_server.mjs";

const outDir = process.argv[2] ?? "/tmp/talu-shots";
mkdirSync(outDir, { recursive: true });
const dist = fileURLToPath(new URL("../dist", import.meta.url));
const fake = readFileSync(new URL("./fake_backend.js", import.meta.url), "utf8");
const server = process.env.TALU_URL ? null : await serveDist(dist);
const url = process.env.TALU_URL ?? server.url;

const connections = [
  {
    id: "c1",
    name: "Sample Database",
    database_type: "sqlite",
    color: "#2f8a4c",
    last_connected_at: 1743689220,
  },
  {
    id: "c2",
    name: "Orders (production)",
    database_type: "postgres",
    color: "#c93c3c",
    last_connected_at: 0,
  },
  {
    id: "c3",
    name: "Reporting",
    database_type: "postgres",
    color: "",
    last_connected_at: 1740000000,
  },
];

async function shoot(context, theme, zoom, scene) {
  const page = await context.newPage();
  await page.setViewportSize({ width: Math.round(1280 / zoom), height: Math.round(800 / zoom) });
  if (!process.env.TALU_URL) {
    await page.addInitScript(`window.__fakeBackend = ${JSON.stringify({ theme, connections })};`);
    await page.addInitScript(fake);
  }
  await page.goto(url);
  await page.waitForSelector("[data-welcome]");
  await page.evaluate(() => document.fonts.ready);
  if (scene === "panes") {
    await page.keyboard.press("F2");
    await page.keyboard.press("Control+v");
    await page.locator(".tab", { hasText: "Welcome" }).click();
    await page.getByRole("menuitem", { name: "View" }).click();
  } else if (scene === "palette") {
    await page.keyboard.press("Control+p");
    await page.keyboard.type("se");
  } else if (scene === "about") {
    await page.getByRole("menuitem", { name: "Help" }).click();
    await page.getByRole("menuitem", { name: "About" }).click();
  }
  await page.waitForTimeout(150);
  const file = `${outDir}/${scene}-${theme}-${Math.round(zoom * 100)}.png`;
  await page.screenshot({ path: file });
  await page.close();
  console.log(file);
}

for (const zoom of [1, 1.5]) {
  const { context, close } = await launchChromium({ deviceScaleFactor: zoom });
  try {
    for (const theme of ["light", "dark"]) {
      for (const scene of ["welcome", "panes", "palette", "about"]) {
        await shoot(context, theme, zoom, scene);
      }
    }
  } finally {
    await close();
  }
}
server?.close();
