import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import type { Connection } from "../src/api/messages";
import { describe, expect, it } from "vitest";
import type { TaluServer } from "./talu_process";
import { serverModeAvailable, setUpRig } from "./talu_process";

// Connections through an SSH tunnel made in the New Connection form: a PostgreSQL, a Redis and
// an SQL Server connection (the test servers) reached through the test sshd, each tested, saved
// and opened; and a failing "Test" that names the step that failed.

const env = process.env;
const ready =
  !!env.TALU_TEST_SSH_PORT &&
  !!env.TALU_TEST_PG_PORT &&
  !!env.TALU_TEST_REDIS_PORT &&
  !!env.TALU_TEST_MSSQL_PORT;
const available = (await serverModeAvailable()) && ready;
if (!available) console.warn("SKIPPED: test servers (TALU_TEST_SSH_*, _PG_, _REDIS_, _MSSQL_)");

let server: TaluServer;
let page: Page;
// The back end trusts the TDS test server's CA as it would the system's.
setUpRig(
  { run: available, env: { SSL_CERT_FILE: env.TALU_TEST_MSSQL_CA ?? "" } },
  (rig) => ({ server, page } = rig),
);

const form = () => page.locator("[data-connection-form=new]");

async function openNewForm(): Promise<void> {
  await page.locator(".tab", { hasText: "Welcome" }).click();
  await page.getByRole("button", { name: "Setup a new database connection" }).click();
  await form().waitFor();
}

async function fillTunnel(user: string, key: string): Promise<void> {
  const f = form();
  await f.getByRole("switch").click();
  await f.getByLabel("SSH Host").fill(env.TALU_TEST_SSH_HOST ?? "127.0.0.1");
  await f.getByLabel("SSH Port").fill(env.TALU_TEST_SSH_PORT ?? "");
  await f.getByLabel("SSH Username").fill(user);
  await f.getByLabel("SSH Private Key", { exact: true }).fill(key);
}

async function alertText(title: string): Promise<string> {
  const dialog = page.getByRole("dialog", { name: title });
  await dialog.waitFor({ timeout: 30_000 });
  const text = (await dialog.textContent()) ?? "";
  await dialog.getByRole("button", { name: "OK" }).click();
  return text;
}

interface Kind {
  type: string;
  label: string;
  fill: () => Promise<void>;
}

const kinds: Kind[] = [
  {
    type: "postgres",
    label: "Postgresql",
    fill: async () => {
      const f = form();
      await f.getByLabel("Host", { exact: true }).fill("127.0.0.1");
      await f.getByLabel("Port", { exact: true }).fill(env.TALU_TEST_PG_PORT ?? "");
      await f.getByLabel("Username", { exact: true }).fill(env.TALU_TEST_PG_USER ?? "");
      await f.getByLabel("Password", { exact: true }).fill(env.TALU_TEST_PG_PASSWORD ?? "");
      await f.getByLabel("Initial database").fill(env.TALU_TEST_PG_DB ?? "");
    },
  },
  {
    type: "redis",
    label: "Redis",
    fill: async () => {
      const f = form();
      await f.getByLabel("Host", { exact: true }).fill("127.0.0.1");
      await f.getByLabel("Port", { exact: true }).fill(env.TALU_TEST_REDIS_PORT ?? "");
    },
  },
  {
    type: "mssql",
    label: "MS SQL Server",
    fill: async () => {
      const f = form();
      await f
        .getByLabel("Host", { exact: true })
        .fill(`${env.TALU_TEST_MSSQL_HOST},${env.TALU_TEST_MSSQL_PORT}`);
      await f.getByLabel("User", { exact: true }).fill(env.TALU_TEST_MSSQL_USER ?? "");
      await f.getByLabel("Password", { exact: true }).fill(env.TALU_TEST_MSSQL_PASSWORD ?? "");
      await f.getByLabel("Initial database").fill(env.TALU_TEST_MSSQL_DB ?? "");
    },
  },
];

describe.skipIf(!available)("connections through an SSH tunnel", () => {
  it("names the failing step when Test cannot log in to the SSH host", async () => {
    await openNewForm();
    await form().getByLabel("Connection name").fill("bad tunnel");
    await kinds[0]!.fill();
    await fillTunnel(env.TALU_TEST_SSH_USER ?? "", "/nonexistent/key");
    await form().getByLabel("SSH Key Pass Phrase").fill("not shown anywhere");
    await page.screenshot({ path: "/tmp/ssh-tunnel-form.png" });
    await form().getByRole("button", { name: "Test" }).click();
    await page.getByRole("dialog", { name: "Error" }).waitFor({ timeout: 30_000 });
    await page.screenshot({ path: "/tmp/ssh-tunnel-error.png" });
    const text = await alertText("Error");
    expect(text).toContain("SSH authentication as");
    expect(text).toContain("/nonexistent/key");
    expect(text).not.toContain("not shown anywhere");
    // The form stays for the user to mend.
    await form().getByRole("button", { name: "Save and Close" }).waitFor();
    await page
      .locator(".tab", { hasText: "New Connection" })
      .getByRole("button", { name: "Close" })
      .click();
    await form().waitFor({ state: "detached" });
  });

  for (const kind of kinds) {
    it(`creates, tests, saves and opens a ${kind.label} connection through the tunnel`, async () => {
      await openNewForm();
      const name = `${kind.type} via ssh`;
      await form().getByLabel("Database type").selectOption(kind.type);
      await form().getByLabel("Connection name").fill(name);
      await kind.fill();
      await fillTunnel(env.TALU_TEST_SSH_USER ?? "", env.TALU_TEST_SSH_KEY ?? "");
      await form().getByRole("button", { name: "Test" }).click();
      expect(await alertText("Info")).toContain("Connection successful");
      await form().getByRole("button", { name: "Save and Connect" }).click();
      await form().waitFor({ state: "detached" });
      // Opening the session shows its database information.
      await page.locator(".tab", { hasText: `DbInfo [${name}]` }).waitFor({ timeout: 30_000 });
      await page.getByRole("treeitem", { name, exact: true }).waitFor();
      // The tunnel was saved with the connection (the servers would answer directly as well).
      const file = JSON.parse(readFileSync(join(server.dataDir, "connections.json"), "utf8")) as {
        connections: Record<string, Connection>;
      };
      const record = Object.values(file.connections).find((c) => c.name === name);
      expect(record?.enable_ssh_tunnelling).toBe(true);
      expect(record?.ssh_tunnel_info).toMatchObject({
        hostname: env.TALU_TEST_SSH_HOST,
        port: env.TALU_TEST_SSH_PORT,
        private_key: env.TALU_TEST_SSH_KEY,
      });
    });
  }
});
