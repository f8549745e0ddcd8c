import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  rmdirSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../scripts/chromium.mjs";
import { TaluServer, freePort, freshDataDir, serverModeAvailable } from "./talu_process";

// Nothing lost: the open tabs, an unsaved query text, an unsaved text document and a pending
// table edit come back after the back end and the page are killed, and a connection that was
// open reconnects on its own when the settings say so, against the real back end in headless
// Chromium.

const available = await serverModeAvailable();

const dataDir = freshDataDir();
// A text file outside the data directory, edited and never saved.
const notesPath = join(mkdtempSync(join(tmpdir(), "talu-e2e-notes-")), "notes.txt");
const notesOnDisk = "kept on disk\n";
writeFileSync(notesPath, notesOnDisk);

/** The shipped settings with the automatic reconnect of restored tabs on or off. */
function setReconnect(on: boolean): void {
  const shipped = join(dirname(fileURLToPath(import.meta.url)), "../../data/config.json");
  const path = existsSync(join(dataDir, "config.json")) ? join(dataDir, "config.json") : shipped;
  const config = JSON.parse(readFileSync(path, "utf8")) as { extra: Record<string, unknown> };
  config.extra.reconnectRestoredTabs = on;
  config.extra.restoreOpenTabs = true;
  writeFileSync(join(dataDir, "config.json"), JSON.stringify(config, null, 1));
}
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

/** Waits until the snapshot on disk holds a query cursor at `head` (saves are debounced). */
async function snapshotHasCursorAt(head: number): Promise<void> {
  const holds = () => {
    try {
      return readFileSync(join(dataDir, "workspace-state.json"), "utf8").includes(`"head":${head}`);
    } catch {
      return false;
    }
  };
  await expect.poll(holds, { timeout: 20_000 }).toBe(true);
}

/** SIGKILL for the back end, the page closed without a chance to say goodbye. */
async function crash(): Promise<void> {
  await server?.kill();
  await page.close({ runBeforeUnload: false });
}

beforeAll(async () => {
  if (!available) return;
  // The first start asks before connecting, so that "Connect to restore" is seen.
  setReconnect(false);
  await start();
});

afterAll(async () => {
  await server?.stop();
  await chromium?.close();
});

const sampleName = "Sample Database - World Cities";
const treeItem = (name: string): Locator => page.getByRole("treeitem", { name, exact: true });
const activeView = (selector: string) => page.locator(selector).filter({ visible: true });
const textTab = (modified: boolean) =>
  page.locator(".tab", { hasText: (modified ? "*" : "") + notesPath });
const notice = () => page.locator("[data-restore-notice]");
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
    await expect.poll(() => activeView(".table-view .table-row--edited").count()).toBe(1);

    // A text document beside the table, with a line typed and not saved.
    await page
      .getByRole("menubar")
      .getByRole("menuitem", { name: "Connection", exact: true })
      .click();
    await page.getByRole("menuitem", { name: /^Open a file \.\.\./ }).click();
    const picker = page.getByRole("dialog", { name: "File picker" });
    await picker.getByRole("textbox").fill(notesPath);
    await picker.getByRole("button", { name: "Select", exact: true }).click();
    await textTab(false).waitFor();
    await activeView("[data-text-editor] .cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.insertText("typed, not saved");
    await textTab(true).waitFor();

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

    await snapshotHasCursorAt("select count(*)".length);
    await page.waitForTimeout(2000);
    await crash();
    expect(existsSync(join(dataDir, "workspace-state.json"))).toBe(true);

    await start();
    // Both panes come back; the query shows its text at once, waiting for its connection.
    await expect.poll(() => page.locator(".pane").count()).toBe(2);
    const query = activeView("[data-query-view]");
    await query.locator(".cm-content").waitFor();
    await expect
      .poll(() => query.locator(".cm-line").allTextContents())
      .toEqual(["select count(*) from cities", "where population > 1000"]);
    await expect
      .poll(() => page.locator("[data-restore-notice]").first().textContent())
      .toContain(sampleName);
    // Focus without a click keeps the restored cursor: typed text lands after "count(*)".
    await query.locator(".cm-content").focus();
    await page.keyboard.insertText(" as n");
    await expect
      .poll(() => query.locator(".cm-line").first().textContent())
      .toBe("select count(*) as n from cities");
    await page.screenshot({ path: join(dataDir, "restored.png") });

    // One click connects; the table reads its page again and the edit is still pending.
    await page.getByRole("button", { name: "Connect to restore" }).first().click();
    await expect.poll(() => page.locator("[data-restore-notice]").count()).toBe(0);
    await page.locator(".tab", { hasText: "cities - [Data]" }).click();
    await activeView(".table-view .table-view__overlay").waitFor({ state: "detached" });
    await expect.poll(() => cell(0, 1).textContent()).toBe("Restored edit");
    await expect.poll(() => activeView(".table-view .table-row--edited").count()).toBe(1);
    await activeView(".table-view")
      .getByRole("button", { name: "Apply changes", exact: true })
      .click();
    await activeView(".table-view .table-view__overlay").waitFor({ state: "detached" });
    await expect.poll(() => activeView(".table-view .table-row--edited").count()).toBe(0);
    await expect.poll(() => cell(0, 1).textContent()).toBe("Restored edit");
    expect(original).not.toBe("Restored edit");

    // The text document is back with its unsaved line, marked modified; the file is unchanged.
    await textTab(true).click();
    await expect
      .poll(() => activeView("[data-text-editor] .cm-line").allTextContents())
      .toEqual(["kept on disk", "typed, not saved"]);
    expect(readFileSync(notesPath, "utf8")).toBe(notesOnDisk);
    // The query is the tab shown in its pane again, for the next test.
    await page.locator(".tab", { hasText: "New Query" }).click();
    await activeView("[data-query-view] .cm-content").waitFor();
  });

  it("reconnects a connection that was open on its own, and shows why when it cannot", async () => {
    // The connection is open from the test before; the snapshot says so.
    await page.waitForTimeout(2000);
    await crash();
    setReconnect(true);
    await start();
    const query = activeView("[data-query-view]");
    await expect
      .poll(() => query.locator(".cm-line").first().textContent())
      .toBe("select count(*) as n from cities");
    // No click: the query is on its session again and nothing waits.
    await expect
      .poll(
        () =>
          query.getByRole("combobox", { name: "Session" }).locator("option:checked").textContent(),
        { timeout: 20_000 },
      )
      .toBe(sampleName);
    await expect.poll(() => notice().count(), { timeout: 20_000 }).toBe(0);
    await textTab(true).waitFor();

    // The database cannot be opened at the next start: the documents say why and keep their
    // texts; once it can, one click brings them back.
    await page.waitForTimeout(2000);
    await crash();
    const database = join(dataDir, "sample.sqlite");
    // A folder where the database file was cannot be opened.
    renameSync(database, database + ".kept");
    mkdirSync(database);
    try {
      await start();
      const failure = notice().locator("[role=alert]").first();
      await expect
        .poll(() => failure.textContent(), { timeout: 20_000 })
        .toContain("Could not reconnect: " + sampleName);
      // The page is a new one: its query view is looked up again.
      await expect
        .poll(() => activeView("[data-query-view]").locator(".cm-line").allTextContents(), {
          timeout: 20_000,
        })
        .toEqual(["select count(*) as n from cities", "where population > 1000"]);
      await page.screenshot({ path: join(dataDir, "reconnect-failed.png") });
    } finally {
      rmdirSync(database);
      renameSync(database + ".kept", database);
    }
    await page.getByRole("button", { name: "Connect to restore" }).first().click();
    await expect.poll(() => notice().count(), { timeout: 20_000 }).toBe(0);
    await textTab(true).waitFor();
  }, 150_000);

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
