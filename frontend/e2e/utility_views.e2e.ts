import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { TaluServer } from "./talu_process";
import {
  freePort,
  sampleName,
  savePostgresConnection,
  serverModeAvailable,
  setUpRig,
  testPostgres,
} from "./talu_process";

// The settings, database information, export, table schema, help and feedback views as a user
// drives them, against the real back end in headless Chromium. Feedback goes to a port where
// nothing listens: the back end's system settings name it as the update server.

const available = await serverModeAvailable();
if (!available) console.warn("SKIPPED: this talu build has no WebSocket server yet");
const pg = testPostgres();

const shots = process.env.TALU_SCREENSHOTS ?? "";

let server: TaluServer;
let page: Page;
let outDir: string;
/** Client message texts of the types the tests look at. */
const sent: Record<string, unknown>[] = [];

setUpRig(
  {
    run: available,
    prepare: async (dataDir) => {
      const deadPort = await freePort();
      writeFileSync(
        join(dataDir, "system.json"),
        JSON.stringify({ version: 2, update_url: `http://127.0.0.1:${deadPort}/latest` }),
      );
    },
    beforeLoad: (page) =>
      page.routeWebSocket(/\/ws$/, (ws) => {
        const upstream = ws.connectToServer();
        ws.onMessage((m) => {
          const msg = JSON.parse(String(m)) as Record<string, unknown>;
          if (msg.type === "CSSaveUserConfigMsg") sent.push(msg);
          upstream.send(m);
        });
        upstream.onMessage((m) => ws.send(m));
      }),
  },
  (rig) => ({ server, page } = rig),
);

beforeAll(() => {
  if (available) outDir = mkdtempSync(join(tmpdir(), "talu-export-e2e-"));
});

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

const config = () =>
  JSON.parse(readFileSync(join(server.dataDir, "config.json"), "utf8")) as Record<string, unknown>;
const extra = () => config().extra as Record<string, unknown>;
const active = () => page.locator(".pane__document:not([hidden])");
const tab = (caption: string) => page.locator(".tab", { hasText: caption });
const item = (name: string) => page.getByRole("treeitem", { name, exact: true });

async function shot(name: string): Promise<void> {
  if (shots) await page.screenshot({ path: join(shots, name + ".png") });
}

async function treeMenu(name: string, entry: string): Promise<void> {
  await item(name).click({ button: "right" });
  await page.locator(".context-menu").getByRole("menuitem", { name: entry, exact: true }).click();
}

async function acceptAlert(text: string): Promise<string> {
  const alert = page.getByRole("dialog");
  await expect.poll(async () => (await alert.textContent()) ?? "").toContain(text);
  const all = (await alert.textContent()) ?? "";
  await alert.getByRole("button", { name: "OK" }).click();
  await alert.waitFor({ state: "detached" });
  return all;
}

describe.skipIf(!available)("the utility views", () => {
  it("saves every settings control at once, and resets to the shipped defaults", async () => {
    await page.keyboard.press("F2");
    const view = page.locator("[data-settings]");
    await view.waitFor();
    const toggle = async (label: string) =>
      view.getByRole("switch").and(view.locator(`xpath=//label[contains(., "${label}")]//button`));
    const cases: [string, () => unknown][] = [
      ["Show welcome screen on startup", () => extra().showWelcomeScreen],
      ["Restore open tabs at start", () => extra().restoreOpenTabs],
      ["Reconnect restored tabs that were connected", () => extra().reconnectRestoredTabs],
      ["Use Vim mode on editors", () => config().enableVimMode],
      ["Show line numbers in editors", () => config().showLineNumbers],
      ["Close panes after the last tab is closed", () => extra().destroyPaneAfterLastTab],
      ["Alternating row colors in tables", () => extra().alternatingRowColors],
      [
        "Only show tab accent colors when there are multiple connections",
        () => extra().showTabAccentsOnMultipleConnections,
      ],
    ];
    for (const [label, read] of cases) {
      const sw = await toggle(label);
      const before = (await sw.getAttribute("aria-checked")) === "true";
      await sw.click();
      await expect.poll(() => read(), { message: label }).toBe(!before);
      expect(await sw.getAttribute("aria-checked")).toBe(String(!before));
    }
    // The page follows the alternating-rows switch through the table view; the theme at once.
    await view.getByRole("combobox", { name: "Mode" }).selectOption("dark");
    await expect.poll(() => config().theme).toBe("dark");
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    await page.emulateMedia({ colorScheme: "light" });
    await view.getByRole("combobox", { name: "Mode" }).selectOption("system");
    await expect.poll(() => config().theme).toBe("system");
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    await page.emulateMedia({ colorScheme: "dark" });
    await expect
      .poll(() => page.evaluate(() => document.documentElement.dataset.theme))
      .toBe("dark");
    await shot("settings");

    // The row limit is saved with the whole configuration.
    const rows = view.getByRole("textbox", { name: "Maximum rows in a query result" });
    await rows.fill("2500");
    await expect
      .poll(() => sent.at(-1)?.userConfig as Record<string, unknown> | undefined)
      .toMatchObject({ maxResultRows: 2500 });
    // Switches that change nothing show their state and cannot be used; a browser page has no
    // native menus to offer.
    expect(
      await (await toggle("Check for updates automatically")).getAttribute("aria-checked"),
    ).toBe("true");
    expect(await (await toggle("Send anonymous usage data")).isDisabled()).toBe(true);
    expect(await view.getByText("Use native menus").count()).toBe(0);

    // The export directory is chosen, then everything goes back to the defaults after asking.
    await view.getByRole("button", { name: "Choose default export directory" }).click();
    const picker = page.getByRole("dialog", { name: "Default export directory" });
    await picker.getByRole("textbox", { name: "Folder path" }).fill(outDir);
    await picker.getByRole("button", { name: "Pick", exact: true }).click();
    await picker.waitFor({ state: "detached" });
    await expect.poll(() => config().defaultExportDirectory).toBe(outDir);
    page.once("dialog", (d) => void d.accept());
    await view.getByRole("button", { name: "Reset settings to defaults" }).click();
    await expect.poll(() => config().theme).toBe("light");
    expect(config().defaultExportDirectory).toBe("");
    expect(extra().restoreOpenTabs).toBe(true);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    await page.emulateMedia({ colorScheme: "light" });

    // The key bindings open as a text document.
    await view.getByRole("button", { name: "Edit key bindings" }).click();
    await tab("keymap.json5").waitFor();
  });

  it("shows the database information of the sample on connecting", async () => {
    await tab("Welcome").click();
    await page.getByRole("button", { name: "Setup sample database" }).click();
    await page.locator(".welcome-card", { hasText: sampleName }).dblclick();
    await tab(`DbInfo [${sampleName}]`).waitFor();
    const info = active().locator("[data-db-info]");
    await info.getByText("Database Type: sqlite").waitFor();
    const grid = info.getByRole("grid", { name: "Database Structure" });
    await grid.getByText("cities", { exact: true }).waitFor();
    const names = await grid.locator("[role=row] > :first-child").allTextContents();
    expect(names.slice(1).sort()).toEqual(["cities", "countries"]);
    expect(await info.textContent()).not.toMatch(/undefined|object Object/);
    await shot("dbinfo");
    // A double-click opens the table.
    await grid.getByText("countries", { exact: true }).dblclick();
    await tab("countries - [Data]").waitFor();
  });

  it("exports cities from the table view, and reports an export into a missing folder", async () => {
    const tables = item("Tables (2)");
    if ((await tables.getAttribute("aria-expanded")) !== "true") await tables.click();
    await item("cities").dblclick();
    await page.locator(".tab.is-active", { hasText: "cities - [Data]" }).waitFor();
    await active().getByRole("button", { name: "Export..." }).click();
    const view = () => active().locator("[data-export]");
    await view().waitFor();
    const path = view().getByRole("textbox", { name: "Output File" });
    expect(await path.inputValue()).toMatch(/cities_\d{4}-\d\d-\d\d_\d{6}\.csv$/);
    const target = join(outDir, "cities.csv");
    await path.fill(target);
    await shot("export-form");
    await view().getByRole("button", { name: "Export" }).click();
    await view().getByText("Table Export Result").waitFor();
    const rowsCell = view().locator("tr", { hasText: "Rows" }).locator("td");
    expect(await rowsCell.textContent()).toBe("47868");
    await shot("export-result");
    const text = readFileSync(target, "utf8");
    expect(text.split("\n").length - 1).toBe(47869);

    // An existing file is not replaced without asking; a missing folder fails visibly.
    await treeMenu("cities", "Export Data");
    await view().waitFor();
    let question = "";
    page.once("dialog", (d) => {
      question = d.message();
      void d.dismiss();
    });
    await view().getByRole("textbox", { name: "Output File" }).fill(target);
    await view().getByRole("button", { name: "Export" }).click();
    await expect.poll(() => question).toContain("already exists");
    await view()
      .getByRole("textbox", { name: "Output File" })
      .fill(join(outDir, "no", "x.csv"));
    await view().getByRole("button", { name: "Export" }).click();
    await view()
      .getByText(/^Export failed: /)
      .waitFor();
    expect(existsSync(join(outDir, "no"))).toBe(false);
    await shot("export-failed");
    // An empty path is refused before anything is sent.
    await view().getByRole("textbox", { name: "Output File" }).fill("");
    await view().getByRole("button", { name: "Export" }).click();
    await acceptAlert("Please select output file");
  });

  it("opens the help index with F1, and a link opens another page", async () => {
    await page.locator(".tab.is-active").click();
    await page.keyboard.press("F1");
    const help = () => active().locator("[data-help]");
    await help().getByRole("heading", { name: "Talu help", level: 1 }).waitFor();
    await shot("help-index");
    await help().getByRole("link", { name: "Exporting tables" }).click();
    await help().getByRole("heading", { name: "Exporting tables", level: 1 }).waitFor();
    expect(await help().getAttribute("data-help")).toBe("help://help/compiled/export.chf");
    await shot("help-page");
  });

  it("keeps the feedback and its text when the endpoint cannot be reached", async () => {
    await page.getByRole("menuitem", { name: "Help", exact: true }).click();
    await page.getByRole("menuitem", { name: "Send feedback" }).click();
    const view = active().locator("[data-feedback]");
    await view.waitFor();
    await view.getByRole("combobox", { name: "Feedback type" }).selectOption("new_feature");
    await view.getByRole("textbox", { name: "Message" }).fill("Please add charts");
    await shot("feedback");
    await view.getByRole("button", { name: "Send" }).click();
    const error = await acceptAlert("could not be sent");
    expect(error).toMatch(/could not be sent: .+/);
    expect(await view.getByRole("textbox", { name: "Message" }).inputValue()).toBe(
      "Please add charts",
    );
    expect(await view.getByRole("combobox", { name: "Feedback type" }).inputValue()).toBe(
      "new_feature",
    );
    await shot("feedback-failed");
  });
});

describe.skipIf(!available || !pg)("the utility views on PostgreSQL", () => {
  it("shows connections and size, and previews a removed column as ALTER TABLE", async () => {
    const table = "talu_schema_view_e2e";
    const saved = await savePostgresConnection(page, pg!, "Test PostgreSQL");
    expect(saved.success).toBe(true);
    await page.reload();
    await item("Test PostgreSQL").dblclick();
    await tab("DbInfo [Test PostgreSQL]").waitFor();
    const info = active().locator("[data-db-info]");
    await info.getByText(/^Connections: \d+ \/ \d+$/).waitFor();
    await info.getByText(/^Database Size: \d/).waitFor();
    await shot("dbinfo-postgres");

    // A table of our own, made through a query document.
    await info.getByRole("button", { name: "New Query" }).click();
    const content = active().locator(".cm-content");
    await content.click();
    await page.keyboard.insertText(
      `drop table if exists ${table}; create table ${table}(id int primary key, name text, note text)`,
    );
    await active().getByRole("button", { name: "Run", exact: true }).click();
    await active().getByText("Executing query...").waitFor({ state: "detached" });
    await treeMenu("Test PostgreSQL", "Database Info");
    await page
      .getByRole("treeitem", { name: /^Tables/ })
      .first()
      .click({ button: "right" });
    await page
      .locator(".context-menu")
      .getByRole("menuitem", { name: "Refresh table list" })
      .click();
    const tablesNode = item("Tables (1)");
    await tablesNode.waitFor();
    if ((await tablesNode.getAttribute("aria-expanded")) !== "true") await tablesNode.click();
    const node = page.getByRole("treeitem", { name: new RegExp(`${table}$`) });
    await node.waitFor();
    const tableName = ((await node.textContent()) ?? "").trim();
    await treeMenu(tableName, "View Schema");
    const schema = active().locator("[data-table-schema]");
    await schema.waitFor();
    await schema.getByRole("button", { name: "Remove column note" }).click();
    expect(await schema.locator("tbody tr").count()).toBe(2);
    await schema.getByRole("button", { name: "Preview SQL" }).click();
    const box = page.locator("[data-text-box]");
    await expect.poll(async () => (await box.textContent()) ?? "").toMatch(/ALTER TABLE/i);
    expect(await box.textContent()).toMatch(/DROP COLUMN "?note"?/i);
    await shot("schema-preview");
    await page.getByRole("dialog").getByRole("button", { name: "OK" }).click();
  });
});
