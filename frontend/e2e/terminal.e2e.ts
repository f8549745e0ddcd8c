import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { serverModeAvailable, setUpRig, sampleName } from "./talu_process";

// Terminal documents against the real back end in headless Chromium: a shell typed into and
// read from the rendered screen, its size following the pane, the shell ending with its tab,
// and the command-line client of the sample SQLite session.

const available = await serverModeAvailable();
if (!available) {
  console.warn("SKIPPED: this talu build has no WebSocket server yet; terminals were not tested");
}

let page: Page;
setUpRig({ run: available }, (rig) => ({ page } = rig));

/** The text on the screen of a terminal view, row by row. */
function screen(view: Locator): Promise<string> {
  return view
    .locator(".xterm-rows")
    .evaluate((rows) =>
      [...rows.children].map((r) => (r.textContent ?? "").replace(/\u00a0/g, " ")).join("\n"),
    );
}

async function typeInto(view: Locator, text: string): Promise<void> {
  await view.locator(".xterm-helper-textarea").focus();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

/** Waits for the screen to match and returns the first match's groups. */
async function waitForScreen(view: Locator, re: RegExp): Promise<RegExpMatchArray> {
  let match: RegExpMatchArray | null = null;
  await expect
    .poll(async () => (match = (await screen(view)).match(re)) !== null, { timeout: 15_000 })
    .toBe(true);
  return match!;
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe.skipIf(!available)("terminal", () => {
  it("runs a shell sized to its pane and ends it with its tab", async () => {
    await page.keyboard.press("Control+p");
    const input = page.getByPlaceholder("Search for commands, tables, fields");
    await input.fill("Open terminal test");
    await page.keyboard.press("Enter");
    await page.locator(".tab.is-active", { hasText: "Terminal" }).waitFor();
    const view = page.locator(".terminal-view");
    await view.locator(".xterm-rows").waitFor();

    await typeInto(view, "echo hi-$((40+2))");
    await waitForScreen(view, /^hi-42\s*$/m);

    // The shell's size is the one shown: as many rows as the screen has.
    const shownRows = await view.locator(".xterm-rows > div").count();
    await typeInto(view, "echo SIZE=$(stty size)=");
    const before = await waitForScreen(view, /^SIZE=(\d+) (\d+)=/m);
    expect(Number(before[1])).toBe(shownRows);
    expect(Number(before[2])).toBeGreaterThan(60);
    await page.screenshot({ path: "/tmp/talu-terminal.png" });

    // Splitting the pane halves its width; the shell follows.
    await page.getByRole("menuitem", { name: "View", exact: true }).click();
    await page.getByRole("menuitem", { name: /^Split vertically/ }).click();
    await expect
      .poll(async () => {
        await typeInto(view, "clear; echo NEW=$(stty size)=");
        const m = (await screen(view)).match(/^NEW=(\d+) (\d+)=/m);
        return m ? Number(m[2]) : Number(before[2]);
      })
      .toBeLessThan(Number(before[2]) * 0.7);
    await page.screenshot({ path: "/tmp/talu-terminal-split.png" });

    await typeInto(view, "echo PID=$$=");
    const pid = Number((await waitForScreen(view, /^PID=(\d+)=/m))[1]);
    expect(alive(pid)).toBe(true);
    await page.locator(".tab", { hasText: "Terminal" }).locator(".tab__close").click();
    await view.waitFor({ state: "detached" });
    await expect.poll(() => alive(pid), { timeout: 10_000 }).toBe(false);
  });

  it("opens the command-line client of the sample SQLite session", async () => {
    await page.getByRole("menuitem", { name: "View", exact: true }).click();
    await page.getByRole("menuitem", { name: /^Merge all/ }).click();
    await page.getByRole("button", { name: "Setup sample database" }).click();
    const item = page.getByRole("treeitem", { name: sampleName, exact: true });
    await item.waitFor();
    await item.dblclick();
    await page.locator(".tab", { hasText: `DbInfo [${sampleName}]` }).waitFor();
    await expect.poll(() => item.getAttribute("aria-expanded")).not.toBeNull();
    await item.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Open Command-Line Client", exact: true }).click();
    await page.locator(".tab.is-active", { hasText: "Terminal" }).waitFor();
    const view = page.locator(".terminal-view");
    await view.locator(".xterm-rows").waitFor();
    await typeInto(view, "select 'countries=' || count(*) from countries;");
    await waitForScreen(view, /^countries=\d+/m);
    await page.screenshot({ path: "/tmp/talu-terminal-sqlite.png" });
  });
});
