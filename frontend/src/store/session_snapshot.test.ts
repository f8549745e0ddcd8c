import { describe, expect, it } from "vitest";
import type { AnyDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import type { PaneLayout } from "../entities/pane";
import { emptyTableEdits, noSort } from "../entities/table_data";
import type { RestoreContext } from "./session_snapshot";
import {
  parseSnapshotState,
  restoreSnapshot,
  shownTextKeys,
  takeSnapshot,
} from "./session_snapshot";

const base = { persisted: false, state: "normal" as const };

const query: AnyDocument = {
  ...base,
  id: "q1",
  type: DocumentType.Query,
  caption: "New Query",
  persisted: true,
  connectionId: "c1",
  sessionId: "s1",
  database_type: "sqlite",
  queryId: "",
  color: "#123",
  query: "select * from cities",
  errorMessage: "",
  errorPosition: -1,
  queryResult: null,
  horizontalResizerPos: 210,
  verticalResizerPos: 300,
};

const table: AnyDocument = {
  ...base,
  id: "t1",
  type: DocumentType.TableData,
  caption: "cities (table)",
  color: "#123",
  lastQueryId: "x",
  sessionId: "s1",
  connectionId: "c1",
  tableName: "cities",
  offset: 100,
  limit: 500,
  totalRows: 1200,
  updatable: true,
  headers: ["id", "name"],
  columnTypes: [],
  primaryKeys: ["id"],
  data: [["1", "Oslo"]],
  ...emptyTableEdits(),
  updatedRows: { 0: ["1", "Bergen"] },
  updatedRowIndexes: [0],
  newRecordRows: [["", "Tromsø"]],
  sortInfo: { hasSortInfo: true, columnName: "name", sortOrder: "descending" },
  filter: "population > 5",
  filterError: "",
};

const text: AnyDocument = {
  ...base,
  id: "f1",
  type: DocumentType.TextFile,
  caption: "/tmp/notes.md",
  filePath: "/tmp/notes.md",
  fileContents: "changed",
  savedContents: "original",
  modified: true,
  fileMode: "markdown",
};

const untitled: AnyDocument = {
  ...base,
  id: "u1",
  type: DocumentType.TextFile,
  caption: "*Untitled.txt",
  filePath: "Untitled.txt",
  fileContents: "draft",
  fileMode: "text",
  untitled: true,
};

const others: AnyDocument[] = [
  { ...base, id: "w", type: DocumentType.Welcome, caption: "Welcome" },
  { ...base, id: "st", type: DocumentType.Settings, caption: "Settings" },
  {
    ...base,
    id: "h",
    type: DocumentType.Help,
    caption: "index.chf",
    filePath: "help://x",
    contents: "",
  },
  {
    ...base,
    id: "r",
    type: DocumentType.RedisObject,
    caption: "user:1",
    sessionId: "s2",
    connectionId: "c2",
    color: "",
    key: "user:1",
    queryId: "",
    objectResult: null,
  },
  {
    ...base,
    id: "plan",
    type: DocumentType.QueryPlan,
    caption: "[Query Plan]",
    sessionId: "s1",
    connectionId: "c1",
    queryId: "",
    queryResult: null,
  },
];

const all = [query, table, text, untitled, ...others];

const layout: PaneLayout = {
  root: {
    kind: "group",
    id: "g",
    orientation: "Vertical",
    size: 0.4,
    pane0: { kind: "pane", id: "1", documentIds: ["q1", "plan", "w"], activeDocumentId: "plan" },
    pane1: {
      kind: "pane",
      id: "2",
      documentIds: ["t1", "f1", "u1", "st", "h", "r"],
      activeDocumentId: "t1",
    },
  },
  activePaneId: "2",
  activeDocumentId: "t1",
};

const ctx: RestoreContext = {
  connectionColor: (id) => (id === "c1" ? "#abc" : undefined),
  modeForFile: () => "text",
};

function roundTrip(docs: AnyDocument[], l: PaneLayout) {
  const snap = takeSnapshot(docs, l, new Map([["q1", { anchor: 3, head: 9 }]]));
  const parsed = parseSnapshotState(JSON.stringify(snap.state));
  expect(parsed).not.toBeNull();
  return { snap, restored: restoreSnapshot(parsed!, snap.texts, ctx) };
}

describe("session snapshot", () => {
  it("brings every kept kind back with what reopens it", () => {
    const { snap, restored } = roundTrip(all, layout);
    // The query text travels as a text of its own, not inside the layout.
    expect(JSON.stringify(snap.state)).not.toContain("select * from cities");
    const byId = new Map(restored.documents.map((d) => [d.id, d]));
    const cases: [string, Record<string, unknown>][] = [
      [
        "q1",
        {
          query: "select * from cities",
          connectionId: "c1",
          sessionId: "",
          restorePending: true,
          color: "#abc",
          horizontalResizerPos: 210,
        },
      ],
      [
        "t1",
        {
          tableName: "cities",
          offset: 100,
          restorePending: true,
          updatedRowIndexes: [0],
          newRecordRows: [["", "Tromsø"]],
          data: [],
        },
      ],
      [
        "f1",
        {
          filePath: "/tmp/notes.md",
          fileMode: "markdown",
          state: "loading",
          fileContents: "changed",
          modified: true,
          caption: "*/tmp/notes.md",
        },
      ],
      // A text that never had a file comes back whole and still asks for a path on save.
      ["u1", { fileContents: "draft", untitled: true, modified: true, state: "normal" }],
      ["w", { type: DocumentType.Welcome }],
      ["st", { type: DocumentType.Settings }],
      ["h", { filePath: "help://x", state: "loading" }],
      ["r", { key: "user:1", connectionId: "c2", restorePending: true, color: "" }],
    ];
    for (const [id, fields] of cases) expect(byId.get(id), id).toMatchObject(fields);
    expect(byId.get("t1")).toMatchObject({ updatedRows: { 0: ["1", "Bergen"] } });
    expect(byId.get("t1")).toMatchObject({
      sortInfo: { columnName: "name", sortOrder: "descending" },
    });
    // The edits are of rows of the filtered page of that size.
    expect(byId.get("t1")).toMatchObject({ filter: "population > 5", limit: 500 });
    expect(byId.has("plan")).toBe(false);
    expect(restored.cursors.get("q1")).toEqual({ anchor: 3, head: 9 });
    expect(restored.filesToRead).toEqual([
      { docId: "f1", filePath: "/tmp/notes.md", keepText: true },
      { docId: "h", filePath: "help://x", keepText: false },
    ]);
  });

  it("keeps the pane tree and sizes, without the documents that are not kept", () => {
    const { restored } = roundTrip(all, layout);
    expect(restored.layout).toEqual({
      root: {
        kind: "group",
        id: "g",
        orientation: "Vertical",
        size: 0.4,
        pane0: { kind: "pane", id: "1", documentIds: ["q1", "w"], activeDocumentId: "w" },
        pane1: {
          kind: "pane",
          id: "2",
          documentIds: ["t1", "f1", "u1", "st", "h", "r"],
          activeDocumentId: "t1",
        },
      },
      activePaneId: "2",
      activeDocumentId: "t1",
    });
  });

  it("never keeps the form of a new connection, which may hold a password", () => {
    const form: AnyDocument = {
      ...base,
      id: "n",
      type: DocumentType.NewConnection,
      caption: "New Connection",
      form: { name: "x", password: "hunter2" } as never,
    };
    const snap = takeSnapshot(
      [form],
      { ...layout, root: { kind: "pane", id: "1", documentIds: ["n"], activeDocumentId: "n" } },
      new Map(),
    );
    expect(JSON.stringify(snap.state)).not.toContain("hunter2");
    expect(
      restoreSnapshot(parseSnapshotState(JSON.stringify(snap.state))!, snap.texts, ctx).documents,
    ).toHaveLength(1);
  });

  it("brings texts read later back waiting, modified, and keeps their keys until they come", () => {
    const snap = takeSnapshot(all, layout, new Map());
    const parsed = parseSnapshotState(JSON.stringify(snap.state))!;
    // The shown tabs hold no text: a plan, which is not kept, and a table.
    expect(shownTextKeys(parsed)).toEqual([]);
    const deferredKeys = new Set(snap.texts.keys());
    const restored = restoreSnapshot(parsed, new Map(), { ...ctx, deferredKeys });
    const byId = new Map(restored.documents.map((d) => [d.id, d]));
    expect(byId.get("q1")).toMatchObject({ query: "", pendingTextKey: "q-q1" });
    expect(byId.get("f1")).toMatchObject({ modified: true, pendingTextKey: "t-f1" });
    expect(byId.get("u1")).toMatchObject({ untitled: true, pendingTextKey: "t-u1" });
    expect(restored.filesToRead).toContainEqual({
      docId: "f1",
      filePath: "/tmp/notes.md",
      keepText: true,
    });
    // Saved again before the texts arrive: the keys are kept, no empty text replaces them.
    const again = takeSnapshot(restored.documents, restored.layout, new Map());
    expect([...again.texts.keys()]).toEqual([]);
    expect(again.pendingKeys.sort()).toEqual(["q-q1", "t-f1", "t-u1"]);
  });

  it("names the connections that were open, once each, and reads back only their ids", () => {
    const snap = takeSnapshot(all, layout, new Map(), ["c1", "c2", "c1"]);
    expect(snap.state.openConnections).toEqual(["c1", "c2"]);
    expect(parseSnapshotState(JSON.stringify(snap.state))!.openConnections).toEqual(["c1", "c2"]);
    expect(takeSnapshot(all, layout, new Map()).state.openConnections).toBeUndefined();
    const odd = { ...snap.state, openConnections: ["c1", 7, "", null] };
    expect(parseSnapshotState(JSON.stringify(odd))!.openConnections).toEqual(["c1"]);
  });

  it("refuses what this client did not write and drops malformed parts", () => {
    for (const bad of [
      "",
      "{",
      "[]",
      '{"version":2,"layout":{},"documents":[]}',
      '{"version":1,"documents":[],"layout":{"root":{"kind":"pane"}}}',
    ]) {
      expect(parseSnapshotState(bad), bad).toBeNull();
    }
    const state = {
      version: 1,
      layout: {
        root: {
          kind: "pane",
          id: "1",
          documentIds: ["t", "t", "gone", "x"],
          activeDocumentId: "gone",
        },
        activePaneId: "9",
        activeDocumentId: "gone",
      },
      documents: [
        7,
        { kind: "nonsense", id: "x" },
        {
          kind: "table",
          id: "t",
          connectionId: "c1",
          tableName: "a",
          sortInfo: { hasSortInfo: "yes" },
          edits: {
            updatedRowIndexes: [0, -1, "2"],
            updatedRows: { 0: [1, 2] },
            markedForDeletionRowIds: [{ id: "1" }],
            toBeDeletedRowIndexes: [],
          },
        },
        { kind: "welcome", id: "w" },
      ],
    };
    const restored = restoreSnapshot(parseSnapshotState(JSON.stringify(state))!, new Map(), ctx);
    expect(restored.documents.map((d) => d.id)).toEqual(["t", "w"]);
    // "w" is named by no pane: it joins the first one rather than being out of reach.
    expect(restored.layout.root).toEqual({
      kind: "pane",
      id: "1",
      documentIds: ["t", "w"],
      activeDocumentId: "t",
    });
    expect(restored.layout.activePaneId).toBe("1");
    expect(restored.documents[0]).toMatchObject({ ...emptyTableEdits(), sortInfo: noSort });
  });
});
