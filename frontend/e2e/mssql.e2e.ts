import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { serverModeAvailable, setUpRig } from "./talu_process";

// An SQL Server connection made in the connection form, tested, opened and queried, against the
// TDS test server of tests/mssql (TALU_TEST_MSSQL_*; canned answers: this proves the client and
// the back end together, not SQL Server's semantics).

const env = process.env;
const mssql = env.TALU_TEST_MSSQL_PORT
  ? {
      host: `${env.TALU_TEST_MSSQL_HOST},${env.TALU_TEST_MSSQL_PORT}`,
      user: env.TALU_TEST_MSSQL_USER ?? "",
      password: env.TALU_TEST_MSSQL_PASSWORD ?? "",
      db: env.TALU_TEST_MSSQL_DB ?? "",
    }
  : null;
const available = (await serverModeAvailable()) && mssql !== null;
if (!available) console.warn("SKIPPED: no TDS test server (TALU_TEST_MSSQL_*)");

let page: Page;
// The back end trusts the test server's CA as it would the system's.
setUpRig(
  { run: available, env: { SSL_CERT_FILE: env.TALU_TEST_MSSQL_CA ?? "" } },
  (rig) => ({ page } = rig),
);

function view() {
  return page.locator(".pane__document:not([hidden]) [data-query-view]");
}

async function typeQuery(text: string): Promise<void> {
  const content = view().locator(".cm-content");
  await content.click();
  await page.keyboard.press("Control+a");
  await page.keyboard.press("Delete");
  await page.keyboard.insertText(text);
}

describe.skipIf(!available)("SQL Server connections", () => {
  it("creates, tests and opens a connection, and runs two SELECTs", async () => {
    await page.getByRole("button", { name: "Setup a new database connection" }).click();
    const form = page.locator("[data-connection-form=new]");
    await form.waitFor();
    await form.getByLabel("Connection name").fill("sql server e2e");
    await form.getByLabel("Database type").selectOption({ label: "MS SQL Server" });
    await form.getByLabel("Host", { exact: true }).fill(mssql!.host);
    await form.getByLabel("User", { exact: true }).fill(mssql!.user);
    await form.getByLabel("Password", { exact: true }).fill(mssql!.password);
    await form.getByLabel("Initial database").fill(mssql!.db);
    await form.getByRole("button", { name: "Test" }).click();
    const info = page.getByRole("dialog", { name: "Info" });
    await expect(info.textContent()).resolves.toContain("Connection successful");
    await info.getByRole("button", { name: "OK" }).click();
    await form.getByRole("button", { name: "Save and Connect" }).click();
    await form.waitFor({ state: "detached" });
    await page.locator(".tab", { hasText: "DbInfo [sql server e2e]" }).waitFor();

    const before = await page.locator("[data-query-view]").count();
    await page.getByRole("menuitem", { name: "Query", exact: true }).click();
    await page.getByRole("menuitem", { name: /New query/ }).click();
    await page.waitForFunction(
      (n) => document.querySelectorAll("[data-query-view]").length > n,
      before,
    );
    await typeQuery("SELECT 1 AS a; SELECT N'日本語' AS b");
    await view().getByRole("button", { name: "Run", exact: true }).click();
    await view().locator("[role=grid]").waitFor({ timeout: 20_000 });
    const sets = view().getByRole("combobox", { name: "Result set" });
    expect(await sets.locator("option").allTextContents()).toEqual(["Result 1", "Result 2"]);
    await sets.selectOption({ label: "Result 2" });
    await expect
      .poll(() => view().locator('[role=gridcell][data-col="0"]').allTextContents())
      .toEqual(["日本語"]);
  });
});
