import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { serverModeAvailable, setUpRig, connectSample, sampleName } from "./talu_process";

// The schema designer on the sample SQLite database in headless Chromium: opened from the
// session's menu, boxes with columns at their laid-out places, panning, the minimap, and the
// Delete key left to a query editor in another tab.

const available = await serverModeAvailable();

let page: Page;
setUpRig({ run: available }, (rig) => ({ page } = rig));

const item = (name: string) => page.getByRole("treeitem", { name, exact: true });

function designer() {
  return page.locator(".pane__document:not([hidden]) [data-schema-designer]");
}

function scroller() {
  return designer().locator(".schema-designer__scroller");
}

async function scrollPos(): Promise<{ left: number; top: number }> {
  return scroller().evaluate((el) => ({ left: el.scrollLeft, top: el.scrollTop }));
}

async function openDesigner(): Promise<void> {
  await item(sampleName).click({ button: "right" });
  await page.getByRole("menuitem", { name: "View Database Schema Graph", exact: true }).click();
  await designer().locator('[data-table="cities"]').waitFor();
}

describe.skipIf(!available)("the schema designer", () => {
  it("shows the sample's tables with their columns at their laid-out places", async () => {
    await connectSample(page);
    await openDesigner();
    await expect(page.getByRole("tab", { name: "Db Schema" }).count()).resolves.toBe(1);

    const cities = designer().locator('[data-table="cities"]');
    const countries = designer().locator('[data-table="countries"]');
    // cities (8 columns) is the taller box: the first column; countries starts the next.
    const place = (box: typeof cities) =>
      box.evaluate((el) => [(el as HTMLElement).style.left, (el as HTMLElement).style.top]);
    await expect.poll(() => place(cities)).toEqual(["40px", "40px"]);
    expect(await place(countries)).toEqual(["440px", "40px"]);
    expect(
      await cities.locator("[data-field]").evaluateAll((els) => els.map((e) => e.textContent)),
    ).toEqual([
      "idINTEGER",
      "country_idINTEGER",
      "nameTEXT",
      "latINTEGER",
      "lngINTEGER",
      "iso2TEXT",
      "iso3TEXT",
      "populationINTEGER",
    ]);
    expect(await countries.locator("[data-field]").count()).toBe(3);
    // The foreign key of cities.country_id draws one line to countries.
    expect(await designer().locator(".schema-designer__links path").count()).toBe(1);
    await page.screenshot({ path: "/tmp/designer-e2e-open.png" });
  });

  it("pans when the canvas is dragged and scrolls where the minimap is clicked", async () => {
    const box = (await scroller().boundingBox())!;
    const x = box.x + box.width - 300;
    const y = box.y + box.height - 300;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 120, y - 80, { steps: 4 });
    await page.mouse.up();
    await expect.poll(scrollPos).toEqual({ left: 120, top: 80 });

    // Shift-dragging draws a rectangle instead and does not scroll.
    await page.keyboard.down("Shift");
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 100, y - 50, { steps: 3 });
    expect(await designer().locator(".schema-designer__selection").count()).toBe(1);
    await page.mouse.up();
    await page.keyboard.up("Shift");
    expect(await designer().locator(".schema-designer__selection").count()).toBe(0);
    expect(await scrollPos()).toEqual({ left: 120, top: 80 });

    // A click in the minimap's bottom-right part scrolls towards the canvas's end.
    const map = designer().locator("[data-minimap]");
    const m = (await map.boundingBox())!;
    await page.mouse.click(m.x + m.width - 2, m.y + m.height - 2);
    await expect
      .poll(async () => {
        const p = await scrollPos();
        return p.left > 120 && p.top > 80;
      })
      .toBe(true);
    await page.screenshot({ path: "/tmp/designer-e2e-minimap.png" });
  });

  it("leaves the Delete key to a query editor in another tab", async () => {
    await page.getByRole("menuitem", { name: "Query", exact: true }).click();
    await page.getByRole("menuitem", { name: /New query/ }).click();
    const editor = page.locator(".pane__document:not([hidden]) [data-query-view] .cm-content");
    await editor.waitFor();
    await editor.click();
    await page.keyboard.insertText("select 12");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Delete");
    const text = await page
      .locator(".pane__document:not([hidden]) [data-query-view] .cm-line")
      .allTextContents();
    expect(text.join("\n")).toBe("select 2");
    // The designer is still open in its tab.
    await expect(page.getByRole("tab", { name: "Db Schema" }).count()).resolves.toBe(1);
  });
});
