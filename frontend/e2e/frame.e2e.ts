import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import type { TestContext } from "vitest";
import { describe, expect, it } from "vitest";
import type { TaluServer } from "./talu_process";
import { serverModeAvailable, setUpRig } from "./talu_process";

// The frame against the real back end in headless Chromium.

const available = await serverModeAvailable();
if (!available) {
  console.warn("SKIPPED: this talu build has no WebSocket server yet; the frame was not tested");
}

let server: TaluServer;
let page: Page;
setUpRig({ run: available, load: false }, (rig) => ({ server, page } = rig));

function readConfig(): Record<string, unknown> {
  return JSON.parse(readFileSync(join(server.dataDir, "config.json"), "utf8")) as Record<
    string,
    unknown
  >;
}

/** Polls the saved "config.json" until `check` holds. */
async function expectSaved(check: (config: Record<string, unknown>) => boolean): Promise<void> {
  const deadline = Date.now() + 5000;
  let last: unknown;
  while (Date.now() < deadline) {
    try {
      last = readConfig();
      if (check(last as Record<string, unknown>)) return;
    } catch (err) {
      last = err;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("config.json never reached the expected state: " + JSON.stringify(last));
}

/**
 * Loads the page afresh and waits for the welcome document. The returned promise tells whether
 * the back end answered the client's read of "keymap.json5".
 */
async function openFrame(): Promise<{ keymapRead: Promise<boolean> }> {
  const keymapRead = new Promise<boolean>((resolve) => {
    page.once("websocket", (ws) => {
      ws.on("framereceived", ({ payload }) => {
        const text = String(payload);
        if (text.includes('"SCOpenStaticFileResult"') && text.includes("keymap.json5")) {
          resolve(true);
        }
      });
    });
    setTimeout(() => resolve(false), 10_000);
  });
  await page.goto(server.url);
  await page.waitForSelector("[data-welcome]");
  return { keymapRead };
}

/** Key bindings come from the data directory through the back end's file reads. */
async function needKeyBindings(keymapRead: Promise<boolean>, ctx: TestContext): Promise<void> {
  const unknownType = "Unknown message type: CSOpenStaticFileMsg";
  const refused = new Promise<"refused">((resolve) => {
    const timer = setInterval(() => {
      if (server.log.includes(unknownType)) {
        clearInterval(timer);
        resolve("refused");
      }
    }, 100);
    void keymapRead.finally(() => clearInterval(timer));
  });
  const outcome = await Promise.race([keymapRead, refused]);
  if (outcome === true) return;
  if (outcome === "refused") {
    console.warn("SKIPPED: this talu build cannot read files yet, so no key bindings were loaded");
    ctx.skip();
  }
  throw new Error("the back end never answered the read of keymap.json5");
}

async function openMenuEntry(top: string, entry: RegExp): Promise<void> {
  await page.getByRole("menuitem", { name: top, exact: true }).click();
  await page.getByRole("menuitem", { name: entry }).click();
}

describe.skipIf(!available)("the frame", () => {
  it("loads, completes the handshake and opens the welcome document", async () => {
    const socket = page.waitForEvent("websocket");
    await openFrame();
    expect((await socket).url()).toBe(`ws://127.0.0.1:${server.port}/ws`);
    expect(await page.title()).toBe("TALU");
    await expect(page.locator(".tab.is-active").textContent()).resolves.toContain("Welcome");
    // The version line is filled from the handshake's workspace information.
    await page.waitForFunction(() =>
      /^v\S+/.test(document.querySelector(".welcome__version")?.textContent ?? ""),
    );
    expect(await page.locator(".connection-notice").count()).toBe(0);
  });

  it("reads the key bindings from the data directory and labels the menu with them", async (ctx) => {
    await needKeyBindings((await openFrame()).keymapRead, ctx);
    await page.getByRole("menuitem", { name: "View", exact: true }).click();
    await expect(page.getByRole("menuitem", { name: /Settings\s*F2/ }).count()).resolves.toBe(1);
    await page.keyboard.press("Escape");
    // F2 runs "open-settings"; a second F2 activates the open Settings document.
    await page.keyboard.press("F2");
    await page.locator(".tab.is-active", { hasText: "Settings" }).waitFor();
    await page.locator(".tab", { hasText: "Welcome" }).click();
    await page.keyboard.press("F2");
    expect(await page.locator(".tab", { hasText: "Settings" }).count()).toBe(1);
  });

  it("toggles the sidebar with Ctrl+B and saves its visibility", async (ctx) => {
    await needKeyBindings((await openFrame()).keymapRead, ctx);
    await page.locator(".sidebar").waitFor();
    await page.keyboard.press("Control+b");
    await page.locator(".sidebar").waitFor({ state: "detached" });
    await expectSaved((c) => (c.extra as Record<string, unknown>)?.leftSidebarVisible === false);
    await page.keyboard.press("Control+b");
    await page.locator(".sidebar").waitFor();
    await expectSaved((c) => (c.extra as Record<string, unknown>)?.leftSidebarVisible === true);
  });

  it("opens the palette with Ctrl+P and runs a command", async () => {
    await openFrame();
    await page.keyboard.press("Control+p");
    const input = page.getByPlaceholder("Search for commands, tables, fields");
    await input.waitFor();
    await input.fill("settngs");
    await expect(page.locator(".palette__item").first().textContent()).resolves.toBe("Settings");
    await page.keyboard.press("Enter");
    await page.locator(".tab.is-active", { hasText: "Settings" }).waitFor();
    expect(await page.locator(".palette").count()).toBe(0);
  });

  it("shows the About dialog and the alert of a new query without a session", async () => {
    await openFrame();
    await openMenuEntry("Help", /^About/);
    const about = page.getByRole("dialog", { name: "About" });
    await expect(about.textContent()).resolves.toMatch(/Talu.*Version: /);
    await page.keyboard.press("Escape");
    await about.waitFor({ state: "detached" });

    await openMenuEntry("Query", /^New query/);
    const alert = page.getByRole("dialog", { name: "Error" });
    await expect(alert.textContent()).resolves.toContain(
      "No active connections, connect to a database to execute queries",
    );
    await alert.getByRole("button", { name: "OK" }).click();
    await alert.waitFor({ state: "detached" });
  });

  it("toggles the theme and saves it to config.json", async () => {
    await openFrame();
    const before = readConfig().theme;
    const toggle = page.getByRole("button", { name: "Toggle Theme" });
    await toggle.click();
    const after = before === "dark" ? "light" : "dark";
    await page.waitForFunction(
      (t) => (document.documentElement.dataset.theme ?? "light") === t,
      after,
    );
    await expectSaved((c) => c.theme === after);
    await toggle.click();
    await expectSaved((c) => c.theme === before);
    // The rest of the settings survive being saved whole.
    expect(readConfig()).toMatchObject({ showLineNumbers: true });
  });

  it("splits panes from the menu and merges them back", async () => {
    await openFrame();
    await openMenuEntry("View", /^Split vertically/);
    await expect(page.locator("[data-pane-id]").count()).resolves.toBe(2);
    await openMenuEntry("View", /^Split horizontally/);
    await expect(page.locator("[data-pane-id]").count()).resolves.toBe(3);
    await openMenuEntry("View", /^Merge all neighbor panes/);
    await expect(page.locator("[data-pane-id]").count()).resolves.toBe(1);
    await expect(page.locator(".tab").count()).resolves.toBe(1);
  });

  it("says what an empty pane is for after a split and opens the next document in the pane picked", async () => {
    await openFrame();
    await openMenuEntry("View", /^Split vertically/);
    const captions = (pane: string) =>
      page.locator(`[data-pane-id="${pane}"] .tab__caption`).allTextContents();
    const hint = page.locator('[data-empty-pane="1.2"] [data-empty-pane-hint]');
    // The old pane stays active, so the new one says how to make it the target.
    await expect.poll(() => hint.textContent()).toMatch(/^Click here to open new documents/);
    await expect.poll(() => hint.isVisible()).toBe(true);
    await page.locator('[data-empty-pane="1.2"]').click();
    await expect.poll(() => hint.textContent()).toMatch(/^New documents open in this pane/);
    await openMenuEntry("View", /^Settings/);
    await expect.poll(() => captions("1.2")).toEqual(["Settings"]);
    expect(await captions("1.1")).toEqual(["Welcome"]);
    // The document is painted in the new pane, not left as an empty area.
    const shown = page.locator(
      '[data-pane-id="1.2"] .pane__document:not([hidden]) [data-settings]',
    );
    await expect.poll(async () => (await shown.boundingBox())?.width ?? 0).toBeGreaterThan(200);
  });

  it("keeps the sidebar at least 200 pixels wide and saves the dragged width", async () => {
    await openFrame();
    const resizer = page.getByRole("separator", { name: "Resize sidebar" });
    const box = (await resizer.boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(150, y, { steps: 5 });
    await page.mouse.up();
    const width = await page.locator(".sidebar").evaluate((e) => e.getBoundingClientRect().width);
    expect(Math.round(width)).toBe(200);
    await expectSaved((c) => (c.extra as Record<string, unknown>)?.leftSidebarWidth === 200);
  });

  it("moves tabs by dragging them onto another tab and into an empty pane", async () => {
    await openFrame();
    await openMenuEntry("View", /^Settings/);
    const captions = (pane: string) =>
      page.locator(`[data-pane-id="${pane}"] .tab__caption`).allTextContents();
    expect(await captions("1")).toEqual(["Welcome", "Settings"]);
    const drag = async (from: string, to: { x: number; y: number }) => {
      const b = (await page.locator(".tab", { hasText: from }).boundingBox())!;
      await page.mouse.move(b.x + 20, b.y + b.height / 2);
      await page.mouse.down();
      await page.mouse.move(b.x + 40, b.y + b.height / 2, { steps: 3 });
      await page.mouse.move(to.x, to.y, { steps: 5 });
      await page.mouse.up();
    };
    const settings = (await page.locator(".tab", { hasText: "Settings" }).boundingBox())!;
    await drag("Welcome", { x: settings.x + 10, y: settings.y + settings.height / 2 });
    expect(await captions("1")).toEqual(["Settings", "Welcome"]);

    await openMenuEntry("View", /^Split vertically/);
    const empty = (await page.locator("[data-empty-pane]").boundingBox())!;
    await drag("Welcome", { x: empty.x + empty.width / 2, y: empty.y + empty.height / 2 });
    expect(await captions("1.1")).toEqual(["Settings"]);
    expect(await captions("1.2")).toEqual(["Welcome"]);
    // Closing the last tab of a pane removes the pane (the default setting).
    await page.locator('[data-pane-id="1.2"] .tab__close').click();
    await expect(page.locator("[data-pane-id]").count()).resolves.toBe(1);
  });

  it("shows the connection notice while the back end is down and reloads after its restart", async () => {
    await openFrame();
    await page.evaluate(() => {
      (window as unknown as { beforeRestart: boolean }).beforeRestart = true;
    });
    await server.stop();
    await page.getByText("Connection to the backend is lost").waitFor();
    await page
      .getByText("If you are on localhost, check if the server process is running.")
      .waitFor();
    const reloaded = page.waitForEvent("load", { timeout: 30_000 });
    await server.start();
    await reloaded;
    await page.waitForSelector("[data-welcome]");
    expect(
      await page.evaluate(() => (window as unknown as { beforeRestart?: boolean }).beforeRestart),
    ).toBeUndefined();
    expect(await page.locator(".connection-notice").count()).toBe(0);
  });
});
