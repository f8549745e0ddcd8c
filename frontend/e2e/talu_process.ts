import type { ChildProcess } from "node:child_process";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { launchChromium } from "../scripts/chromium.mjs";
import { freePort } from "../scripts/free_port.mjs";

// Starts and stops the real back end: `$TALU_BIN -data-dir DIR -log-dir tty server -port PORT`.

export function taluBin(): string {
  const bin = process.env.TALU_BIN;
  if (!bin) throw new Error("TALU_BIN must name the talu executable for the end-to-end tests");
  return bin;
}

export function freshDataDir(): string {
  return mkdtempSync(join(tmpdir(), "talu-e2e-"));
}

export { freePort };

/** The text a build without the WebSocket server logs when asked to serve. */
const noServerText = "not available in this build";

/**
 * Whether this executable can serve at all. A build that does not have the WebSocket server yet
 * says so and exits; every other outcome (including a crash) counts as available, so that the
 * tests report it.
 */
export async function serverModeAvailable(): Promise<boolean> {
  const dataDir = freshDataDir();
  const port = await freePort();
  const child = spawn(
    taluBin(),
    ["-data-dir", dataDir, "-log-dir", "tty", "server", "-port", String(port)],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let output = "";
  child.stdout?.on("data", (d: Buffer) => (output += d.toString()));
  child.stderr?.on("data", (d: Buffer) => (output += d.toString()));
  const exited = await new Promise<boolean>((resolve) => {
    const timer = setTimeout(() => resolve(false), 3000);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve(true);
    });
  });
  if (!exited) child.kill("SIGKILL");
  return !(exited && output.includes(noServerText));
}

/**
 * Starts a data directory whose settings do not bring back the tabs of the last run, so that
 * each test's page starts from the welcome view; the tests of that feature turn it on.
 */
export function withoutTabRestore(dataDir: string): void {
  const path = join(dataDir, "config.json");
  if (existsSync(path)) return;
  const shipped = join(dirname(fileURLToPath(import.meta.url)), "../../data/config.json");
  const config = JSON.parse(readFileSync(shipped, "utf8")) as { extra: Record<string, unknown> };
  config.extra.restoreOpenTabs = false;
  writeFileSync(path, JSON.stringify(config, null, 1));
}

export class TaluServer {
  private child: ChildProcess | null = null;
  private output = "";

  constructor(
    readonly dataDir: string,
    readonly port: number,
    /** Another executable than $TALU_BIN (a copy of it, for example). */
    readonly bin: string = taluBin(),
    /** Whether the page brings back the tabs of the last run (the product's default). */
    readonly restoreTabs = false,
    /** Environment variables of the process on top of this one's. */
    readonly env: Record<string, string> = {},
  ) {}

  get url(): string {
    return `http://127.0.0.1:${this.port}/`;
  }

  /** The process's output so far, for failure messages. */
  get log(): string {
    return this.output;
  }

  async start(): Promise<void> {
    if (!this.restoreTabs) withoutTabRestore(this.dataDir);
    const child = spawn(
      this.bin,
      ["-data-dir", this.dataDir, "-log-dir", "tty", "server", "-port", String(this.port)],
      { stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, ...this.env } },
    );
    this.child = child;
    child.stdout?.on("data", (d: Buffer) => (this.output += d.toString()));
    child.stderr?.on("data", (d: Buffer) => (this.output += d.toString()));
    const deadline = Date.now() + 30_000;
    while (Date.now() < deadline) {
      if (child.exitCode !== null) {
        throw new Error(`talu exited with ${child.exitCode}:\n${this.output}`);
      }
      try {
        const res = await fetch(this.url + "healthcheck");
        if (res.ok && (await res.text()) === "OK") return;
      } catch {
        // not listening yet
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`talu did not answer /healthcheck:\n${this.output}`);
  }

  /** Ends the process at once, as a crash or a power cut would. */
  async kill(): Promise<void> {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null) return;
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGKILL");
    await exited;
  }

  async stop(): Promise<void> {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null) return;
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  }
}

/** A fresh back end and a 1280×800 headless Chromium page, for the tests of one file. */
export async function startRig(
  options: { prepare?: RigOptions["prepare"]; env?: Record<string, string> } = {},
): Promise<{
  server: TaluServer;
  page: Page;
  close: () => Promise<void>;
}> {
  const dataDir = freshDataDir();
  await options.prepare?.(dataDir);
  const server = new TaluServer(dataDir, await freePort(), undefined, false, options.env);
  await server.start();
  const { context, close } = await launchChromium();
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  return {
    server,
    page,
    close: async () => {
      await close();
      await server.stop();
    },
  };
}

export interface Rig {
  server: TaluServer;
  page: Page;
}

export interface RigOptions {
  /** Whether the file's tests run at all; when false, nothing is started. */
  run: boolean;
  /** Fills the fresh data directory before the back end starts. */
  prepare?: (dataDir: string) => void | Promise<void>;
  /** Environment variables of the back end's process on top of this one's. */
  env?: Record<string, string>;
  /** Runs on the new page before the client loads (to watch its WebSocket, for example). */
  beforeLoad?: (page: Page) => void | Promise<void>;
  /** Whether the page loads the client and waits for its welcome view (default true). */
  load?: boolean;
}

/**
 * Starts a file's rig before its tests and closes it after them: a fresh back end, a 1280×800
 * headless Chromium page and, unless told otherwise, the client loaded up to its welcome view.
 * `ready` receives the rig as soon as the page exists, so that the file can keep it in its own
 * variables.
 */
export function setUpRig(options: RigOptions, ready: (rig: Rig) => void): void {
  let close: (() => Promise<void>) | undefined;
  beforeAll(async () => {
    if (!options.run) return;
    const rig = await startRig({ prepare: options.prepare, env: options.env });
    close = rig.close;
    ready({ server: rig.server, page: rig.page });
    await options.beforeLoad?.(rig.page);
    if (options.load === false) return;
    await rig.page.goto(rig.server.url);
    await rig.page.waitForSelector("[data-welcome]");
  });
  afterAll(async () => {
    await close?.();
  });
}

/** The connection the welcome view's "Setup sample database" button makes. */
export const sampleName = "Sample Database - World Cities";

/**
 * Double-clicks the welcome card of a connection and waits until it shows as connected (the
 * session's information document opens in front of the welcome view meanwhile).
 */
export async function connectCard(page: Page, name: string): Promise<void> {
  const card = page.locator(".welcome-card", { hasText: name });
  await card.dblclick();
  await card.getByText("Connected").waitFor({ state: "attached" });
}

/** Sets up the sample database from the welcome view and connects to it. */
export async function connectSample(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Setup sample database" }).click();
  await connectCard(page, sampleName);
}

/** Opens a new query document from the menu and waits for its editor. */
export async function newQuery(page: Page): Promise<void> {
  const before = await page.locator("[data-query-view]").count();
  await page.getByRole("menuitem", { name: "Query", exact: true }).click();
  await page.getByRole("menuitem", { name: /New query/ }).click();
  await page.waitForFunction(
    (n) => document.querySelectorAll("[data-query-view]").length > n,
    before,
  );
  await page.locator(".pane__document:not([hidden]) [data-query-view] .cm-content").waitFor();
}

/** Sends one client message on a socket of its own and returns the reply. */
export async function sendMessage(
  page: Page,
  msg: Record<string, unknown>,
): Promise<Record<string, unknown>> {
  return page.evaluate(
    (m) =>
      new Promise<Record<string, unknown>>((resolve, reject) => {
        const ws = new WebSocket(`ws://${location.host}/ws`);
        const messageId = crypto.randomUUID();
        ws.onopen = () => ws.send(JSON.stringify({ ...m, messageId }));
        ws.onerror = () => reject(new Error("socket error"));
        ws.onmessage = (e) => {
          const reply = JSON.parse(String(e.data)) as Record<string, unknown>;
          if (reply.sourceMessageId !== messageId) return;
          ws.close();
          resolve(reply);
        };
      }),
    msg,
  );
}

/** Saves a connection to the test PostgreSQL server under `name`; the back end's reply. */
export async function savePostgresConnection(
  page: Page,
  pg: TestPostgres,
  name: string,
): Promise<Record<string, unknown>> {
  return sendMessage(page, {
    type: "CSSaveConnectionMsg",
    connectAfterSave: false,
    connection: {
      id: "",
      database_type: "postgres",
      name,
      dsn: "",
      username: pg.user,
      hostname: pg.host,
      port: pg.port,
      password: pg.password,
      initial_database: pg.db,
      ssl_mode: "disable",
      color: "",
      enable_ssh_tunnelling: false,
      parent_group_id: "",
    },
  });
}

export interface TestPostgres {
  host: string;
  port: string;
  user: string;
  password: string;
  db: string;
}

/** The PostgreSQL server the test command started (TALU_TEST_PG_*), or null without one. */
export function testPostgres(): TestPostgres | null {
  const env = process.env;
  const pg = {
    host: env.TALU_TEST_PG_HOST ?? "",
    port: env.TALU_TEST_PG_PORT ?? "",
    user: env.TALU_TEST_PG_USER ?? "",
    password: env.TALU_TEST_PG_PASSWORD ?? "",
    db: env.TALU_TEST_PG_DB ?? "",
  };
  return Object.values(pg).every((v) => v !== "") ? pg : null;
}

/** Runs SQL on the test PostgreSQL server with psql, outside the client under test. */
export function psql(pg: TestPostgres, sql: string): void {
  execFileSync(
    "psql",
    ["-h", pg.host, "-p", pg.port, "-U", pg.user, "-d", pg.db, "-q", "-c", sql],
    {
      env: { ...process.env, PGPASSWORD: pg.password },
      stdio: "ignore",
    },
  );
}
