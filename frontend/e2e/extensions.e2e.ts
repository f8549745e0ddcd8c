import { cpSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { serverModeAvailable, setUpRig } from "./talu_process";

// The example extension "Notes" against the real back end in headless Chromium: its command in
// the palette, its view with its controls, a click that reaches the script and changes the view,
// the configuration it keeps, and "Reload extensions" leaving one copy of its command.

const available = await serverModeAvailable();
if (!available) {
  console.warn("SKIPPED: this talu build has no WebSocket server yet; extensions were not tested");
}

const exampleFolder = new URL("../../examples/extensions/notes", import.meta.url).pathname;

let page: Page;
let extensionFolder: string;

setUpRig(
  {
    run: available,
    prepare: (dataDir) => {
      extensionFolder = join(dataDir, "extensions", "dev", "notes");
      cpSync(exampleFolder, extensionFolder, { recursive: true });
    },
  },
  (rig) => ({ page } = rig),
);

async function openPalette(filter: string): Promise<void> {
  await page.keyboard.press("Control+p");
  await page.getByPlaceholder("Search for commands, tables, fields").fill(filter);
}

function paletteItems() {
  return page.locator(".palette__item", { hasText: "Notes: Open" });
}

describe.skipIf(!available)("extensions", () => {
  it("runs the example's command, view and buttons, and reloads to one command", async () => {
    // The host starts shortly after the window; the script registers its command.
    await expect
      .poll(
        async () => {
          await openPalette("Notes");
          const n = await paletteItems().count();
          await page.keyboard.press("Escape");
          return n;
        },
        { timeout: 15_000 },
      )
      .toBe(1);

    await openPalette("Notes: Open");
    await page.keyboard.press("Enter");
    await page.locator(".tab.is-active", { hasText: "Notes" }).waitFor();
    const view = page.locator(".extension-view");
    await view.locator(".extension-input").waitFor();
    await expect.poll(() => view.locator(".extension-button").count()).toBe(2);
    expect(await view.locator("input[type=color]").count()).toBe(1);
    await view.getByText("Nothing saved yet").waitFor();

    // Typing reaches the script; the click makes it save and show a new tree.
    await view.locator(".extension-input").fill("buy milk");
    await view.getByRole("button", { name: "Save note" }).click();
    await view.getByText("Saved: buy milk").waitFor();
    await view.getByRole("button", { name: "Count clicks" }).click();
    await view.getByText("Clicks: 1").waitFor();
    await page.screenshot({ path: "/tmp/talu-extension-view.png" });
    await expect
      .poll(() => {
        try {
          return JSON.parse(readFileSync(join(extensionFolder, "config.db"), "utf8")) as unknown;
        } catch {
          return null;
        }
      })
      .toEqual({ note: "buy milk", color: "#2f6bd8" });

    // Closing the view tells the script; reloading starts the script again and replaces its
    // command instead of adding a copy.
    await page.locator(".tab", { hasText: "Notes" }).getByRole("button", { name: "Close" }).click();
    await view.waitFor({ state: "detached" });
    await openPalette("Reload extensions");
    await page.keyboard.press("Enter");
    await new Promise((r) => setTimeout(r, 1000));
    await expect
      .poll(
        async () => {
          await openPalette("Notes");
          const n = await paletteItems().count();
          await page.keyboard.press("Escape");
          return n;
        },
        { timeout: 15_000 },
      )
      .toBe(1);

    // The new interpreter read the saved configuration and answers the command.
    await openPalette("Notes: Open");
    await page.keyboard.press("Enter");
    await page.locator(".extension-view").getByText("Saved: buy milk").waitFor();
    await page.screenshot({ path: "/tmp/talu-extension-reloaded.png" });
  });
});
