import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../scripts/chromium.mjs";
import { TaluServer, freePort, freshDataDir, serverModeAvailable } from "./talu_process";

// Nothing lost: the open tabs, an unsaved query text and a pending table edit come back after
// the back end and the page are killed, against the real back end in headless Chromium.

const available = await serverModeAvailable();

const dataDir = freshDataDir();
let server: TaluServer | null = null;
let chromium: { context: BrowserContext; close: () => Promise<void> } | null = null;
let page: Page;

async function start(): Promise<void> {
  server = new TaluServer(dataDir, await freePort(), undefined, true);
  await server.start();
  chromium ??= await launchChromium();
  page = await chromium.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(server.url);
}

/** SIGKILL for the back end, the page closed without a chance to say goodbye. */
async function crash(): Promise<void> {
  await server?.kill();
  await page.close({ runBeforeUnload: false });
}

beforeAll(async () => {
  if (available) await start();
});

afterAll(async () => {
  await server?.stop();
  await chromium?.close();
});

const sampleName = "Sample Database - World Cities";
const treeItem = (name: string): Locator => page.getByRole("treeitem", { name, exact: true });
const activeView = (selector: string) => page.locator(selector).filter({ visible: true });
const cell = (row: number, col: number) =>
  activeView(".table-view").locator(`[role="gridcell"][data-row="${row}"][data-col="${col}"]`);

describe.skipIf(!available)("restoring the session", () => {
  it("brings back panes, the query text, its cursor and a pending edit after a crash", async () => {
    await page.waitForSelector("[data-welcome]");
    await page.getByRole("button", { name: "Setup sample database" }).click();
    await treeItem(sampleName).dblclick();
    await page.locator(".tab", { hasText: `DbInfo [${sampleName}]` }).waitFor();
    await expect.poll(() => treeItem(sampleName).getAttribute("aria-expanded")).toBe("true");
    await treeItem("Tables (2)").click();
    await treeItem("cities").dblclick();
    await page.locator(".tab.is-active", { hasText: "cities - [Data]" }).waitFor();
    await activeView(".table-view .table-view__overlay").waitFor({ state: "detached" });
    const original = (await cell(0, 1).textContent()) ?? "";
    await cell(0, 1).dblclick();
    const editor = activeView(".table-view").locator(".dg-editor");
    await editor.fill("Restored edit");
    await editor.press("Enter");
    await expect(activeView(".table-view .table-row--edited").count()).resolves.toBe(1);

    // A second pane with a query whose text was never run or saved.
    await page.getByRole("menuitem", { name: "View", exact: true }).click();
    await page.getByRole("menuitem", { name: /^Split vertically/ }).click();
    await page.getByRole("menuitem", { name: "Query", exact: true }).click();
    await page.getByRole("menuitem", { name: /New query/ }).click();
    const content = activeView("[data-query-view] .cm-content");
    await content.click();
    await page.keyboard.insertText("select count(*) from cities\nwhere population > 1000");
    // The cursor goes after "count(*)".
    await page.keyboard.press("Control+Home");
    for (let i = 0; i < "select count(*)".length; i++) await page.keyboard.press("ArrowRight");

    await page.waitForTimeout(2000);
    await crash();
    expect(existsSync(join(dataDir, "workspace-state.json"))).toBe(true);

    await start();
    // Both panes come back; the query shows its text at once, waiting for its connection.
    await expect.poll(() => page.locator(".pane").count()).toBe(2);
    const query = activeView("[data-query-view]");
    await query.locator(".cm-content").waitFor();
    await expect(query.locator(".cm-line").allTextContents()).resolves.toEqual([
      "select count(*) from cities",
      "where population > 1000",
    ]);
    await expect(page.locator("[data-restore-notice]").first().textContent()).resolves.toContain(
      sampleName,
    );
    // Focus without a click keeps the restored cursor: typed text lands after "count(*)".
    await query.locator(".cm-content").focus();
    await page.keyboard.insertText(" as n");
    await expect(query.locator(".cm-line").first().textContent()).resolves.toBe(
      "select count(*) as n from cities",
    );
    await page.screenshot({ path: join(dataDir, "restored.png") });

    // One click connects; the table reads its page again and the edit is still pending.
    await page.getByRole("button", { name: "Connect to restore" }).first().click();
    await expect.poll(() => page.locator("[data-restore-notice]").count()).toBe(0);
    await page.locator(".tab", { hasText: "cities - [Data]" }).click();
    await activeView(".table-view .table-view__overlay").waitFor({ state: "detached" });
    await expect(cell(0, 1).textContent()).resolves.toBe("Restored edit");
    await expect(activeView(".table-view .table-row--edited").count()).resolves.toBe(1);
    await activeView(".table-view")
      .getByRole("button", { name: "Apply changes", exact: true })
      .click();
    await activeView(".table-view .table-view__overlay").waitFor({ state: "detached" });
    await expect(activeView(".table-view .table-row--edited").count()).resolves.toBe(0);
    await expect(cell(0, 1).textContent()).resolves.toBe("Restored edit");
    expect(original).not.toBe("Restored edit");
  });

  it("starts clean with a notice from a snapshot it cannot read, keeping the broken copy", async () => {
    await server?.stop();
    await page.close();
    writeFileSync(join(dataDir, "workspace-state.json"), '{"version": 1, "layout": [tru');
    await start();
    await page.waitForSelector("[data-welcome]");
    await page.getByText(/workspace-state\.json\.broken/).waitFor();
    expect(readFileSync(join(dataDir, "workspace-state.json.broken"), "utf8")).toBe(
      '{"version": 1, "layout": [tru',
    );
  });
});
