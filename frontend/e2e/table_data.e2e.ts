import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { TaluServer } from "./talu_process";
import { serverModeAvailable, setUpRig, sampleName } from "./talu_process";

// The table data view against the real back end and the sample database, in headless Chromium.

const available = await serverModeAvailable();
if (!available) {
  console.warn(
    "SKIPPED: this talu build has no WebSocket server yet; the table view was not tested",
  );
}

let server: TaluServer;
let page: Page;
setUpRig({ run: available, load: false }, (rig) => ({ server, page } = rig));

const view = () => page.locator(".table-view").filter({ visible: true });
const rowsText = () => view().locator(".table-view__rows").textContent();
const cell = (row: number, col: number): Locator =>
  view().locator(`[role="gridcell"][data-row="${row}"][data-col="${col}"]`);
const header = (name: string): Locator =>
  view()
    .getByRole("columnheader")
    .filter({ has: page.locator(".table-header__name", { hasText: new RegExp(`^${name}$`) }) });

/** Waits until the page is shown (no "Loading..." or "Saving changes..." over the grid). */
async function settled(): Promise<void> {
  await view().locator(".table-view__overlay").waitFor({ state: "detached" });
}

async function pageButton(name: string): Promise<Locator> {
  const button = view().getByRole("button", { name, exact: true });
  await button.waitFor();
  return button;
}

const treeItem = (name: string): Locator => page.getByRole("treeitem", { name, exact: true });

/** Sets up the sample database, connects to it and opens "cities" from the resource tree. */
async function openCities(): Promise<void> {
  await page.goto(server.url);
  await page.waitForSelector("[data-welcome]");
  await page.getByRole("button", { name: "Setup sample database" }).click();
  await treeItem(sampleName).dblclick();
  await page.locator(".tab", { hasText: `DbInfo [${sampleName}]` }).waitFor();
  // Connecting opens the connection's branch.
  await expect.poll(() => treeItem(sampleName).getAttribute("aria-expanded")).toBe("true");
  await treeItem("Tables (2)").click();
  await treeItem("cities").dblclick();
  await page.locator(".tab.is-active", { hasText: "cities - [Data]" }).waitFor();
  await settled();
}

describe.skipIf(!available)("the table data view", () => {
  it("pages through cities, sorts by a header click, edits, previews and applies", async () => {
    await openCities();
    await expect(rowsText()).resolves.toBe("Rows 1..100 of 47868");
    // The key column carries its key symbol; the type name follows in small print.
    await expect(header("id").locator(".table-header__key").count()).resolves.toBe(1);
    await expect(header("population").locator(".table-header__type").textContent()).resolves.toBe(
      "INTEGER",
    );

    await (await pageButton("Next page")).click();
    await settled();
    await expect(rowsText()).resolves.toBe("Rows 101..200 of 47868");
    await (await pageButton("Last page")).click();
    await settled();
    await expect(rowsText()).resolves.toBe("Rows 47801..47868 of 47868");
    await expect((await pageButton("Next page")).isDisabled()).resolves.toBe(true);
    await expect((await pageButton("Last page")).isDisabled()).resolves.toBe(true);
    await (await pageButton("First page")).click();
    await settled();

    // A header click sorts ascending and keeps the page; a second click turns the order round.
    await header("name").click();
    await settled();
    await expect(header("name").getAttribute("aria-sort")).resolves.toBe("ascending");
    await header("id").click();
    await settled();
    await header("id").click();
    await settled();
    await expect(header("id").getAttribute("aria-sort")).resolves.toBe("descending");
    const topId = await cell(0, 0).textContent();
    expect(Number(topId)).toBeGreaterThan(47000);

    // Edit the name of the top row in place.
    const nameCol = Number(await header("name").getAttribute("aria-colindex")) - 1;
    const original = (await cell(0, nameCol).textContent()) ?? "";
    await cell(0, nameCol).dblclick();
    const editor = view().locator(".dg-editor");
    await editor.fill("Renamed by test");
    await editor.press("Enter");
    await expect(cell(0, nameCol).textContent()).resolves.toBe("Renamed by test");
    await expect(view().locator(".table-row--edited").count()).resolves.toBe(1);
    // While a change is pending, paging is not offered.
    await expect(view().getByRole("button", { name: "Next page" }).count()).resolves.toBe(0);

    // "Show SQL code" opens the UPDATE in a new text document.
    await view().getByRole("button", { name: "More apply options" }).click();
    await page.getByRole("menuitem", { name: "Show SQL code" }).click();
    await page.locator(".tab.is-active", { hasText: "untitled.sql" }).waitFor();
    const sql = page.locator(".text-file, .cm-content").filter({ visible: true });
    await expect(sql.textContent()).resolves.toContain(
      `UPDATE "cities" SET "name"='Renamed by test' WHERE "id"='${topId}';`,
    );
    await page.locator(".tab", { hasText: "cities - [Data]" }).click();

    await view().getByRole("button", { name: "Apply changes", exact: true }).click();
    await settled();
    await expect(view().getByRole("button", { name: "Apply changes" }).count()).resolves.toBe(0);
    await expect(cell(0, 0).textContent()).resolves.toBe(topId);
    await expect(cell(0, nameCol).textContent()).resolves.toBe("Renamed by test");

    // Read again from the back end: the saved value is what the table holds now.
    await (await pageButton("Refresh")).click();
    await settled();
    await expect(cell(0, nameCol).textContent()).resolves.toBe("Renamed by test");

    // An edit that is discarded leaves the stored value; a new row and a deletion go with it.
    await cell(0, nameCol).dblclick();
    await editor.fill(original);
    await editor.press("Enter");
    await view().getByRole("button", { name: "Add Record" }).click();
    await cell(3, 0).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete Row" }).click();
    await expect(view().locator(".table-row--new").count()).resolves.toBe(1);
    await expect(view().locator(".table-row--deleted").count()).resolves.toBe(1);
    await view().getByRole("button", { name: "Discard Changes" }).click();
    await expect(
      view().locator(".table-row--new, .table-row--deleted, .table-row--edited").count(),
    ).resolves.toBe(0);
    await expect(cell(0, nameCol).textContent()).resolves.toBe("Renamed by test");
  });

  it("filters the rows with a WHERE condition, shows a refusal in place, and changes the page size", async () => {
    const filter = view().getByRole("textbox", { name: "Filter rows" });
    const refusal = view().locator("[data-filter-error]");
    const popCol = Number(await header("population").getAttribute("aria-colindex")) - 1;
    const populations = async () =>
      (await view().locator(`[role="gridcell"][data-col="${popCol}"]`).allTextContents()).map(
        Number,
      );

    // Columns are sized to their header and values: narrow keys, wider names.
    const width = async (name: string) => (await header(name).boundingBox())?.width ?? 0;
    expect(await width("iso2")).toBeLessThan(100);
    expect(await width("name")).toBeGreaterThan(await width("iso2"));

    await filter.fill("population > 1000000");
    await filter.press("Enter");
    await settled();
    await expect(rowsText()).resolves.toBe("Rows 1..100 of 361");
    expect((await populations()).every((p) => p > 1000000)).toBe(true);
    await (await pageButton("Last page")).click();
    await settled();
    await expect(rowsText()).resolves.toBe("Rows 301..361 of 361");
    expect((await populations()).every((p) => p > 1000000)).toBe(true);
    await page.screenshot({ path: join(tmpdir(), "talu-table-filter.png") });

    // A larger page keeps the filter.
    await view().getByRole("combobox", { name: "Rows per page" }).selectOption("500");
    await settled();
    await expect(rowsText()).resolves.toBe("Rows 1..361 of 361");
    await expect(view().getByRole("button", { name: "Next page" }).isDisabled()).resolves.toBe(
      true,
    );

    // Refusals show beside the filter box, not in a dialog: the database's own and ours.
    const refusals: [string, string][] = [
      ["populaton > 1", "no such column: populaton"],
      ["1=1; delete from cities", 'The filter must be a single condition, without ";"'],
      ["1=1) or (1=1", "The filter closes a parenthesis it did not open"],
      ["1=1 --", "The filter cannot contain a comment"],
    ];
    for (const [text, reason] of refusals) {
      await filter.fill(text);
      await filter.press("Enter");
      await settled();
      await expect.poll(() => refusal.textContent()).toBe(reason);
      expect(await page.locator(".dui-dialog").count()).toBe(0);
    }
    await page.screenshot({ path: join(tmpdir(), "talu-table-filter-refused.png") });

    await view().getByRole("button", { name: "Clear filter" }).click();
    await settled();
    await expect(rowsText()).resolves.toBe("Rows 1..500 of 47868");
    expect(await refusal.count()).toBe(0);
    await view().getByRole("combobox", { name: "Rows per page" }).selectOption("100");
    await settled();
    await expect(rowsText()).resolves.toBe("Rows 1..100 of 47868");
  });
});
