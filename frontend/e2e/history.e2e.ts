import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { connectSample, newQuery, sampleName, serverModeAvailable, setUpRig } from "./talu_process";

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

  it("keeps starred items listed, reaches older items and picks a long text whole", async () => {
    // The marker sits in the first 512 bytes, the part of a long text the list keeps.
    const longText = `select 'long_text' as marker, '${"x".repeat(700)}' as filler`;
    await run(longText);
    await entry(first).getByRole("button", { name: "Star" }).click();
    await expect
      .poll(() => entry(first).locator(".query-history__star").getAttribute("aria-pressed"))
      .toBe("true");

    // 60 more runs, sent straight to the back end, push the earlier items below the newest 50.
    const connectionId = await page.evaluate(async (name) => {
      const ws = new WebSocket(`ws://${location.host}/ws`);
      await new Promise((r) => (ws.onopen = r));
      const ask = (msg: object) =>
        new Promise<Record<string, unknown>>((resolve) => {
          const messageId = crypto.randomUUID();
          const listen = (e: MessageEvent) => {
            const m = JSON.parse(String(e.data)) as Record<string, unknown>;
            if (m.sourceMessageId !== messageId) return;
            ws.removeEventListener("message", listen);
            resolve(m);
          };
          ws.addEventListener("message", listen);
          ws.send(JSON.stringify({ ...msg, messageId }));
        });
      const conns = (await ask({ type: "CSGetConnectionsMsg" })) as {
        connections: { id: string; name: string }[];
      };
      const connectionId = conns.connections.find((c) => c.name === name)!.id;
      const list = (await ask({ type: "CSGetSessionsMsg" })) as {
        sessionInfo: { sessionId: string; connectionId: string }[];
      };
      const sessionId = list.sessionInfo.find((s) => s.connectionId === connectionId)!.sessionId;
      for (let i = 0; i < 60; i++)
        await ask({ type: "CSRunQueryMsg", sessionId, query: `select ${i} as run_${i}` });
      ws.close();
      return connectionId;
    }, sampleName);
    await expect.poll(() => excerpts().then((e) => e[0])).toBe("select 59 as run_59");

    // The back end's own list keeps the starred item though 25 newer ones exist.
    const listed = await page.evaluate(async (connectionId) => {
      const ws = new WebSocket(`ws://${location.host}/ws`);
      await new Promise((r) => (ws.onopen = r));
      const messageId = crypto.randomUUID();
      const reply = await new Promise<{ history: { queryContents: string }[] }>((resolve) => {
        ws.onmessage = (e) => {
          const m = JSON.parse(String(e.data)) as { sourceMessageId: string };
          if (m.sourceMessageId === messageId)
            resolve(m as unknown as { history: { queryContents: string }[] });
        };
        ws.send(
          JSON.stringify({ type: "CSGetSQLHistoryOfConnectionMsg", connectionId, messageId }),
        );
      });
      ws.close();
      return reply.history.map((h) => h.queryContents);
    }, connectionId);
    expect(listed.length).toBe(26);
    expect(listed.at(-1)).toBe(first);

    // The panel shows the newest 50 and reaches the rest on demand.
    await expect.poll(() => excerpts().then((e) => e.length)).toBe(50);
    await panel().getByText("50 of 64").waitFor();
    await page.screenshot({ path: join(tmpdir(), "talu-history-older.png") });
    await panel().getByRole("button", { name: "Show older queries" }).click();
    await expect.poll(() => excerpts().then((e) => e.length)).toBe(64);

    // The search runs over the whole history, older items included.
    const search = panel().getByRole("searchbox", { name: "Search history" });
    await search.fill("count(*)");
    await expect.poll(excerpts).toEqual([third]);
    await search.fill("long_text");
    await expect.poll(() => excerpts().then((e) => e.length)).toBe(1);

    // The long item's whole text reaches the editor, not the 512 bytes the list keeps.
    await entry("long_text").locator(".query-history__item").click();
    await expect.poll(() => view().locator(".cm-content").textContent()).toBe(longText);
    await search.fill("");
  });
});
