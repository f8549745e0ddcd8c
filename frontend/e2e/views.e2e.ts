import type { Locator, Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import type { TaluServer } from "./talu_process";
import { serverModeAvailable, setUpRig, sampleName } from "./talu_process";

// Using the views as a user does, against the real back end and the sample database in headless
// Chromium: editing cells, applying changes, sessions, the connection forms, tabs and two pages
// of one back end. The page's WebSocket goes through a relay that counts the client's messages
// and can hold back query results.

const available = await serverModeAvailable();
if (!available) {
  console.warn("SKIPPED: this talu build has no WebSocket server yet; the views were not tested");
}

const copyName = "Second sample";

let server: TaluServer;
let page: Page;

/** Types of the client messages sent so far. */
const sentTypes: string[] = [];
let holdResults = false;

setUpRig(
  {
    run: available,
    beforeLoad: (page) =>
      page.routeWebSocket(/\/ws$/, (ws) => {
        const upstream = ws.connectToServer();
        ws.onMessage((m) => {
          sentTypes.push(String((JSON.parse(String(m)) as { type?: unknown }).type));
          upstream.send(m);
        });
        upstream.onMessage((m) => {
          if (holdResults && String(m).includes('"SCQueryResult"')) return;
          ws.send(m);
        });
      }),
  },
  (rig) => ({ server, page } = rig),
);

beforeAll(async () => {
  if (!available) return;
  // Marks this page: a reload would lose the mark.
  await page.evaluate(() => ((window as unknown as { e2eMark: number }).e2eMark = 1));
});

const item = (name: string | RegExp) =>
  page.getByRole("treeitem", { name, exact: typeof name === "string" });
const tab = (caption: string) => page.locator(".tab", { hasText: caption });

async function treeMenu(name: string | RegExp, entry: string): Promise<void> {
  await item(name).click({ button: "right" });
  await page.locator(".context-menu").getByRole("menuitem", { name: entry, exact: true }).click();
}

async function acceptAlert(caption: string, text: string): Promise<void> {
  const alert = page.getByRole("dialog", { name: caption });
  await expect.poll(async () => (await alert.textContent()) ?? "").toContain(text);
  await alert.getByRole("button", { name: "OK" }).click();
  await alert.waitFor({ state: "detached" });
}

const stillSamePage = () =>
  page.evaluate(() => (window as unknown as { e2eMark?: number }).e2eMark === 1);

/** The table view of the active tab. */
const table = () => page.locator(".table-view").filter({ visible: true });
const cell = (row: number, col: number): Locator =>
  table().locator(`[role="gridcell"][data-row="${row}"][data-col="${col}"]`);
const editor = () => table().locator(".dg-editor");
const settled = () => table().locator(".table-view__overlay").waitFor({ state: "detached" });
const pendingRows = () =>
  table().locator(".table-row--new, .table-row--edited, .table-row--deleted").count();

async function openTable(name: string): Promise<void> {
  await item(name).dblclick();
  await page.locator(".tab.is-active", { hasText: `${name} - [Data]` }).waitFor();
  await settled();
}

/** The query view of the active tab. */
const queryView = () => page.locator(".pane__document:not([hidden]) [data-query-view]");

async function runSql(sql: string): Promise<void> {
  const content = queryView().locator(".cm-content");
  await content.waitFor();
  await content.click();
  await page.keyboard.press("Control+a");
  await page.keyboard.press("Delete");
  await page.keyboard.insertText(sql);
  await queryView().getByRole("button", { name: "Run", exact: true }).click();
}

async function totalRows(): Promise<number> {
  const text = (await table().locator(".table-view__rows").textContent()) ?? "";
  return Number(/of (\d+)/.exec(text)?.[1]);
}

describe.skipIf(!available)("the views in use", () => {
  it("opens the connection's branch on connecting and never opens a second session", async () => {
    await page.getByRole("button", { name: "Setup sample database" }).click();
    await item(sampleName).dblclick();
    await tab(`DbInfo [${sampleName}]`).waitFor();
    // The tables are what the user came for: no click needed to see them.
    await expect.poll(() => item(sampleName).getAttribute("aria-expanded")).toBe("true");
    await item("Tables (2)").waitFor();

    // Double-clicking the card of the connected connection brings its information forward.
    await tab("Welcome").click();
    await page.locator(".welcome-card", { hasText: sampleName }).dblclick();
    await page.locator(".tab.is-active", { hasText: `DbInfo [${sampleName}]` }).waitFor();
    await item(sampleName).dblclick();
    await page.waitForTimeout(300);
    expect(sentTypes.filter((t) => t === "CSOpenConnectionMsg")).toHaveLength(1);
    expect(await tab(`DbInfo [${sampleName}]`).count()).toBe(1);

    // The palette's sample setup reuses the connection instead of adding a second one.
    await page.keyboard.press("Control+p");
    await page
      .getByPlaceholder("Search for commands, tables, fields")
      .fill("Setup Sample Database");
    await page.keyboard.press("Enter");
    await page.waitForTimeout(800);
    expect(await item(sampleName).count()).toBe(1);
  });

  it("edits cells as grids do: Enter, Tab and leaving commit, typing and F2 start", async () => {
    await treeMenu(sampleName, "Query");
    await runSql(
      "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT, tag TEXT);" +
        "INSERT INTO notes VALUES (1, NULL, 'a'), (2, 'x', 'b');" +
        "CREATE TABLE loose(a TEXT, b TEXT); INSERT INTO loose VALUES ('p', 'q');",
    );
    await queryView().getByText("Executing query...").waitFor({ state: "detached" });
    await treeMenu(/^Tables \(\d+\)$/, "Refresh table list");
    await item("Tables (4)").click();
    await openTable("notes");
    await expect(cell(0, 1).textContent()).resolves.toBe("(null)");

    // Enter on a NULL and Enter again records nothing: the cell stays NULL.
    await cell(0, 1).click();
    await page.keyboard.press("Enter");
    await editor().waitFor();
    await page.keyboard.press("Enter");
    await editor().waitFor({ state: "detached" });
    expect(await pendingRows()).toBe(0);
    await expect(cell(0, 1).textContent()).resolves.toBe("(null)");

    // A click elsewhere keeps the typed value.
    await cell(1, 1).dblclick();
    await editor().fill("clicked away");
    await cell(0, 0).click();
    await expect(cell(1, 1).textContent()).resolves.toBe("clicked away");

    // Tab keeps it too and moves to the next cell; typing there starts editing with the key.
    await cell(1, 1).dblclick();
    await editor().fill("tabbed");
    await page.keyboard.press("Tab");
    await expect(cell(1, 1).textContent()).resolves.toBe("tabbed");
    await expect(cell(1, 2).getAttribute("aria-selected")).resolves.toBe("true");
    await page.keyboard.press("z");
    await expect(editor().inputValue()).resolves.toBe("z");
    await page.keyboard.press("Enter");
    await expect(cell(1, 2).textContent()).resolves.toBe("z");

    // F2 edits the focused cell (and does not open the settings); Escape alone cancels.
    await page.keyboard.press("F2");
    await expect(editor().inputValue()).resolves.toBe("z");
    await page.keyboard.press("Escape");
    expect(await tab("Settings").count()).toBe(0);
    expect(await pendingRows()).toBe(1);

    // The refresh key reads the page again after asking, without reloading the page.
    let question = "";
    page.once("dialog", (d) => {
      question = d.message();
      void d.dismiss();
    });
    await page.keyboard.press("Control+r");
    await expect.poll(() => question).toContain("not applied");
    expect(await pendingRows()).toBe(1);
    page.once("dialog", (d) => void d.accept());
    await page.keyboard.press("Control+r");
    await expect.poll(() => pendingRows()).toBe(0);
    await settled();
    await expect(cell(1, 1).textContent()).resolves.toBe("x");
    expect(await stillSamePage()).toBe(true);
  });

  it("asks before closing a table with pending edits, and opens a table once", async () => {
    await cell(1, 2).dblclick();
    await editor().fill("pending");
    await page.keyboard.press("Enter");
    let asked = "";
    page.once("dialog", (d) => {
      asked = d.message();
      void d.dismiss();
    });
    await tab("notes - [Data]").getByRole("button", { name: "Close" }).click();
    await expect.poll(() => asked).toContain("not applied");
    expect(await tab("notes - [Data]").count()).toBe(1);
    expect(await pendingRows()).toBe(1);

    await tab("Welcome").click();
    await item("notes").dblclick();
    await page.locator(".tab.is-active", { hasText: "notes - [Data]" }).waitFor();
    expect(await tab("notes - [Data]").count()).toBe(1);
    expect(await pendingRows()).toBe(1);
    page.once("dialog", (d) => void d.accept());
    await tab("notes - [Data]").getByRole("button", { name: "Close" }).click();
    await tab("notes - [Data]").waitFor({ state: "detached" });
  });

  it("offers no cell editing of a table without a primary key, and says why", async () => {
    await openTable("loose");
    await cell(0, 0).dblclick();
    await page.keyboard.press("Enter");
    expect(await editor().count()).toBe(0);
    await expect(table().locator(".table-view__note").textContent()).resolves.toContain(
      "no primary key",
    );
    // New rows are inserted without a key and stay editable.
    await table().getByRole("button", { name: "Add Record" }).click();
    await cell(0, 0).dblclick();
    await editor().fill("r");
    await page.keyboard.press("Enter");
    await expect(cell(0, 0).textContent()).resolves.toBe("r");
    await table().getByRole("button", { name: "Discard Changes" }).click();
  });

  it("applies a batch all or nothing, and says what it applied", async () => {
    await openTable("countries");
    const before = await totalRows();
    await table().getByRole("button", { name: "Add Record" }).click();
    await cell(0, 1).dblclick();
    await editor().fill("TL");
    await page.keyboard.press("Tab");
    await page.keyboard.type("Testland");
    await page.keyboard.press("Enter");
    // A NULL in a NOT NULL column of an existing row makes the batch fail.
    await cell(1, 2).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Set NULL" }).click();
    await table().getByRole("button", { name: "Apply changes", exact: true }).click();
    await acceptAlert("Error", "NOT NULL constraint failed");
    expect(await pendingRows()).toBe(2);

    await cell(1, 2).dblclick();
    await editor().fill("Mended");
    await page.keyboard.press("Enter");
    await table().getByRole("button", { name: "Apply changes", exact: true }).click();
    await page.locator(".notifications", { hasText: "1 inserted, 1 updated, 0 deleted" }).waitFor();
    await settled();
    // The row of the failed attempt was not kept: the retry wrote it once.
    expect(await totalRows()).toBe(before + 1);
  });

  it("starts a new query on the selected session", async () => {
    // A second connection to the same file, saved and connected from the New form.
    await tab("Welcome").click();
    await page.getByRole("button", { name: "Setup a new database connection" }).click();
    const form = page.locator("[data-connection-form=new]");
    await form.getByLabel("Database type").selectOption("sqlite");
    await form.getByLabel("Connection name").fill(copyName);
    await form
      .getByRole("textbox", { name: "Database file" })
      .fill(server.dataDir + "/sample.sqlite");
    await form.getByRole("button", { name: "Save and Connect" }).click();
    await tab(`DbInfo [${copyName}]`).waitFor();
    const sessionOf = () =>
      queryView().getByLabel("Session").locator("option:checked").textContent();
    await item(copyName).click();
    await page.keyboard.press("F4");
    await expect.poll(sessionOf).toBe(copyName);
    await item(sampleName).click();
    await page.keyboard.press("F4");
    await expect.poll(sessionOf).toBe(sampleName);
  });

  it("clears a running query when its session closes", async () => {
    await item(copyName).click();
    await page.keyboard.press("F4");
    holdResults = true;
    try {
      await runSql("select 1");
      const running = queryView().getByText("Executing query...");
      await running.waitFor();
      await treeMenu(copyName, "Disconnect");
      await expect.poll(() => item(copyName).getAttribute("aria-expanded")).toBeNull();
      await running.waitFor({ state: "detached" });
      // After a reconnect the old run does not come back.
      await item(copyName).dblclick();
      await expect.poll(() => item(copyName).getAttribute("aria-expanded")).toBe("true");
      await page.locator(".tab", { hasText: "New Query" }).last().click();
      await page.waitForTimeout(300);
      expect(await queryView().getByText("Executing query...").count()).toBe(0);
    } finally {
      holdResults = false;
    }
  });

  it("keeps every tab reachable when there are many", async () => {
    for (let i = 0; i < 12; i++) await page.keyboard.press("F4");
    const list = page.getByRole("button", { name: "All tabs" });
    await list.waitFor();
    const width = await page
      .locator(".tab")
      .first()
      .evaluate((el) => el.clientWidth);
    expect(width).toBeGreaterThanOrEqual(100);
    await list.click();
    await page.getByRole("menuitem", { name: "Welcome" }).click();
    await page.locator(".tab.is-active", { hasText: "Welcome" }).waitFor();
    await expect(page.locator(".tab.is-active").isVisible()).resolves.toBe(true);
  });

  it("saves a PostgreSQL connection without a password and asks before creating a SQLite file", async () => {
    await tab("Welcome").click();
    await page.getByRole("button", { name: "Setup a new database connection" }).click();
    let form = page.locator("[data-connection-form=new]");
    await form.getByLabel("Connection name").fill("trusted pg");
    await form.getByLabel("Host", { exact: true }).fill("127.0.0.1");
    await form.getByLabel("Port", { exact: true }).fill("1");
    await form.getByLabel("Username").fill("postgres");
    await form.getByRole("button", { name: "Save and Close" }).click();
    await form.waitFor({ state: "detached" });
    await item("trusted pg").waitFor();
    await acceptAlert("Error", "Connection error");

    await tab("Welcome").click();
    await page.getByRole("button", { name: "Setup a new database connection" }).click();
    form = page.locator("[data-connection-form=new]");
    await form.getByLabel("Database type").selectOption("sqlite");
    await form.getByLabel("Connection name").fill("no file");
    await form
      .getByRole("textbox", { name: "Database file" })
      .fill(server.dataDir + "/missing.sqlite");
    let asked = "";
    page.once("dialog", (d) => {
      asked = d.message();
      void d.dismiss();
    });
    await form.getByRole("button", { name: "Save and Connect" }).click();
    await expect.poll(() => asked).toBe("The file does not exist. Create a new database?");
    await page.waitForTimeout(300);
    expect(await item("no file").count()).toBe(0);
    expect(await form.count()).toBe(1);

    // The Edit form asks the same when its path is changed to a missing file.
    await form
      .getByRole("textbox", { name: "Database file" })
      .fill(server.dataDir + "/sample.sqlite");
    await form.getByRole("button", { name: "Save and Close" }).click();
    await form.waitFor({ state: "detached" });
    // The save connects after its reply; its information tab comes to the front when the
    // session opens. A connected connection is not edited, so it is disconnected first and the
    // Edit form is opened after that, not behind the tab.
    await tab("DbInfo [no file]").waitFor();
    await item("no file").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Disconnect", exact: true }).click();
    await expect
      .poll(async () => {
        await item("no file").click({ button: "right" });
        const edit = page.getByRole("menuitem", { name: "Edit connection", exact: true });
        if (await edit.count()) return true;
        await page.keyboard.press("Escape");
        return false;
      })
      .toBe(true);
    await page.getByRole("menuitem", { name: "Edit connection", exact: true }).click();
    const edit = page.locator("[data-connection-form=edit]");
    await edit
      .getByRole("textbox", { name: "Database file" })
      .fill(server.dataDir + "/gone.sqlite");
    asked = "";
    page.once("dialog", (d) => {
      asked = d.message();
      void d.dismiss();
    });
    await edit.getByRole("button", { name: "Save changes" }).click();
    await expect.poll(() => asked).toBe("The file does not exist. Create a new database?");
  });

  it("shows nothing on another page when this page's query finishes", async () => {
    const other = await page.context().newPage();
    await other.goto(server.url);
    await other.waitForSelector("[data-welcome]");
    await item(sampleName).click();
    await page.keyboard.press("F4");
    await runSql("select 42 as answer");
    await queryView().getByText("Executing query...").waitFor({ state: "detached" });
    await queryView().locator('[role="gridcell"]', { hasText: "42" }).waitFor();
    // The other page's table page reads do not disturb this one either.
    await other.waitForTimeout(500);
    expect(await other.getByRole("dialog").count()).toBe(0);
    expect(await page.getByRole("dialog").count()).toBe(0);
    await other.close();
  });

  it("offers no entry that does nothing in a browser, and has an icon", async () => {
    await page.getByRole("menuitem", { name: "Connection", exact: true }).click();
    await page.getByRole("menuitem", { name: /Open a file/ }).waitFor();
    expect(await page.getByRole("menuitem", { name: "Exit" }).count()).toBe(0);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+p");
    await page.getByPlaceholder("Search for commands, tables, fields").fill("Maximize Window");
    await page.waitForTimeout(200);
    expect(await page.locator(".palette [role=option], [role=listbox] [role=option]").count()).toBe(
      0,
    );
    await page.keyboard.press("Escape");
    expect(await page.getByRole("button", { name: "Developer tools" }).count()).toBe(0);
    const icon = await fetch(server.url + "favicon.svg");
    expect(icon.status).toBe(200);
    await page.screenshot({ path: "/tmp/faults-fe-views.png" });
  });
});
