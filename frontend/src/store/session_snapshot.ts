import type { TableDataSortInfo } from "../api/messages";
import type { AnyDocument, QueryDocument, TextFileDocument } from "../entities/document";
import type { DocumentTypeId } from "../entities/document_types";
import { DocumentCaption, DocumentType } from "../entities/document_types";
import type { PaneLayout, PaneNode } from "../entities/pane";
import { initialPaneLayout } from "../entities/pane";
import type { TableDataDocument, TableEdits } from "../entities/table_data";
import { emptyTableEdits, noSort, validPageSize } from "../entities/table_data";

// The session snapshot: the open documents and the pane tree, reduced to what brings them back
// after a restart (what reopens each document, the unsaved texts, the pending table edits), and
// back again. Pure functions; the service that writes and reads the snapshot is
// services/session_restore.ts.
//
// Texts are not kept in the layout: each query text and each unsaved text document goes into a
// text of its own under a key, so that a save sends only the texts that changed.

export const snapshotVersion = 1;

export interface SavedCursor {
  anchor: number;
  head: number;
}

export type SavedDocument =
  | { kind: "welcome"; id: string }
  | { kind: "settings"; id: string }
  | { kind: "help"; id: string; caption: string; filePath: string }
  | { kind: "newConnection"; id: string }
  | {
      kind: "query";
      id: string;
      caption: string;
      connectionId: string;
      textKey: string;
      cursor?: SavedCursor;
      horizontalResizerPos: number;
      verticalResizerPos: number;
    }
  | {
      kind: "text";
      id: string;
      caption: string;
      filePath: string;
      fileMode: string;
      /** Set when the document holds text that is not on disk (changed, or never saved). */
      textKey?: string;
      /** True for a document that was never saved: there is no file to read back. */
      unsavedFile?: boolean;
    }
  | {
      kind: "table";
      id: string;
      caption: string;
      connectionId: string;
      tableName: string;
      updatable: boolean;
      offset: number;
      sortInfo: TableDataSortInfo;
      /** The rows' filter and the page size: the edits are of rows of that page. */
      filter?: string;
      limit?: number;
      edits: TableEdits;
    }
  | {
      kind: "databaseInfo";
      id: string;
      caption: string;
      connectionId: string;
      databaseType: string;
    }
  | { kind: "redisObject"; id: string; caption: string; connectionId: string; key: string };

export interface SnapshotState {
  version: number;
  layout: PaneLayout;
  documents: SavedDocument[];
  /** The saved connections that had an open session when the snapshot was written. */
  openConnections?: string[];
}

/** What a save writes: the layout and every text it refers to, by key. */
export interface Snapshot {
  state: SnapshotState;
  texts: Map<string, string>;
  /** Keys of texts the layout refers to that are not read back yet: kept as they are on disk. */
  pendingKeys: string[];
}

/** Keys are file names in the data directory: letters, digits, "-" and "_". */
export function textKey(prefix: string, docId: string): string {
  return (prefix + "-" + docId).replace(/[^A-Za-z0-9_-]/g, "_").slice(0, 64);
}

/** Whether a text document holds text that differs from its file, or has no file yet. */
export function textDocumentModified(doc: TextFileDocument): boolean {
  if (doc.untitled === true || doc.modified === true) return true;
  return doc.savedContents !== undefined && doc.savedContents !== doc.fileContents;
}

/** Cursor and selection of the query documents, kept beside the store (they change often). */
export type CursorTable = ReadonlyMap<string, SavedCursor>;

function saveDocument(
  doc: AnyDocument,
  cursors: CursorTable,
  texts: Map<string, string>,
  pendingKeys: string[],
): SavedDocument | null {
  switch (doc.type) {
    case DocumentType.Welcome:
      return { kind: "welcome", id: doc.id };
    case DocumentType.Settings:
      return { kind: "settings", id: doc.id };
    case DocumentType.Help:
      return { kind: "help", id: doc.id, caption: doc.caption, filePath: doc.filePath };
    case DocumentType.NewConnection:
      // The form may hold a password: it comes back empty.
      return { kind: "newConnection", id: doc.id };
    case DocumentType.Query: {
      const key = doc.pendingTextKey ?? textKey("q", doc.id);
      if (doc.pendingTextKey !== undefined) pendingKeys.push(key);
      else texts.set(key, doc.query);
      const cursor = cursors.get(doc.id);
      return {
        kind: "query",
        id: doc.id,
        caption: doc.caption,
        connectionId: doc.connectionId,
        textKey: key,
        ...(cursor ? { cursor } : {}),
        horizontalResizerPos: doc.horizontalResizerPos,
        verticalResizerPos: doc.verticalResizerPos,
      };
    }
    case DocumentType.TextFile: {
      if (doc.state === "error") return null;
      const neverSaved = doc.untitled === true;
      const saved: SavedDocument = {
        kind: "text",
        id: doc.id,
        caption: doc.caption,
        filePath: doc.filePath,
        fileMode: doc.fileMode,
        ...(neverSaved ? { unsavedFile: true } : {}),
      };
      if (doc.pendingTextKey !== undefined) {
        pendingKeys.push(doc.pendingTextKey);
        saved.textKey = doc.pendingTextKey;
      } else if (textDocumentModified(doc)) {
        const key = textKey("t", doc.id);
        texts.set(key, doc.fileContents);
        saved.textKey = key;
      }
      return saved;
    }
    case DocumentType.TableData:
      return {
        kind: "table",
        id: doc.id,
        caption: doc.caption,
        connectionId: doc.connectionId,
        tableName: doc.tableName,
        updatable: doc.updatable,
        offset: doc.offset,
        sortInfo: doc.sortInfo,
        filter: doc.filter,
        limit: doc.limit,
        edits: {
          newRecordRows: doc.newRecordRows,
          updatedRows: doc.updatedRows,
          updatedRowIndexes: doc.updatedRowIndexes,
          markedForDeletionRowIds: doc.markedForDeletionRowIds,
          toBeDeletedRowIndexes: doc.toBeDeletedRowIndexes,
        },
      };
    case DocumentType.DatabaseInfo:
      return {
        kind: "databaseInfo",
        id: doc.id,
        caption: doc.caption,
        connectionId: doc.connectionId,
        databaseType: doc.databaseType,
      };
    case DocumentType.RedisObject:
      return {
        kind: "redisObject",
        id: doc.id,
        caption: doc.caption,
        connectionId: doc.connectionId,
        key: doc.key,
      };
    default:
      // Plans, exports, forms of stored connections, terminals and viewers start again from
      // their openers; they are not brought back.
      return null;
  }
}

/** The pane tree without the documents that are not kept; panes left empty stay. */
function pruneLayout(node: PaneNode, kept: ReadonlySet<string>): PaneNode {
  if (node.kind === "pane") {
    const documentIds = node.documentIds.filter((id) => kept.has(id));
    const activeDocumentId = kept.has(node.activeDocumentId)
      ? node.activeDocumentId
      : (documentIds[documentIds.length - 1] ?? "");
    return { ...node, documentIds, activeDocumentId };
  }
  return { ...node, pane0: pruneLayout(node.pane0, kept), pane1: pruneLayout(node.pane1, kept) };
}

export function takeSnapshot(
  documents: readonly AnyDocument[],
  layout: PaneLayout,
  cursors: CursorTable,
  openConnections: readonly string[] = [],
): Snapshot {
  const texts = new Map<string, string>();
  const pendingKeys: string[] = [];
  const saved: SavedDocument[] = [];
  for (const doc of documents) {
    const s = saveDocument(doc, cursors, texts, pendingKeys);
    if (s) saved.push(s);
  }
  const kept = new Set(saved.map((d) => d.id));
  return {
    state: {
      version: snapshotVersion,
      layout: {
        root: pruneLayout(layout.root, kept),
        activePaneId: layout.activePaneId,
        activeDocumentId: kept.has(layout.activeDocumentId) ? layout.activeDocumentId : "",
      },
      documents: saved,
      ...(openConnections.length > 0 ? { openConnections: [...new Set(openConnections)] } : {}),
    },
    texts,
    pendingKeys,
  };
}

// ---- reading a snapshot back ----

/** What restoring needs from the rest of the client. */
export interface RestoreContext {
  /** The colour of a saved connection; undefined when the connection no longer exists. */
  connectionColor(connectionId: string): string | undefined;
  /** The editor mode of a file, by its name. */
  modeForFile(path: string): string;
  /** Keys of texts read later: their documents come back waiting for them. */
  deferredKeys?: ReadonlySet<string>;
}

/** The restored documents and layout, with the cursors of the query documents. */
export interface Restored {
  documents: AnyDocument[];
  layout: PaneLayout;
  cursors: Map<string, SavedCursor>;
  /** Text documents whose file must be read again (with the unsaved text, if any, kept). */
  filesToRead: { docId: string; filePath: string; keepText: boolean }[];
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown, fallback: number): number =>
  typeof v === "number" && Number.isFinite(v) ? v : fallback;

/** The saved layout as read back: documents are checked one by one when they are restored. */
export interface ParsedSnapshot {
  layout: PaneLayout;
  documents: unknown[];
  openConnections: string[];
}

/** Parses the saved layout; null for anything that is not a snapshot this client wrote. */
export function parseSnapshotState(text: string): ParsedSnapshot | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value) || value.version !== snapshotVersion) return null;
  const layout = value.layout;
  if (!Array.isArray(value.documents) || !isObject(layout) || !isPaneNode(layout.root)) {
    return null;
  }
  return {
    layout: {
      root: layout.root,
      activePaneId: str(layout.activePaneId),
      activeDocumentId: str(layout.activeDocumentId),
    },
    documents: value.documents,
    openConnections: Array.isArray(value.openConnections)
      ? value.openConnections.filter((id): id is string => typeof id === "string" && id !== "")
      : [],
  };
}

const isStringList = (v: unknown): v is string[] =>
  Array.isArray(v) && v.every((x) => typeof x === "string");

function isPaneNode(v: unknown): v is PaneNode {
  if (!isObject(v) || typeof v.id !== "string") return false;
  if (v.kind === "pane")
    return isStringList(v.documentIds) && typeof v.activeDocumentId === "string";
  return (
    v.kind === "group" &&
    (v.orientation === "Vertical" || v.orientation === "Horizontal") &&
    typeof v.size === "number" &&
    isPaneNode(v.pane0) &&
    isPaneNode(v.pane1)
  );
}

function stringRecord(v: unknown): Record<string, string> | null {
  if (!isObject(v)) return null;
  const out: Record<string, string> = {};
  for (const [k, x] of Object.entries(v)) {
    if (typeof x !== "string") return null;
    out[k] = x;
  }
  return out;
}

/** Pending edits as saved; anything malformed is dropped rather than applied wrongly. */
function validEdits(v: unknown): TableEdits {
  const e = emptyTableEdits();
  if (!isObject(v)) return e;
  const list = (x: unknown): unknown[] => (Array.isArray(x) ? x : []);
  const indexes = (x: unknown) =>
    list(x).filter((n): n is number => typeof n === "number" && Number.isInteger(n) && n >= 0);
  e.newRecordRows = list(v.newRecordRows).filter(isStringList);
  e.updatedRowIndexes = indexes(v.updatedRowIndexes);
  if (isObject(v.updatedRows)) {
    for (const i of e.updatedRowIndexes) {
      const row = v.updatedRows[String(i)];
      if (isStringList(row)) e.updatedRows[i] = row;
    }
    e.updatedRowIndexes = e.updatedRowIndexes.filter((i) => e.updatedRows[i] !== undefined);
  } else {
    e.updatedRowIndexes = [];
  }
  const ids = list(v.markedForDeletionRowIds).map(stringRecord);
  const toDelete = indexes(v.toBeDeletedRowIndexes);
  // The two lists go together: one primary-key record per row marked for deletion.
  if (ids.length === toDelete.length && ids.every((r) => r !== null)) {
    e.markedForDeletionRowIds = ids.filter((r): r is Record<string, string> => r !== null);
    e.toBeDeletedRowIndexes = toDelete;
  }
  return e;
}

function validSort(v: unknown): TableDataSortInfo {
  if (!isObject(v) || typeof v.hasSortInfo !== "boolean") return noSort;
  const order = v.sortOrder === "ascending" || v.sortOrder === "descending" ? v.sortOrder : "none";
  return { hasSortInfo: v.hasSortInfo, columnName: str(v.columnName), sortOrder: order };
}

function base(id: string, caption: string) {
  return { id, caption, persisted: false, state: "normal" as const };
}

function restoreDocument(
  saved: Record<string, unknown>,
  texts: ReadonlyMap<string, string>,
  ctx: RestoreContext,
  out: Restored,
): AnyDocument | null {
  const id = str(saved.id);
  if (!id) return null;
  const caption = str(saved.caption);
  const connectionId = str(saved.connectionId);
  switch (saved.kind) {
    case "welcome":
      return { ...base(id, DocumentCaption.Welcome), type: DocumentType.Welcome };
    case "settings":
      return { ...base(id, DocumentCaption.Settings), type: DocumentType.Settings };
    case "help":
      out.filesToRead.push({ docId: id, filePath: str(saved.filePath), keepText: false });
      return {
        ...base(id, caption),
        type: DocumentType.Help,
        state: "loading",
        filePath: str(saved.filePath),
        contents: "",
      };
    case "newConnection":
      return { ...base(id, DocumentCaption.NewConnection), type: DocumentType.NewConnection };
    case "query": {
      const color = ctx.connectionColor(connectionId);
      const key = str(saved.textKey);
      const deferred = ctx.deferredKeys?.has(key) === true;
      const text = texts.get(key);
      // A query whose connection is gone still brings its text back; it runs nowhere until the
      // user copies it elsewhere.
      const cursor = saved.cursor;
      if (isObject(cursor)) {
        out.cursors.set(id, { anchor: num(cursor.anchor, 0), head: num(cursor.head, 0) });
      }
      const doc: QueryDocument = {
        ...base(id, caption || DocumentCaption.Query),
        type: DocumentType.Query,
        persisted: true,
        connectionId,
        sessionId: "",
        database_type: "",
        queryId: "",
        color: color ?? "",
        query: text ?? "",
        errorMessage: "",
        errorPosition: -1,
        queryResult: null,
        horizontalResizerPos: num(saved.horizontalResizerPos, 300),
        verticalResizerPos: num(saved.verticalResizerPos, 300),
        restorePending: true,
        ...(deferred ? { pendingTextKey: key } : {}),
      };
      return doc;
    }
    case "text": {
      const filePath = str(saved.filePath);
      const key = str(saved.textKey);
      const deferred = key !== "" && ctx.deferredKeys?.has(key) === true;
      const text = texts.get(key);
      const neverSaved = saved.unsavedFile === true;
      if (neverSaved && text === undefined && !deferred) return null;
      const modified = text !== undefined || deferred;
      if (!neverSaved) out.filesToRead.push({ docId: id, filePath, keepText: modified });
      // Unsaved text comes back marked as modified; the file's text is read again to compare.
      const doc: TextFileDocument = {
        ...base(id, (modified ? "*" : "") + filePath),
        type: DocumentType.TextFile,
        state: neverSaved ? "normal" : "loading",
        filePath,
        fileContents: text ?? "",
        fileMode: str(saved.fileMode) || ctx.modeForFile(filePath),
        modified,
        ...(neverSaved ? { untitled: true, savedContents: "" } : {}),
        ...(deferred ? { pendingTextKey: key } : {}),
      };
      return doc;
    }
    case "table": {
      const doc: TableDataDocument = {
        ...base(id, caption),
        type: DocumentType.TableData,
        color: ctx.connectionColor(connectionId) ?? "",
        lastQueryId: "",
        sessionId: "",
        connectionId,
        tableName: str(saved.tableName),
        offset: num(saved.offset, 0),
        limit: validPageSize(saved.limit),
        totalRows: 0,
        updatable: saved.updatable !== false,
        headers: [],
        columnTypes: [],
        primaryKeys: [],
        data: [],
        ...validEdits(saved.edits),
        sortInfo: validSort(saved.sortInfo),
        filter: str(saved.filter),
        filterError: "",
        restorePending: true,
      };
      return doc;
    }
    case "databaseInfo":
      return {
        ...base(id, caption),
        type: DocumentType.DatabaseInfo,
        sessionId: "",
        connectionId,
        databaseType: str(saved.databaseType),
        color: ctx.connectionColor(connectionId) ?? "",
        serverInfo: null,
        restorePending: true,
      };
    case "redisObject":
      return {
        ...base(id, caption),
        type: DocumentType.RedisObject,
        sessionId: "",
        connectionId,
        color: ctx.connectionColor(connectionId) ?? "",
        key: str(saved.key),
        queryId: "",
        objectResult: null,
        restorePending: true,
      };
    default:
      return null;
  }
}

/** Documents and layout from a parsed snapshot; what cannot be brought back is left out. */
export function restoreSnapshot(
  state: ParsedSnapshot,
  texts: ReadonlyMap<string, string>,
  ctx: RestoreContext,
): Restored {
  const out: Restored = {
    documents: [],
    layout: initialPaneLayout(),
    cursors: new Map(),
    filesToRead: [],
  };
  const seen = new Set<string>();
  for (const saved of state.documents) {
    if (!isObject(saved)) continue;
    const doc = restoreDocument(saved, texts, ctx, out);
    if (doc && !seen.has(doc.id)) {
      seen.add(doc.id);
      out.documents.push(doc);
    }
  }
  // Each restored document appears in exactly one pane; one that no pane names joins the
  // first pane, so nothing restored is out of reach.
  const placed = new Set<string>();
  const place = (node: PaneNode): PaneNode => {
    if (node.kind === "group")
      return { ...node, pane0: place(node.pane0), pane1: place(node.pane1) };
    const documentIds = node.documentIds.filter((id) => {
      if (!seen.has(id) || placed.has(id)) return false;
      placed.add(id);
      return true;
    });
    return {
      ...node,
      documentIds,
      activeDocumentId: documentIds.includes(node.activeDocumentId)
        ? node.activeDocumentId
        : (documentIds[documentIds.length - 1] ?? ""),
    };
  };
  let root = place(state.layout.root);
  const unplaced = out.documents.map((d) => d.id).filter((id) => !placed.has(id));
  if (unplaced.length > 0) root = appendToFirstPane(root, unplaced);
  const paneIds = findPaneIds(root);
  const activePaneId = paneIds.includes(state.layout.activePaneId)
    ? state.layout.activePaneId
    : (paneIds[0] ?? "");
  out.layout = {
    root,
    activePaneId,
    activeDocumentId: seen.has(state.layout.activeDocumentId) ? state.layout.activeDocumentId : "",
  };
  return out;
}

function appendToFirstPane(node: PaneNode, ids: string[]): PaneNode {
  if (node.kind === "pane") {
    return {
      ...node,
      documentIds: [...node.documentIds, ...ids],
      activeDocumentId: node.activeDocumentId || ids[ids.length - 1] || "",
    };
  }
  return { ...node, pane0: appendToFirstPane(node.pane0, ids) };
}

function findPaneIds(node: PaneNode): string[] {
  return node.kind === "pane"
    ? [node.id]
    : [...findPaneIds(node.pane0), ...findPaneIds(node.pane1)];
}

/** The documents a restored layout shows at once: the active tab of each pane. */
function shownIds(state: ParsedSnapshot): Set<string> {
  const shown = new Set<string>();
  const walk = (node: PaneNode): void => {
    if (node.kind === "pane") shown.add(node.activeDocumentId);
    else {
      walk(node.pane0);
      walk(node.pane1);
    }
  };
  walk(state.layout.root);
  return shown;
}

/** The text keys of the documents a restored layout shows at once. */
export function shownTextKeys(state: ParsedSnapshot): string[] {
  const shown = shownIds(state);
  return allTextKeys(state)
    .filter((k) => shown.has(k.docId))
    .map((k) => k.key);
}

const savedKindTypes: Record<SavedDocument["kind"], DocumentTypeId> = {
  welcome: DocumentType.Welcome,
  settings: DocumentType.Settings,
  help: DocumentType.Help,
  newConnection: DocumentType.NewConnection,
  query: DocumentType.Query,
  text: DocumentType.TextFile,
  table: DocumentType.TableData,
  databaseInfo: DocumentType.DatabaseInfo,
  redisObject: DocumentType.RedisObject,
};

/** The kinds of the documents a restored layout shows at once, whose views render first. */
export function shownDocumentTypes(state: ParsedSnapshot): DocumentTypeId[] {
  const shown = shownIds(state);
  const types = new Set<DocumentTypeId>();
  for (const saved of state.documents) {
    if (!isObject(saved) || !shown.has(str(saved.id))) continue;
    const type = Object.hasOwn(savedKindTypes, str(saved.kind))
      ? savedKindTypes[str(saved.kind) as SavedDocument["kind"]]
      : undefined;
    if (type !== undefined) types.add(type);
  }
  return [...types];
}

/** Every text key a restored layout refers to, with its document. */
export function allTextKeys(state: ParsedSnapshot): { docId: string; key: string }[] {
  const out: { docId: string; key: string }[] = [];
  for (const saved of state.documents) {
    if (!isObject(saved)) continue;
    const key = str(saved.textKey);
    if (key !== "" && (saved.kind === "query" || saved.kind === "text")) {
      out.push({ docId: str(saved.id), key });
    }
  }
  return out;
}
