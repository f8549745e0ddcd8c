import type { ChildProcess } from "node:child_process";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, rmSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../scripts/chromium.mjs";
import { freePort, freshDataDir, serverModeAvailable, taluBin, TaluServer } from "./talu_process";

// The update announcement and the self-update in the browser, against a local update server
// (python3 -m http.server) that offers a new build signed now with the committed test key.
//
// Development builds carry the all-zero release id and never look for updates by themselves,
// so the back end under test is a copy of the executable whose version record names a release.

const available = await serverModeAvailable();
const keys = join(import.meta.dirname, "../../src/updater/testdata");
const zeroId = "00000000-0000-0000-0000-000000000000";
const runningId = "5f0b6c2e-8a1d-4c3e-9b7a-2d4e6f8a0c1b";
const newId = "7d1c0a3e-1b2c-4d5e-8f90-a1b2c3d4e5f6";
const newVersion = "0.1.0-alpha-2";

let root: string;
let exe: string;
let newBuild: Buffer;
let httpServer: ChildProcess;
let server: TaluServer;
let page: Page;
let closeBrowser: () => Promise<void>;

/** Screenshots go to the folder named by TALU_E2E_SHOTS, when set, to be looked at. */
async function screenshot(name: string): Promise<void> {
  const folder = process.env.TALU_E2E_SHOTS;
  if (folder) await page.screenshot({ path: join(folder, name) });
}

async function startUpdateServer(dir: string): Promise<string> {
  const port = await freePort();
  httpServer = spawn(
    "python3",
    ["-m", "http.server", String(port), "--bind", "127.0.0.1", "--directory", dir],
    { stdio: "ignore" },
  );
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 200; i++) {
    try {
      await fetch(url + "/check-update");
      return url;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error("the update server did not start");
}

beforeAll(async () => {
  if (!available) return;
  root = freshDataDir();
  for (const d of ["bin", "srv", "data"]) mkdirSync(join(root, d));
  exe = join(root, "bin", "talu");
  const bytes = readFileSync(taluBin());
  const record = Buffer.from(`"unique_id": "${zeroId}"`);
  const at = bytes.indexOf(record);
  if (at < 0) throw new Error("the version record was not found in the executable");
  bytes.write(`"unique_id": "${runningId}"`, at);
  writeFileSync(exe, bytes);
  chmodSync(exe, 0o755);
  newBuild = Buffer.concat([bytes, Buffer.alloc(5000, 78)]);
  writeFileSync(join(root, "srv", "talu-new"), newBuild);
  const comment = `version=${newVersion} unique_id=${newId} os=linux arch=amd64`;
  execFileSync("minisign", [
    "-S",
    "-s",
    join(keys, "test_update_key.key"),
    "-m",
    join(root, "srv", "talu-new"),
    "-t",
    comment,
  ]);
  const url = await startUpdateServer(join(root, "srv"));
  writeFileSync(
    join(root, "srv", "check-update"),
    JSON.stringify({
      has_update: true,
      download_url: `${url}/talu-new`,
      patch: false,
      size: newBuild.length,
      release: {
        version: newVersion,
        unique_id: newId,
        os: "linux",
        arch: "amd64",
        platform: "desktop",
      },
    }),
  );
  writeFileSync(
    join(root, "data", "system.json"),
    JSON.stringify({ disabledExtensions: [], version: 1, update_url: url }),
  );
  // The browser is ready before the back end starts, so that the page is usually connected
  // when the first check (10 seconds after start) announces the release.
  const browser = await launchChromium();
  closeBrowser = browser.close;
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  server = new TaluServer(join(root, "data"), await freePort(), exe);
  await server.start();
});

afterAll(async () => {
  await closeBrowser?.();
  await server?.stop();
  httpServer?.kill();
  // Two copies of the executable live here.
  if (root) rmSync(root, { recursive: true, force: true });
});

describe.skipIf(!available)("the self-update", () => {
  it("announces the release, shows it in the dialog, and installs it on Update", async () => {
    await page.goto(server.url);
    await page.waitForSelector("[data-welcome]");
    // The first check runs 10 seconds after start, the next ones every 70 seconds.
    const link = page.getByText("Update available", { exact: true });
    await link.waitFor({ timeout: 100_000 });
    expect(await page.locator(".welcome__version").textContent()).toMatch(
      /^v\S+ - Update available$/,
    );
    await link.click();
    const dialog = page.getByRole("dialog", { name: "Update Available" });
    await dialog.waitFor();
    const text = (await dialog.textContent()) ?? "";
    expect(text).toContain("Version available: " + newVersion);
    expect(text).toContain("Size: ");
    await screenshot("update-dialog.png");
    await dialog.getByRole("button", { name: "Update" }).click();
    await page
      .getByText("Auto update finished succesfully. Restart Talu to use the new version.")
      .waitFor({ timeout: 60_000 });
    await screenshot("update-finished.png");
    expect(readFileSync(exe).equals(newBuild)).toBe(true);
    expect(await page.getByText("Update available", { exact: true }).count()).toBe(0);
  }, 240_000);
});
