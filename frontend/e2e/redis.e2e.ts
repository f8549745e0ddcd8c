import { execFileSync } from "node:child_process";
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { connectSample, sampleName, serverModeAvailable, setUpRig } from "./talu_process";

// Redis connections, the key tree, the object view and the hex viewer against the real back
// end and the test redis-server, in headless Chromium.

const available = await serverModeAvailable();
const redisPort = process.env.TALU_TEST_REDIS_PORT ?? "";
if (!available) console.warn("SKIPPED: this talu build has no WebSocket server yet");
if (available && !redisPort) console.warn("SKIPPED: TALU_TEST_REDIS_PORT is not set");
const run = available && redisPort !== "";

let page: Page;

function redis(...args: string[]): string {
  return execFileSync("redis-cli", ["-h", "127.0.0.1", "-p", redisPort, ...args]).toString();
}

setUpRig(
  {
    run,
    prepare: () => {
      redis("FLUSHALL");
      redis("SET", "e2e:str", "hello redis");
      redis("HSET", "e2e:hash", "f1", "v1", "f2", "v2", "f3", "v3");
      redis("RPUSH", "e2e:list", "first", "second", "third");
      redis("SADD", "e2e:set", "member");
      redis("ZADD", "e2e:zset", "2.5", "b", "0.1", "a", "1e20", "c");
      redis("SET", "e2e:ttl", "soon gone", "EX", "90");
      redis("SET", "plainkey", "ungrouped value");
    },
  },
  (rig) => ({ page } = rig),
);

const item = (name: string | RegExp) =>
  page.getByRole("treeitem", { name, exact: typeof name === "string" });

/** The document shown in the active tab. */
const active = (): Locator => page.locator(".pane__document:not([hidden])");
const label = (name: string) => active().locator(`[data-label="${name}"] .redis-view__label-value`);

/** Opens a tree branch unless it is open already (connecting opens the connection's branch). */
async function expand(node: Locator): Promise<void> {
  if ((await node.getAttribute("aria-expanded")) !== "true") await node.click();
}

async function openKey(key: string): Promise<void> {
  await item(key).dblclick();
  await page.locator(".tab", { hasText: new RegExp(`^\\s*${key}\\s*$`) }).waitFor();
  await active().locator(".redis-view__top").waitFor();
}

async function acceptAlert(caption: string, text: string): Promise<void> {
  const alert = page.getByRole("dialog", { name: caption });
  await expect(alert.textContent()).resolves.toContain(text);
  await alert.getByRole("button", { name: "OK" }).click();
  await alert.waitFor({ state: "detached" });
}

describe.skipIf(!available)("the hex viewer", () => {
  it("opens a binary table cell and selects a range in both columns", async () => {
    await connectSample(page);
    await page.getByRole("menuitem", { name: "Query", exact: true }).click();
    await page.getByRole("menuitem", { name: /New query/ }).click();
    const query = page.locator(".pane__document:not([hidden]) [data-query-view]");
    await query.locator(".cm-content").click();
    // 40 bytes: 0, "ABC", then the bytes 0x44 to 0x67.
    const bytes = [0, 0x41, 0x42, 0x43, ...Array.from({ length: 36 }, (_, i) => 0x44 + i)];
    const literal = bytes.map((b) => b.toString(16).padStart(2, "0")).join("");
    await page.keyboard.insertText(`CREATE TABLE blobs AS SELECT X'${literal}' AS b; SELECT 1`);
    await page.keyboard.press("Control+Enter");
    await query.locator("[role=grid]").waitFor();

    await expand(item(sampleName));
    await item(/^Tables \(\d+\)$/).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Refresh table list", exact: true }).click();
    await item("Tables (3)").click();
    await item("blobs").dblclick();
    const grid = page.locator(".table-view").filter({ visible: true });
    const blobCell = grid.locator('[role="gridcell"][data-row="0"][data-col="0"]');
    await blobCell.waitFor();
    await blobCell.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Open in hex viewer", exact: true }).click();
    await page.locator(".tab", { hasText: "Hex Viewer" }).waitFor();

    const hex = active().locator(".hex-view");
    await expect(hex.locator(".hex-view__offset").allTextContents()).resolves.toEqual([
      "00000000",
      "00000020",
    ]);
    await expect(hex.locator(".hex-view__byte").count()).resolves.toBe(40);
    const chars = await hex.locator(".hex-view__char").allTextContents();
    expect(chars.slice(0, 4)).toEqual(["\u00a0", "A", "B", "C"]);

    // Press on byte 2 and move to byte 35 on the second line.
    const from = await hex.locator('.hex-view__byte[data-index="2"]').boundingBox();
    const to = await hex.locator('.hex-view__byte[data-index="35"]').boundingBox();
    await page.mouse.move(from!.x + 3, from!.y + 3);
    await page.mouse.down();
    await page.mouse.move(to!.x + 3, to!.y + 3, { steps: 8 });
    await page.mouse.up();
    await expect(hex.locator(".hex-view__byte--selected").count()).resolves.toBe(34);
    await expect(hex.locator(".hex-view__char--selected").count()).resolves.toBe(34);
    await page.screenshot({ path: "/tmp/redis-e2e-hex.png" });

    await hex.locator("[data-hex-free]").click();
    await expect(hex.locator(".hex-view__byte--selected").count()).resolves.toBe(0);
  });
});

describe.skipIf(!run)("Redis sessions", () => {
  it("creates, tests and connects a Redis connection from the form", async () => {
    await page.locator(".tab", { hasText: "Welcome" }).click();
    await page.getByRole("button", { name: "Setup a new database connection" }).click();
    const form = page.locator("[data-connection-form=new]");
    await form.waitFor();
    await form.getByLabel("Database type").selectOption("redis");
    await expect(form.getByLabel("Port", { exact: true }).inputValue()).resolves.toBe("6379");
    await form.getByLabel("Connection name").fill("cache e2e");
    await form.getByLabel("Host", { exact: true }).fill("127.0.0.1");
    await form.getByLabel("Port", { exact: true }).fill(redisPort);
    await form.getByRole("button", { name: "Test" }).click();
    await acceptAlert("Info", "Connection successful");
    await form.getByRole("button", { name: "Save and Connect" }).click();
    await form.waitFor({ state: "detached" });
    const session = item("cache e2e");
    // Connecting opens the connection's branch.
    await expect.poll(() => session.getAttribute("aria-expanded")).toBe("true");
    await item("e2e (6)").click();
    await item("e2e:hash").waitFor();
    await item("plainkey").waitFor();
    await page.screenshot({ path: "/tmp/redis-e2e-tree.png" });
  });

  it("opens a string: type, no expiry, memory and the read-only value", async () => {
    await openKey("e2e:str");
    await expect(label("Type").textContent()).resolves.toBe("string");
    await expect(label("TTL").textContent()).resolves.toBe("Forever");
    await expect(label("Mem").textContent()).resolves.toMatch(/^\d+ bytes$/);
    await expect(active().getByLabel("Value", { exact: true }).inputValue()).resolves.toBe(
      "hello redis",
    );
  });

  it("opens a hash of three fields and shows the selected row", async () => {
    await openKey("e2e:hash");
    await expect(active().locator(".redis-view__rows").textContent()).resolves.toBe("3 rows");
    await expect(active().locator(".redis-view__side").textContent()).resolves.toContain(
      "No row selected",
    );
    await active().locator('[role="gridcell"][data-row="1"][data-col="0"]').click();
    await expect(active().getByLabel("Field").inputValue()).resolves.toBe("f2");
    await expect(active().getByLabel("Content").inputValue()).resolves.toBe("v2");
    await page.screenshot({ path: "/tmp/redis-e2e-hash.png" });
  });

  it("opens a list in order and a set", async () => {
    await openKey("e2e:list");
    await expect(
      active().locator('[role="gridcell"][data-col="0"]').allTextContents(),
    ).resolves.toEqual(["first", "second", "third"]);
    await active().locator('[role="gridcell"][data-row="2"][data-col="0"]').click();
    await expect(active().getByLabel("Content").inputValue()).resolves.toBe("third");
    await expect(active().getByLabel("Field").count()).resolves.toBe(0);

    await openKey("e2e:set");
    await expect(active().locator(".redis-view__rows").textContent()).resolves.toBe("1 rows");
  });

  it("opens a sorted set in score order and fills Score and Content", async () => {
    await openKey("e2e:zset");
    await expect(
      active().locator('[role="gridcell"][data-col="1"]').allTextContents(),
    ).resolves.toEqual(["a", "b", "c"]);
    await active().locator('[role="gridcell"][data-row="1"][data-col="1"]').click();
    await expect(active().getByLabel("Score").inputValue()).resolves.toBe("2.5");
    await expect(active().getByLabel("Content").inputValue()).resolves.toBe("b");
    await expect(
      active().locator('[role="gridcell"][data-row="2"][data-col="0"]').textContent(),
    ).resolves.toBe("100000000000000000000");
  });

  it("shows the time left of a key with a 90 s expiry", async () => {
    redis("SET", "e2e:ttl", "soon gone", "EX", "90");
    await openKey("e2e:ttl");
    await expect(label("TTL").textContent()).resolves.toMatch(/^1 min ([12]\d|30)\.000 sec$/);
    await page.screenshot({ path: "/tmp/redis-e2e-ttl.png" });
  });

  it("shows the error of a key that is gone instead of loading for ever", async () => {
    redis("DEL", "plainkey");
    await item("plainkey").dblclick();
    await active().getByRole("alert").waitFor();
    await expect(active().getByRole("alert").textContent()).resolves.toBe("Unknown key type");
  });

  it("rescans the keys", async () => {
    redis("SET", "fresh:1", "x");
    await item("cache e2e").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rescan keys", exact: true }).click();
    await item("fresh (1)").waitFor();
    await item("plainkey").waitFor({ state: "detached" });
  });
});
