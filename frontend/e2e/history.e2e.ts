import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { serverModeAvailable, setUpRig, connectSample, newQuery } from "./talu_process";

// The query history beside a query document, against the real back end and the sample
// database in headless Chromium: most recent first, searched, starred, and stars kept.

const available = await serverModeAvailable();
if (!available) {
  console.warn("SKIPPED: this talu build has no WebSocket server yet; the history was not tested");
}

let page: Page;
setUpRig({ run: available }, (rig) => ({ page } = rig));

function view() {
  return page.locator(".pane__document:not([hidden]) [data-query-view]");
}
const panel = () => view().getByRole("complementary", { name: "Query history" });
const excerpts = () => panel().locator(".query-history__excerpt").allTextContents();
const entry = (text: string) =>
  panel().locator(".query-history__entry", {
    has: page.locator(".query-history__excerpt", { hasText: text }),
  });

async function run(text: string): Promise<void> {
  const content = view().locator(".cm-content");
  await content.click();
  await page.keyboard.press("Control+a");
  await page.keyboard.press("Delete");
  await page.keyboard.insertText(text);
  await view().getByRole("button", { name: "Run", exact: true }).click();
  await view().getByText("Executing query...").waitFor({ state: "detached", timeout: 20_000 });
  await view().locator("[role=grid]").waitFor();
}

const first = "select 1 as one";
const second = "select name from countries limit 2";
const third = "select count(*) from cities";

describe.skipIf(!available)("the query history panel", () => {
  it("lists runs newest first with their date and time, and searches them", async () => {
    await connectSample(page);
    await newQuery(page);
    const toggle = view().getByRole("button", { name: "History", exact: true });
    expect(await toggle.getAttribute("aria-pressed")).toBe("false");
    await toggle.click();
    await panel().waitFor();
    await panel().getByText("No queries run on this connection yet").waitFor();

    for (const sql of [first, second, third]) {
      await run(sql);
      await panel().getByText(sql, { exact: true }).waitFor();
    }
    expect(await excerpts()).toEqual([third, second, first]);
    const time = await entry(third).locator("time").textContent();
    expect(time).toMatch(/^Last Execution: \d{4}-\d{2}-\d{2} \d{2}:\d{2}$/);

    // Running an earlier text again moves it to the top.
    await run(first);
    await expect.poll(excerpts).toEqual([first, third, second]);

    const search = panel().getByRole("searchbox", { name: "Search history" });
    await search.fill("COUNTRIES");
    await expect.poll(excerpts).toEqual([second]);
    await search.fill("select from");
    await expect.poll(excerpts).toEqual([third, second]);
    await search.fill("no such text");
    await panel().getByText("No query matches").waitFor();
    await search.fill("");
    await expect.poll(excerpts).toEqual([first, third, second]);

    // A click puts the text into the editor.
    await entry(second).locator(".query-history__item").click();
    await expect.poll(() => view().locator(".cm-content").textContent()).toBe(second);
    await page.screenshot({ path: join(tmpdir(), "talu-history-panel.png") });
  });

  it("stars an item, filters by stars, and keeps the star after a reload", async () => {
    await entry(third).getByRole("button", { name: "Star" }).click();
    await expect
      .poll(() => entry(third).locator(".query-history__star").getAttribute("aria-pressed"))
      .toBe("true");
    const starredOnly = panel().getByRole("button", { name: "Starred only" });
    await starredOnly.click();
    await expect.poll(excerpts).toEqual([third]);
    await starredOnly.click();
    await expect.poll(excerpts).toEqual([first, third, second]);

    await page.reload();
    await page.waitForSelector("[data-query-view], [data-welcome]");
    // The open query document comes back, with the panel still chosen, or a new one is opened.
    if ((await view().count()) === 0) await newQuery(page);
    await expect.poll(excerpts, { timeout: 10_000 }).toEqual([first, third, second]);
    expect(await entry(third).locator(".query-history__star").getAttribute("aria-pressed")).toBe(
      "true",
    );
    expect(await entry(first).locator(".query-history__star").getAttribute("aria-pressed")).toBe(
      "false",
    );
    await page.screenshot({ path: join(tmpdir(), "talu-history-starred.png") });

    // Unstarring is kept as well.
    await entry(third).getByRole("button", { name: "Remove star" }).click();
    await expect
      .poll(() => entry(third).locator(".query-history__star").getAttribute("aria-pressed"))
      .toBe("false");
  });
});
