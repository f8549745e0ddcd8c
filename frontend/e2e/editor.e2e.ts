import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { TaluServer } from "./talu_process";
import { connectSample, serverModeAvailable, setUpRig } from "./talu_process";

// Files as a user works with them, against the real back end in headless Chromium: the file
// picker over a home folder of our own, the favourites, the connection form's "..." button, and
// the text editor with saving.

const available = await serverModeAvailable();
if (!available) {
  console.warn("SKIPPED: this talu build has no WebSocket server yet; the editor was not tested");
}

// The back end's home folder is this test's own folder tree.
const home = mkdtempSync(join(tmpdir(), "talu-e2e-home-"));
mkdirSync(join(home, "projects", "deep"), { recursive: true });
mkdirSync(join(home, ".config"));
writeFileSync(join(home, "projects", "deep", "edit.txt"), "first line\n");
writeFileSync(join(home, "projects", "readme.md"), "# Readme\n");
writeFileSync(join(home, "projects", "data.sqlite"), "");
writeFileSync(join(home, ".hidden"), "x");

let server: TaluServer;
let page: Page;
// The favourites saves the page sends, seen on its socket wherever the page keeps it.
let favoriteSaves = 0;

setUpRig(
  {
    run: available,
    env: { HOME: home },
    beforeLoad: (p) => {
      p.on("websocket", (ws) =>
        ws.on("framesent", ({ payload }) => {
          if (String(payload).includes('"CSModifyWorkspaceConfigMsg"')) favoriteSaves++;
        }),
      );
    },
  },
  (rig) => ({ server, page } = rig),
);

const picker = () => page.getByRole("dialog", { name: "File picker" });
const row = (name: string) => picker().locator(`.file-picker__rows [data-name="${name}"]`);
const rowNames = () =>
  picker()
    .locator(".file-picker__rows [data-name]")
    .evaluateAll((rows) => rows.map((r) => r.getAttribute("data-name")));
const part = (label: string) => picker().locator(".file-picker__part", { hasText: label });

async function menu(top: string, entry: string): Promise<void> {
  await page.getByRole("menubar").getByRole("menuitem", { name: top, exact: true }).click();
  // An entry's name may end with its key.
  await page
    .getByRole("menuitem", { name: new RegExp("^" + entry.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")) })
    .click();
}

const textEditor = () => page.locator(".pane__document:not([hidden]) [data-text-editor]");
const activeCaption = async () =>
  ((await page.locator(".tab.is-active .tab__caption").first().textContent()) ?? "").trim();

async function openFolder(name: string): Promise<void> {
  await row(name).click();
  await expect.poll(rowNames).toContain("..");
}

describe.skipIf(!available)("files and pickers", () => {
  it("opens a file through the picker: path parts, Up and a double-click", async () => {
    await menu("Connection", "Open a file ...");
    await picker().waitFor();
    // The home folder, hidden entries included, folders first.
    await expect.poll(rowNames).toEqual(["..", ".config", "projects", ".hidden"]);
    await openFolder("projects");
    await expect.poll(rowNames).toEqual(["..", "deep", "data.sqlite", "readme.md"]);
    await openFolder("deep");
    await expect.poll(rowNames).toEqual(["..", "edit.txt"]);
    expect(await row("edit.txt").textContent()).toContain("11 bytes");
    await part("projects").click();
    await expect.poll(rowNames).toContain("readme.md");
    await picker().getByRole("button", { name: "Up", exact: true }).click();
    await expect.poll(rowNames).toContain("projects");
    const select = picker().getByRole("button", { name: "Select", exact: true });
    expect(await select.isDisabled()).toBe(true);
    await openFolder("projects");
    await openFolder("deep");
    await page.screenshot({ path: join(tmpdir(), "talu-file-picker.png") });
    await row("edit.txt").click();
    expect(await picker().getByRole("textbox").inputValue()).toBe("edit.txt");
    await row("edit.txt").dblclick();
    await picker().waitFor({ state: "detached" });
    const path = join(home, "projects", "deep", "edit.txt");
    await page.locator(".tab.is-active", { hasText: path }).waitFor();
  });

  it("toggles a favourite twice: workspace.json is as it was, after two saves", async () => {
    const workspaceFile = join(server.dataDir, "workspace.json");
    const readWorkspace = () => {
      try {
        return readFileSync(workspaceFile, "utf8");
      } catch {
        return "";
      }
    };
    const before = readWorkspace();
    favoriteSaves = 0;
    await menu("Connection", "Open a file ...");
    await picker().waitFor();
    await expect.poll(rowNames).toContain("projects");
    const heart = picker().locator(".file-picker__heart");
    await heart.click();
    await picker().locator(".file-picker__favorites", { hasText: "talu-e2e-home" }).waitFor();
    await expect.poll(readWorkspace).toContain(home);
    await heart.click();
    await expect.poll(() => favoriteSaves).toBe(2);
    await expect.poll(readWorkspace).not.toContain(home);
    // The list is empty again; a file that held no list at all held none before either.
    const after = JSON.parse(readWorkspace()) as Record<string, unknown>;
    expect(after).toEqual({ ...(before ? JSON.parse(before) : after), favoriteFolders: [] });
    await picker().getByRole("button", { name: "Cancel", exact: true }).click();
    await picker().waitFor({ state: "detached" });
  });

  it("fills the SQLite database file through the picker", async () => {
    await menu("Connection", "Create new connection ...");
    const form = page.locator("[data-connection-form=new]");
    await form.getByLabel("Database type").selectOption("sqlite");
    await form.getByRole("button", { name: "Choose Database file" }).click();
    await picker().waitFor();
    await openFolder("projects");
    await row("data.sqlite").click();
    await picker().getByRole("button", { name: "Select", exact: true }).click();
    await picker().waitFor({ state: "detached" });
    expect(await form.getByRole("textbox", { name: "Database file" }).inputValue()).toBe(
      join(home, "projects", "data.sqlite"),
    );
  });

  it("edits the opened file and saves it with Ctrl+S", async () => {
    const path = join(home, "projects", "deep", "edit.txt");
    await menu("Connection", "Open a file ...");
    await picker().waitFor();
    await openFolder("projects");
    await openFolder("deep");
    await row("edit.txt").click();
    await picker().getByRole("button", { name: "Select", exact: true }).click();
    // The same file again: its open document comes forward, no second tab.
    await page.locator(".tab.is-active", { hasText: path }).waitFor();
    expect(await page.locator(".tab", { hasText: path }).count()).toBe(1);
    const content = textEditor().locator(".cm-content");
    await content.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("second line");
    await page.locator(".tab.is-active", { hasText: "*" + path }).waitFor();
    // Typed back: the text is as saved and the "*" goes.
    for (let i = 0; i < "second line".length; i++) await page.keyboard.press("Backspace");
    await expect.poll(activeCaption).toBe(path);
    // Enter accepts the word completion when its list is open, and whether it is open by then
    // depends on the machine's speed: Escape closes it (or any query still pending) first.
    await page.keyboard.type("second line");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Enter");
    await expect.poll(activeCaption).toBe("*" + path);
    await page.screenshot({ path: join(tmpdir(), "talu-text-editor.png") });
    await page.keyboard.press("Control+s");
    await expect.poll(activeCaption).toBe(path);
    expect(readFileSync(path, "utf8")).toBe("first line\nsecond line\n");
  });

  it("asks for a path with the picker when a never-saved document is saved", async () => {
    await page.keyboard.press("Control+p");
    await page.getByPlaceholder("Search for commands, tables, fields").fill("New document");
    await page.keyboard.press("Enter");
    await expect.poll(activeCaption).toBe("Untitled.txt");
    await textEditor().locator(".cm-content").click();
    await page.keyboard.type("draft");
    await page.keyboard.press("Control+s");
    await picker().waitFor();
    const name = picker().getByRole("textbox");
    expect(await name.inputValue()).toBe("Untitled.txt");
    await name.fill("draft.txt");
    await picker().getByRole("button", { name: "Select", exact: true }).click();
    await expect.poll(activeCaption).toBe(join(home, "draft.txt"));
    expect(readFileSync(join(home, "draft.txt"), "utf8")).toBe("draft");
  });

  it("shows the Error box for a path that cannot be read", async () => {
    await menu("Connection", "Open a file ...");
    await picker().waitFor();
    await picker().getByRole("textbox").fill("/no/such/folder/file.txt");
    await picker().getByRole("button", { name: "Select", exact: true }).click();
    const box = page.locator(".pane__document:not([hidden]) [role=alert]");
    await box.waitFor();
    expect(await box.locator("h2").textContent()).toBe("Error");
    expect(await box.textContent()).toContain("/no/such/folder/file.txt");
  });

  it("pastes with Ctrl+V into a form field and into the SQL editor, splitting no pane", async () => {
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], {
      origin: server.url.replace(/\/$/, ""),
    });
    await page.evaluate(() => navigator.clipboard.writeText("pasted text"));
    const panes = () => page.locator(".pane").count();
    const before = await panes();

    await menu("Connection", "Create new connection ...");
    const form = page.locator("[data-connection-form=new]").filter({ visible: true });
    const name = form.getByLabel("Connection name");
    await name.click();
    await page.keyboard.press("Control+v");
    await expect.poll(() => name.inputValue()).toBe("pasted text");

    await page.locator(".tab", { hasText: "Welcome" }).click();
    await connectSample(page);
    await page.getByRole("menuitem", { name: "Query", exact: true }).click();
    await page.getByRole("menuitem", { name: /New query/ }).click();
    const sql = page.locator(".pane__document:not([hidden]) [data-query-view] .cm-content");
    await sql.waitFor();
    await sql.click();
    await page.keyboard.press("Control+v");
    await expect.poll(() => sql.textContent()).toBe("pasted text");
    expect(await panes()).toBe(before);
  });
});
