// Renders the client's images (product logo and database icons) from SVG into
// public/app_assets/images. Run by hand when an image changes; the PNGs are committed.
import { writeFileSync } from "node:fs";
import { launchChromium } from "./chromium.mjs";

const out = new URL("../public/app_assets/images/", import.meta.url);

const logo = `
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <defs>
    <linearGradient id="g" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#3f7be6"/><stop offset="1" stop-color="#1f4fae"/>
    </linearGradient>
  </defs>
  <rect x="4" y="4" width="120" height="120" rx="28" fill="url(#g)"/>
  <rect x="30" y="30" width="68" height="16" rx="5" fill="#ffffff"/>
  <rect x="56" y="30" width="16" height="70" rx="5" fill="#ffffff"/>
  <rect x="78" y="58" width="20" height="8" rx="4" fill="#aebdd5"/>
  <rect x="78" y="72" width="20" height="8" rx="4" fill="#aebdd5" opacity="0.8"/>
  <rect x="78" y="86" width="20" height="8" rx="4" fill="#aebdd5" opacity="0.6"/>
</svg>`;

function cylinder(color, letter) {
  return `
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <path d="M8 14v36c0 5 10.7 9 24 9s24-4 24-9V14" fill="${color}"/>
  <ellipse cx="32" cy="14" rx="24" ry="9" fill="${color}"/>
  <ellipse cx="32" cy="14" rx="24" ry="9" fill="#ffffff" opacity="0.28"/>
  <text x="32" y="48" font-family="DejaVu Sans, sans-serif" font-weight="bold" font-size="24"
        fill="#ffffff" text-anchor="middle">${letter}</text>
</svg>`;
}

const images = {
  "talu-128.png": [logo, 128],
  "sqlite.png": [cylinder("#1b7fc4", "S"), 64],
  "postgres.png": [cylinder("#336791", "P"), 64],
  "sql-server.png": [cylinder("#b8322a", "M"), 64],
  "redis.png": [cylinder("#d3392c", "R"), 64],
};

const { context, close } = await launchChromium();
try {
  const page = await context.newPage();
  for (const [name, [svg, size]] of Object.entries(images)) {
    await page.setViewportSize({ width: size, height: size });
    await page.setContent(
      `<html><body style="margin:0;background:transparent">${svg}</body></html>`,
    );
    const png = await page.locator("svg").screenshot({ omitBackground: true });
    writeFileSync(new URL(name, out), png);
    console.log("wrote", name);
  }
} finally {
  await close();
}
