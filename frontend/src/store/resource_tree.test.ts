import { describe, expect, it } from "vitest";
import type { Connection, DbKeyGroup, ServerInfo, SessionInfo } from "../api/messages";
import { normalizeServerInfo } from "./connection_store";
import type { ResourceNode, ResourceTreeInput } from "./resource_tree";
import { buildResourceTree, keysCutText, pendingSymbol } from "./resource_tree";

function connection(id: string, name: string, group = "", type = "postgres"): Connection {
  return {
    id,
    name,
    database_type: type,
    dsn: "",
    username: "",
    hostname: "",
    port: "",
    password: "",
    initial_database: "",
    ssl_mode: "",
    color: "",
    enable_ssh_tunnelling: false,
    parent_group_id: group,
  };
}

function session(sessionId: string, c: Connection): SessionInfo {
  return {
    sessionId,
    connectionId: c.id,
    sessionName: c.name,
    databaseType: c.database_type,
    color: "",
  };
}

function info(tables: string[], views: string[] = [], keyGroups: DbKeyGroup[] = []): ServerInfo {
  return normalizeServerInfo({
    success: true,
    exParams: {},
    databases: [
      {
        id: "",
        name: "",
        tables: tables.map((name) => ({ id: "", name, tableSizeBytes: 0, fields: [] })),
        views: views.map((name) => ({ id: "", name, definition: "", fields: [] })),
        keyGroups,
      },
    ],
  });
}

function tree(partial: Partial<ResourceTreeInput>): ResourceNode[] {
  return buildResourceTree({
    connections: [],
    groups: [],
    sessions: [],
    serverInfo: {},
    keyTypes: {},
    filter: "",
    ...partial,
  });
}

/** The tree as indented captions, every branch open. */
function outline(nodes: ResourceNode[], depth = 0): string[] {
  return nodes.flatMap((n) => [
    "  ".repeat(depth) + n.label,
    ...outline(n.children ?? [], depth + 1),
  ]);
}

describe("the resource tree", () => {
  it("nests groups, sorts connections by name and hides those of unknown groups", () => {
    const nodes = tree({
      groups: [
        { id: "inner", name: "Inner", parentId: "outer" },
        { id: "outer", name: "Outer", parentId: "" },
      ],
      connections: [
        connection("1", "zeta"),
        connection("2", "Alpha"),
        connection("3", "deep", "inner"),
        connection("4", "lost", "no-such-group"),
        connection("5", "beta", "outer"),
      ],
    });
    expect(outline(nodes)).toEqual(["Outer", "  Inner", "    deep", "  beta", "Alpha", "zeta"]);
  });

  it.each([
    ["no session", [], {}, "connection", "pg"],
    ["a session without server information", ["s1"], {}, "pendingSession", "pg " + pendingSymbol],
    ["a session with server information", ["s1"], { s1: info(["b", "a"]) }, "session", "pg"],
  ])("shows a connection with %s as a %s node", (_, sessionIds, serverInfo, kind, label) => {
    const c = connection("c", "pg");
    const [node] = tree({
      connections: [c],
      sessions: sessionIds.map((id) => session(id, c)),
      serverInfo,
    });
    expect(node).toMatchObject({ kind, label });
  });

  it("holds the tables and views of a session with their counts", () => {
    const c = connection("c", "pg");
    const nodes = tree({
      connections: [c],
      sessions: [session("s1", c)],
      serverInfo: { s1: info(["cities", "Countries", "airports"], ["v_big"]) },
    });
    expect(outline(nodes)).toEqual([
      "pg",
      "  Tables (3)",
      "    airports",
      "    cities",
      "    Countries",
      "  Views (1)",
      "    v_big",
    ]);
  });

  it.each([
    ["CIT", ["cities", "citizens"]],
    ["tIeS", ["cities"]],
    ["", ["cities", "citizens", "countries"]],
    ["none", []],
  ])("filters the tables by %j in any letter case, keeping the count", (filter, expected) => {
    const c = connection("c", "pg");
    const [session0] = tree({
      connections: [c],
      sessions: [session("s1", c)],
      serverInfo: { s1: info(["countries", "citizens", "cities"], ["city_view"]) },
      filter,
    });
    const [tables, views] = session0!.children!;
    expect(tables!.label).toBe("Tables (3)");
    expect(tables!.children!.map((n) => n.label)).toEqual(expected);
    expect(views!.children!.map((n) => n.label)).toEqual(["city_view"]);
  });

  it("puts Redis key groups first, then the ungrouped keys, each sorted", () => {
    const c = connection("r", "cache", "", "redis");
    const keys = (...names: string[]) => names.map((key) => ({ key, keyType: "" }));
    const nodes = tree({
      connections: [c],
      sessions: [session("s1", c)],
      serverInfo: {
        s1: info(
          [],
          [],
          [
            { prefix: "ungrouped", keys: keys("zkey", "akey") },
            { prefix: "user", keys: keys("user:3", "user:1", "user:2") },
            { prefix: "order", keys: keys("order:1") },
          ],
        ),
      },
      keyTypes: { s1: { akey: "string" } },
    });
    expect(outline(nodes)).toEqual([
      "cache",
      "  order (1)",
      "    order:1",
      "  user (3)",
      "    user:1",
      "    user:2",
      "    user:3",
      "  akey",
      "  zkey",
    ]);
    expect(nodes[0]!.children![2]).toMatchObject({ kind: "key", keyType: "string" });
  });

  it("says above the keys that a listing cut at its limit is incomplete", () => {
    const c = connection("r", "cache", "", "redis");
    const cut = { ...info([], [], [{ prefix: "ungrouped", keys: [{ key: "k", keyType: "" }] }]) };
    cut.exParams = { KeysTruncated: true };
    const nodes = tree({ connections: [c], sessions: [session("s1", c)], serverInfo: { s1: cut } });
    expect(outline(nodes)).toEqual(["cache", "  " + keysCutText, "  k"]);
    cut.exParams = { KeysTruncated: false };
    const whole = tree({ connections: [c], sessions: [session("s1", c)], serverInfo: { s1: cut } });
    expect(outline(whole)).toEqual(["cache", "  k"]);
  });
});
