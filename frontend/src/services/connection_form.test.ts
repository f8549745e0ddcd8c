import { describe, expect, it } from "vitest";
import type { Connection } from "../api/messages";
import type { ConnectionFormValues } from "./connection_form";
import {
  connectionStringError,
  databaseTypes,
  dsnDisplay,
  editedConnectionRecord,
  emptyForm,
  formFromConnection,
  invalidConnectionStringText,
  invalidEditFields,
  invalidNewFields,
  newConnectionRecord,
  parseConnectionString,
  unsupportedSchemeText,
  withDatabaseType,
} from "./connection_form";

describe("parsing a connection string", () => {
  it.each([
    [
      "postgres://ann:secret@db.example:6543/sales",
      {
        hostname: "db.example",
        port: "6543",
        username: "ann",
        password: "secret",
        initial_database: "sales",
      },
    ],
    [
      "postgres://ann:secret@db.example/sales",
      {
        hostname: "db.example",
        port: "5432",
        username: "ann",
        password: "secret",
        initial_database: "sales",
      },
    ],
    [
      "postgres://ann@db.example?sslmode=require",
      { hostname: "db.example", port: "5432", username: "ann", password: "", initial_database: "" },
    ],
    ["sqlite://localhost", { database_type: "sqlite", hostname: "localhost", username: "" }],
    // The common scheme name stands for the same database type.
    ["postgresql://ann@db.example/sales", { database_type: "postgres", initial_database: "sales" }],
  ])("reads %s", (text, expected) => {
    expect(parseConnectionString(text)).toMatchObject({ ...expected, ssl_mode: "", dsn: text });
  });

  it.each([
    "",
    "db.example:5432",
    "postgres://",
    "postgres://ann@host:port/db",
    "postgres://h:123456",
    "mysql://ann@db.example/sales",
  ])("refuses %j", (text) => {
    expect(parseConnectionString(text)).toBeNull();
  });

  it("names an unknown scheme in its refusal", () => {
    expect(connectionStringError("mysql://ann@db.example/sales")).toBe(
      unsupportedSchemeText("mysql"),
    );
    expect(connectionStringError("postgres://")).toBe(invalidConnectionStringText);
    expect(connectionStringError("postgresql://ann@db.example")).toBeNull();
  });
});

const pg: ConnectionFormValues = {
  ...emptyForm,
  name: "prod",
  hostname: "h",
  username: "u",
  password: "p",
};

describe("validation", () => {
  it.each<[string, Partial<ConnectionFormValues>, string[], string[]]>([
    ["a complete postgres form", {}, [], []],
    // Servers with trust or peer logins take no password.
    ["an empty password", { password: "" }, [], []],
    [
      "a blank name and host",
      { name: "  ", hostname: "" },
      ["name", "hostname"],
      ["name", "hostname"],
    ],
    [
      "a sqlite form with only a name",
      { database_type: "sqlite", hostname: "", username: "", password: "" },
      [],
      [],
    ],
    ["a redis form without user", { database_type: "redis", username: "", password: "" }, [], []],
    [
      "a redis form without host",
      { database_type: "redis", hostname: " ", username: "", password: "" },
      ["hostname"],
      ["hostname"],
    ],
  ])("%s", (_, patch, forNew, forEdit) => {
    expect(invalidNewFields({ ...pg, ...patch })).toEqual(forNew);
    expect(invalidEditFields({ ...pg, ...patch })).toEqual(forEdit);
  });
});

const stored: Connection = {
  id: "id-1",
  name: "prod",
  database_type: "postgres",
  hostname: "h",
  port: "6543",
  username: "u",
  password: "p",
  dsn: "postgres://u@h",
  initial_database: "db",
  ssl_mode: "require",
  color: "blue",
  enable_ssh_tunnelling: true,
  ssh_tunnel_info: {
    hostname: "bastion",
    port: "2222",
    username: "jump",
    password: "pw",
    private_key: "/k",
    pass_phrase: "pw",
  },
  last_connected_at: 100,
  parent_group_id: "g1",
};

describe("connection records", () => {
  it("builds a new record without id or group, with the chosen colour and no tunnel", () => {
    const record = newConnectionRecord({ ...pg, port: "07000", color: "emerald" });
    expect(record).toMatchObject({
      id: "",
      port: "7000",
      color: "emerald",
      dsn: "",
      parent_group_id: "",
    });
    expect(record.enable_ssh_tunnelling).toBe(false);
    expect(record.ssh_tunnel_info).toBeUndefined();
  });

  it("saves the tunnel fields a New form shows, the pass phrase apart from the password", () => {
    const tunnel = {
      enable_ssh_tunnelling: true,
      ssh_hostname: " bastion ",
      ssh_port: "02222",
      ssh_username: "jump",
      ssh_password: "secret",
      ssh_private_key: "/home/u/.ssh/id_ed25519",
      ssh_pass_phrase: "phrase",
    };
    for (const database_type of ["postgres", "mssql", "redis"]) {
      const record = newConnectionRecord({ ...pg, database_type, ...tunnel });
      expect(record.enable_ssh_tunnelling).toBe(true);
      expect(record.ssh_tunnel_info).toEqual({
        hostname: "bastion",
        port: "2222",
        username: "jump",
        password: "secret",
        pass_phrase: "phrase",
        private_key: "/home/u/.ssh/id_ed25519",
      });
    }
    // SQLite has no tunnel, whatever the switch said before the type changed.
    const sqlite = newConnectionRecord({ ...pg, database_type: "sqlite", ...tunnel });
    expect(sqlite.enable_ssh_tunnelling).toBe(false);
    expect(sqlite.ssh_tunnel_info).toBeUndefined();
    // An empty SSH port means the standard one.
    expect(newConnectionRecord({ ...pg, ...tunnel, ssh_port: "" }).ssh_tunnel_info?.port).toBe(
      "22",
    );
  });

  it("needs the SSH host and user while the tunnel is on", () => {
    const on = { ...pg, enable_ssh_tunnelling: true, ssh_hostname: "", ssh_username: "" };
    expect(invalidNewFields(on)).toEqual(["ssh_hostname", "ssh_username"]);
    expect(invalidEditFields({ ...on, ssh_hostname: "b" })).toEqual(["ssh_username"]);
    expect(invalidNewFields({ ...on, enable_ssh_tunnelling: false })).toEqual([]);
  });

  it("saves a sqlite file path as the initial database", () => {
    const record = newConnectionRecord({
      ...emptyForm,
      database_type: "sqlite",
      name: "s",
      initial_database: "/tmp/a.db",
    });
    expect(record).toMatchObject({ database_type: "sqlite", initial_database: "/tmp/a.db" });
  });

  it("keeps the stored port and the tunnel of an edited connection", () => {
    const form = formFromConnection(stored);
    expect(form).toMatchObject({ ssl_mode: "require", ssh_hostname: "bastion", ssh_port: "2222" });
    expect(form.ssh_pass_phrase).toBe("pw");
    const record = editedConnectionRecord(stored, {
      ...form,
      name: "renamed",
      ssh_password: "new",
      ssh_pass_phrase: "phrase",
    });
    expect(record).toMatchObject({
      id: "id-1",
      name: "renamed",
      port: "6543",
      dsn: "",
      parent_group_id: "g1",
    });
    expect(record.ssh_tunnel_info).toEqual({
      hostname: "bastion",
      port: "2222",
      username: "jump",
      password: "new",
      pass_phrase: "phrase",
      private_key: "/k",
    });
  });

  it("drops the tunnel when the switch is off", () => {
    const record = editedConnectionRecord(stored, {
      ...formFromConnection(stored),
      enable_ssh_tunnelling: false,
    });
    expect(record.enable_ssh_tunnelling).toBe(false);
    expect(record.ssh_tunnel_info).toBeUndefined();
  });

  it("shows the DSN without the password", () => {
    expect(dsnDisplay(formFromConnection(stored))).toBe("postgres://u:******@h:5432/db");
  });
});

describe("changing the database type", () => {
  it.each([
    ["redis", "5432", "6379"],
    ["postgres", "6379", "5432"],
    ["redis", "7000", "7000"],
  ])("to %s with port %s gives port %s", (type, port, want) => {
    expect(withDatabaseType({ ...emptyForm, port }, type).port).toBe(want);
  });
});

describe("database types", () => {
  it.each([
    [{}, false, ["postgres", "sqlite"]],
    [{ mssql: "false", redis: "false" }, false, ["postgres", "sqlite"]],
    [{ mssql: "true", redis: "yes" }, false, ["postgres", "sqlite", "mssql"]],
    [{ mssql: "true", redis: "true" }, true, ["postgres", "sqlite", "redis"]],
    [{ mssql: "true", redis: "false" }, true, ["postgres", "sqlite"]],
  ])("with flags %j (edit %s) offers %j", (flags, edit, expected) => {
    expect(databaseTypes(flags, edit).map((t) => t.value)).toEqual(expected);
  });
});
