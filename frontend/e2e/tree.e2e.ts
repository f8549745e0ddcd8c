import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { serverModeAvailable, testPostgres, setUpRig, sampleName } from "./talu_process";

// The resource tree, the welcome view and the connection forms against the real back end in
// headless Chromium. The page's WebSocket goes through a relay that counts the client's messages
// and can hold back server information, so that the state before it arrives can be looked at.

const available = await serverModeAvailable();
if (!available) {
  console.warn("SKIPPED: this talu build has no WebSocket server yet; the tree was not tested");
}

const testPg = testPostgres();
const havePg = testPg !== null;
const pg = testPg ?? { host: "", port: "", user: "", password: "", db: "" };
if (available && !havePg) {
  console.warn("SKIPPED: TALU_TEST_PG_* are not set; the PostgreSQL connection was not tested");
}

let page: Page;

/** Types of the client messages sent so far. */
const sentTypes: string[] = [];
let holdServerInfo = false;
let held: string[] = [];
let releaseHeld: () => void = () => {};

setUpRig(
  {
    run: available,
    beforeLoad: (page) =>
      page.routeWebSocket(/\/ws$/, (ws) => {
        const upstream = ws.connectToServer();
        ws.onMessage((m) => {
          const text = String(m);
          sentTypes.push(String((JSON.parse(text) as { type?: unknown }).type));
          upstream.send(m);
        });
        upstream.onMessage((m) => {
          const text = String(m);
          if (holdServerInfo && text.includes('"SCServerInfoMsg"')) held.push(text);
          else ws.send(m);
        });
        releaseHeld = () => {
          holdServerInfo = false;
          for (const text of held) ws.send(text);
          held = [];
        };
      }),
  },
  (rig) => ({ page } = rig),
);

const item = (name: string | RegExp) =>
  page.getByRole("treeitem", { name, exact: typeof name === "string" });

async function treeMenu(name: string | RegExp, entry: string): Promise<void> {
  await item(name).click({ button: "right" });
  await page.getByRole("menuitem", { name: entry, exact: true }).click();
}

/** Waits until the node of a connection is a plain connection node again. */
async function disconnected(name: string): Promise<void> {
  await expect.poll(() => item(name).getAttribute("aria-expanded")).toBeNull();
}

async function acceptAlert(caption: string, text: string): Promise<void> {
  const alert = page.getByRole("dialog", { name: caption });
  await expect(alert.textContent()).resolves.toContain(text);
  await alert.getByRole("button", { name: "OK" }).click();
  await alert.waitFor({ state: "detached" });
}

describe.skipIf(!available)("the resource tree", () => {
  it("sets up the sample database from the welcome view", async () => {
    await page.getByText("No connections found").waitFor();
    await page.getByRole("button", { name: "Setup sample database" }).click();
    await page.locator(".welcome-card", { hasText: sampleName }).waitFor();
    await expect(
      page.locator(".welcome-card", { hasText: sampleName }).textContent(),
    ).resolves.toContain("Last connection: Never");
    await item(sampleName).waitFor();
  });

  it("connects from the tree: hourglass first, then the session with its tables", async () => {
    holdServerInfo = true;
    await item(sampleName).dblclick();
    await item(sampleName + " \u231B").waitFor();
    await page.locator(".tab", { hasText: `DbInfo [${sampleName}]` }).waitFor();
    releaseHeld();

    const session = item(sampleName);
    await session.waitFor();
    // Connecting opens the connection's branch: the tables are what the user came for.
    await expect.poll(() => session.getAttribute("aria-expanded")).toBe("true");
    await item("Tables (2)").click();
    await item("Views (0)").waitFor();
    await item("cities").waitFor();
    await item("countries").waitFor();
    await expect(
      page.locator(".welcome-card", { hasText: sampleName }).textContent(),
    ).resolves.toContain("Connected");
  });

  it("filters the tables in any letter case", async () => {
    const filter = page.getByPlaceholder("Filter (Ctrl+F)");
    await filter.fill("CIT");
    await item("countries").waitFor({ state: "detached" });
    await item("cities").waitFor();
    await expect(item("Tables (2)").count()).resolves.toBe(1);
    await filter.fill("");
    await item("countries").waitFor();
  });

  it("opens a table by double-click and by Enter", async () => {
    await item("cities").dblclick();
    await page.locator(".tab", { hasText: /^\s*cities - \[Data\]\s*$/ }).waitFor();
    await item("countries").click();
    await page.keyboard.press("Enter");
    await page.locator(".tab", { hasText: /^\s*countries - \[Data\]\s*$/ }).waitFor();
  });

  it("closes and opens branches with the keyboard, keeping their state", async () => {
    await item("Tables (2)").click();
    await item("cities").waitFor({ state: "detached" });
    await page.keyboard.press("ArrowRight");
    await item("cities").waitFor();
    await page.keyboard.press("ArrowDown");
    await expect(item("cities").getAttribute("aria-selected")).resolves.toBe("true");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowLeft");
    await item("cities").waitFor({ state: "detached" });
    await page.keyboard.press("ArrowRight");
    await item("cities").waitFor();
  });

  it("duplicates a connection and deletes it only when confirmed", async () => {
    // The empty area below the nodes offers a new group.
    const area = page.locator(".resource-tree__nodes");
    const box = (await area.boundingBox())!;
    await area.click({ button: "right", position: { x: box.width / 2, y: box.height - 4 } });
    await page.locator(".context-menu").getByRole("menuitem", { name: "Create new group" }).click();
    await item("New Group").waitFor();

    const copy = "Copy of " + sampleName;
    await treeMenu(/^Sample Database/, "Disconnect");
    await disconnected(sampleName);
    await treeMenu(sampleName, "Duplicate connection");
    await item(copy).waitFor();

    page.once("dialog", (d) => void d.dismiss());
    await treeMenu(copy, "Delete connection");
    page.once("dialog", (d) => {
      expect(d.message()).toBe("Are you sure you want to delete this connection?");
      void d.accept();
    });
    await treeMenu(copy, "Delete connection");
    await item(copy).waitFor({ state: "detached" });
    expect(sentTypes.filter((t) => t === "CSDeleteConnectionMsg")).toHaveLength(1);
    await item(sampleName).waitFor();
  });

  it.skipIf(!havePg)("creates, tests, connects and edits a PostgreSQL connection", async () => {
    await page.locator(".tab", { hasText: "Welcome" }).click();
    await page.getByRole("button", { name: "Setup a new database connection" }).click();
    const form = page.locator("[data-connection-form=new]");
    await form.waitFor();
    await form.getByLabel("Connection name").fill("pg e2e");
    await form.getByRole("radio", { name: "Emerald" }).click();
    await form.getByLabel("Host", { exact: true }).fill(pg.host);
    await form.getByLabel("Port", { exact: true }).fill(pg.port);
    await form.getByLabel("Username").fill(pg.user);
    await form.getByLabel("Initial database").fill(pg.db);

    // Without a user name nothing is saved and the field is marked (a password is not needed:
    // servers with trust or peer logins take none).
    await form.getByLabel("Username").fill("");
    await form.getByRole("button", { name: "Save and Connect" }).click();
    await expect(form.getByLabel("Username").getAttribute("aria-invalid")).resolves.toBe("true");
    await form.getByLabel("Username").fill(pg.user);
    const password = form.getByLabel("Password", { exact: true });

    await password.fill("wrong");
    await form.getByRole("button", { name: "Test" }).click();
    const error = page.getByRole("dialog", { name: "Error" });
    await error.getByRole("button", { name: "OK" }).click();

    await password.fill(pg.password);
    await form.getByRole("button", { name: "Test" }).click();
    await acceptAlert("Info", "Connection successful");

    await form.getByRole("button", { name: "Save and Connect" }).click();
    await form.waitFor({ state: "detached" });
    await page.locator(".tab", { hasText: "DbInfo [pg e2e]" }).waitFor();
    const session = item("pg e2e");
    await expect.poll(() => session.getAttribute("aria-expanded")).toBe("true");
    await item(/^Tables \(\d+\)$/).waitFor();

    await treeMenu("pg e2e", "Disconnect");
    await disconnected("pg e2e");
    await treeMenu("pg e2e", "Edit connection");
    const edit = page.locator("[data-connection-form=edit]");
    await expect(
      edit.getByRole("radio", { name: "Emerald" }).getAttribute("aria-checked"),
    ).resolves.toBe("true");
    await expect(edit.getByLabel("DSN").inputValue()).resolves.toBe(
      `postgres://${pg.user}:******@${pg.host}:5432/${pg.db}`,
    );
    await edit.getByLabel("Connection name").fill("pg edited");
    await edit.getByRole("button", { name: "Save changes" }).click();
    await item("pg edited").waitFor();
    // The port was not on the form and kept its stored value: connecting still works, and the
    // information document of the earlier session moves to the new one.
    await item("pg edited").dblclick();
    await expect.poll(() => item("pg edited").getAttribute("aria-expanded")).toBe("true");
    await page.locator(".tab.is-active", { hasText: "DbInfo [pg e2e]" }).waitFor();
  });
});
