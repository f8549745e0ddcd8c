import { describe, expect, it } from "vitest";
import type { Connection, DbKeyGroup, ServerInfo, SessionInfo } from "../api/messages";
import { normalizeServerInfo } from "./connection_store";
import type { ResourceNode, ResourceTreeInput } from "./resource_tree";
import {
  buildResourceTree,
  detailNodes,
  keysCutText,
  loadingDetailsText,
  pendingSymbol,
  withoutGroup,
} from "./resource_tree";
import type { TableDetails } from "./table_details";
import { detailsKey } from "./table_details";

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
        views: views.map((name) => ({
          // A "*" before the name stands for a materialized view.
          id: name.startsWith("*") ? `matview:${name.slice(1)}` : `view:${name}`,
          name: name.replace(/^\*/, ""),
          definition: "",
          fields: [],
        })),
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

/** The tree as indented captions, every branch open but those of tables and views. */
function outline(nodes: ResourceNode[], depth = 0): string[] {
  return nodes.flatMap((n) => [
    "  ".repeat(depth) + n.label + (n.hint ? ` [${n.hint}]` : ""),
    ...(n.lazy ? [] : outline(n.children ?? [], depth + 1)),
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
      serverInfo: { s1: info(["cities", "Countries", "airports"], ["v_big", "*m_totals"]) },
    });
    expect(outline(nodes)).toEqual([
      "pg",
      "  Tables (3)",
      "    airports",
      "    cities",
      "    Countries",
      "  Views (1)",
      "    v_big",
      "  Materialized Views (1)",
      "    m_totals",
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

  it.each([
    ["in order", ["a", "B", "c"]],
    ["reversed", ["c", "B", "a"]],
    ["last out of place", ["B", "c", "a"]],
    ["first out of place", ["c", "a", "B"]],
  ])("keeps tables and views by name when they come %s", (_, names) => {
    const db = info(names, names).databases![0]!;
    expect(db.tables!.map((t) => t.name)).toEqual(["a", "B", "c"]);
    expect(db.views!.map((v) => v.name)).toEqual(["a", "B", "c"]);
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

  it.each<[string, TableDetails | undefined, string[]]>([
    ["not read yet", undefined, [loadingDetailsText]],
    ["being read", { state: "loading" }, [loadingDetailsText]],
    ["failed", { state: "error", message: "permission denied" }, ["permission denied"]],
    [
      "read",
      {
        state: "ready",
        columns: [
          { name: "id", type: "integer" },
          { name: "name", type: "text" },
        ],
        primaryKeys: ["id"],
        indexes: [
          { name: "t_pkey", columns: ["id"], unique: true, primary: true },
          { name: "t_name", columns: ["lower(name)", "id"], unique: true, primary: false },
          { name: "t_plain", columns: ["name"], unique: false, primary: false },
        ],
      },
      [
        "id [integer]",
        "name [text]",
        "Indexes (3)",
        "  t_pkey (id) [primary key]",
        "  t_name (lower(name), id) [unique]",
        "  t_plain (name)",
      ],
    ],
    ["read, without indexes", { state: "ready", columns: [], primaryKeys: [], indexes: [] }, []],
  ])("shows a table's details %s", (_, details, expected) => {
    const nodes = detailNodes("t1", "s1", "app.t", details);
    expect(outline(nodes)).toEqual(expected);
    expect(nodes.filter((n) => n.primaryKey).map((n) => n.label)).toEqual(
      details?.state === "ready" ? details.primaryKeys : [],
    );
  });

  it("opens table and view branches lazily, with the details read for them", () => {
    const c = connection("c", "pg");
    const details = {
      [detailsKey("s1", "app.items")]: { state: "error", message: "gone" } as TableDetails,
    };
    const [pg] = tree({
      connections: [c],
      sessions: [session("s1", c)],
      serverInfo: { s1: info(["app.items", "cities"], ["v"]) },
      details,
    });
    const leaves = pg!.children!.flatMap((b) => b.children ?? []);
    expect(leaves.map((n) => [n.label, n.lazy, n.children?.[0]?.label])).toEqual([
      ["app.items", true, "gone"],
      ["cities", true, loadingDetailsText],
      ["v", true, loadingDetailsText],
    ]);
    // SQL Server tables read their details too.
    const ms = connection("m", "ms", "", "mssql");
    const [server] = tree({
      connections: [ms],
      sessions: [session("s2", ms)],
      serverInfo: { s2: info(["t"]) },
      details,
    });
    expect(server!.children![0]!.children![0]).toMatchObject({ label: "t", lazy: true });
    expect(server!.children![0]!.children![0]!.children?.[0]?.label).toBe(loadingDetailsText);
  });

  it("moves the connections and groups of a deleted group to its parent", () => {
    const groups = [
      { id: "top", name: "Top", parentId: "" },
      { id: "mid", name: "Mid", parentId: "top" },
      { id: "low", name: "Low", parentId: "mid" },
    ];
    const connections = [connection("1", "a", "mid"), connection("2", "b", "top")];
    const { groups: left, moved } = withoutGroup(groups, connections, "mid");
    expect(left).toEqual([
      { id: "top", name: "Top", parentId: "" },
      { id: "low", name: "Low", parentId: "top" },
    ]);
    expect(moved.map((m) => [m.id, m.parent_group_id])).toEqual([["1", "top"]]);
    const fromTop = withoutGroup(groups, connections, "top");
    expect(fromTop.moved.map((m) => [m.id, m.parent_group_id])).toEqual([["2", ""]]);
    expect(tree({ groups: left, connections: [...moved, connections[1]!] }).length).toBe(1);
  });
});
