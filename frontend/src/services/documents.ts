import type { Connection, SessionInfo } from "../api/messages";
import type {
  AnyDocument,
  HelpDocument,
  Kind,
  SettingsDocument,
  TextFileDocument,
  WelcomeDocument,
} from "../entities/document";
import type { DocumentTypeId } from "../entities/document_types";
import { DocumentCaption, DocumentType, GenericDocType } from "../entities/document_types";
import { newUuid } from "../api/uuid";
import { activeDocument, findDocument, layoutActions, useLayoutStore } from "../store/layout_store";
import { findConnection, findSession, useConnectionStore } from "../store/connection_store";
import { useSettingsStore } from "../store/settings_store";
import { useTreeExpansion } from "../store/tree_expansion";
import { useUiStore } from "../store/ui_store";
import { extraBool } from "../store/user_config";
import { findPane } from "../store/pane_tree";
import { hasPendingChanges } from "../store/table_edits";
import { baseName } from "../utils/path";
import { getApi } from "./api_instance";
import { modeForFile } from "./mime_modes";
import { discardTextQuestion } from "./text_files";
import { showAlert } from "./ui_actions";

// Opening and closing documents, with the rules that differ by kind.

export const maxTextFileBytes = 52428800;
export const tooLargeText = "File is too large to open";
export const helpIndexPath = "help://help/compiled/index.chf";
export const changelogPath = "help://help/compiled/changelog.chf";

function baseDoc<T extends DocumentTypeId>(type: T, caption: string): Kind<T> {
  return { id: newUuid(), type, caption, persisted: false, state: "normal" };
}

/** Activates the open document of the kind, or opens `doc` when there is none. */
function openSingleton(doc: WelcomeDocument | SettingsDocument): void {
  const existing = useLayoutStore.getState().documents.find((d) => d.type === doc.type);
  if (existing) layoutActions.activateDocument(existing.id);
  else layoutActions.addDocument(doc);
}

export const openWelcome = () =>
  openSingleton(baseDoc(DocumentType.Welcome, DocumentCaption.Welcome));
export const openSettings = () =>
  openSingleton(baseDoc(DocumentType.Settings, DocumentCaption.Settings));

export function openDebugDocument(): void {
  layoutActions.addDocument(baseDoc(DocumentType.Debug, DocumentCaption.Debug));
}

export function openNewConnection(): void {
  layoutActions.addDocument({
    ...baseDoc(DocumentType.NewConnection, DocumentCaption.NewConnection),
    color: "",
  });
}

/** An Edit Connection document holding a copy of the stored record. */
export function openEditConnection(connection: Connection): void {
  layoutActions.addDocument({
    ...baseDoc(DocumentType.EditConnection, DocumentCaption.EditConnection),
    connection: { ...connection },
  });
}

export const disconnectedText = "Disconnected from database";
export const connectionNotFoundText = "Connection not found";

/** The session's database information document, activated when it is already open. */
export function openDatabaseInfo(session: SessionInfo): void {
  const existing = useLayoutStore
    .getState()
    .documents.find(
      (d) => d.type === DocumentType.DatabaseInfo && d.sessionId === session.sessionId,
    );
  if (existing) {
    layoutActions.activateDocument(existing.id);
    return;
  }
  if (!findConnection(session.connectionId)) {
    showAlert("Error", connectionNotFoundText);
    return;
  }
  layoutActions.addDocument({
    ...baseDoc(DocumentType.DatabaseInfo, "DbInfo [" + session.sessionName + "]"),
    sessionId: session.sessionId,
    connectionId: session.connectionId,
    databaseType: session.databaseType,
    color: session.color,
    serverInfo: useConnectionStore.getState().serverInfo[session.sessionId] ?? null,
  });
}

/** A new export document for one table of a session. */
export function openExport(sessionId: string, tableName: string): void {
  const session = findSession(sessionId);
  if (!session) {
    showAlert("Error", disconnectedText);
    return;
  }
  layoutActions.addDocument({
    ...baseDoc(DocumentType.Export, DocumentCaption.Export),
    sessionId,
    connectionId: session.connectionId,
    tableName,
    color: session.color,
    queryId: "",
    exportResult: null,
  });
}

export function openFeedback(): void {
  const existing = useLayoutStore
    .getState()
    .documents.find(
      (d) => d.type === DocumentType.Generic && d.docType === GenericDocType.Feedback,
    );
  if (existing) {
    layoutActions.activateDocument(existing.id);
    return;
  }
  layoutActions.addDocument({
    ...baseDoc(DocumentType.Generic, DocumentCaption.Feedback),
    docType: GenericDocType.Feedback,
    data: {},
  });
}

/** Bytes in the hex viewer (a generic document holding them as two-digit hex texts). */
export function openHexViewer(contents: string[]): void {
  layoutActions.addDocument({
    ...baseDoc(DocumentType.Generic, DocumentCaption.HexViewer),
    docType: GenericDocType.HexViewer,
    data: { contents },
  });
}

/** A new text document that exists only in the client until it is saved. */
export function openNewTextDocument(path: string, contents = ""): void {
  layoutActions.addDocument({
    ...baseDoc(DocumentType.TextFile, path),
    filePath: path,
    fileContents: contents,
    savedContents: contents,
    untitled: true,
    fileMode: modeForFile(useUiStore.getState().mimeModes, path),
  });
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/**
 * Opens a file of the disk (or a pseudo path) as a text document; a file that is open already is
 * activated instead. A file whose content is not text opens read-only.
 */
export async function openTextFile(path: string): Promise<void> {
  const open = useLayoutStore
    .getState()
    .documents.find(
      (d) => d.type === DocumentType.TextFile && d.filePath === path && d.untitled !== true,
    );
  if (open) {
    layoutActions.activateDocument(open.id);
    return;
  }
  const doc: TextFileDocument = {
    ...baseDoc(DocumentType.TextFile, path),
    state: "loading",
    filePath: path,
    fileContents: "",
    fileMode: "text",
  };
  layoutActions.addDocument(doc);
  const api = getApi();
  // Asked for together, so that a large file does not wait a round trip for its information;
  // the back end refuses to read a file above the limit on its own.
  // Pseudo paths ("app://version", "help://...") have no file information: the read decides.
  const infoReply = api.getStaticFileInfo(path).catch(() => null);
  const read = api.openStaticFile(path);
  // Handled below, after the information; marked handled now in case it fails first.
  read.catch(() => {});
  const info = await infoReply;
  if (info && Number(info.size) > maxTextFileBytes) {
    showAlert("Error", "File is too large to open");
    layoutActions.updateDocument(doc.id, { state: "error", errorMessage: tooLargeText });
    return;
  }
  try {
    const contents = await read;
    layoutActions.updateDocument(doc.id, {
      state: "normal",
      fileContents: contents,
      savedContents: contents,
      readOnly: info?.isBinary === true,
      lossy: contents.includes("\uFFFD"),
      fileMode: modeForFile(useUiStore.getState().mimeModes, path),
    });
  } catch (err) {
    layoutActions.updateDocument(doc.id, { state: "error", errorMessage: errorText(err) });
  }
}

export async function openHelp(path: string): Promise<void> {
  const doc: HelpDocument = {
    ...baseDoc(DocumentType.Help, baseName(path)),
    state: "loading",
    filePath: path,
    contents: "",
  };
  layoutActions.addDocument(doc);
  try {
    const contents = await getApi().openStaticFile(path);
    layoutActions.updateDocument(doc.id, { state: "normal", contents });
  } catch {
    // An unreadable help file leaves the document empty.
    layoutActions.updateDocument(doc.id, { state: "normal" });
  }
}

/**
 * The session a new query without a named session runs on: that of the selected tree node, else
 * that of the active document, else the first open one.
 */
function sessionForNewQuery(sessions: readonly SessionInfo[]): SessionInfo | undefined {
  const byId = (id: unknown) =>
    typeof id === "string" && id ? sessions.find((s) => s.sessionId === id) : undefined;
  return (
    byId(useTreeExpansion.getState().selectedSessionId) ??
    byId(activeDocument()?.sessionId) ??
    sessions[0]
  );
}

/** A new query document on the given session, or on the session the user is working with. */
export function openNewQuery(sessionId?: string, text = ""): void {
  const sessions = useConnectionStore.getState().sessions;
  const session = sessionId
    ? sessions.find((s) => s.sessionId === sessionId)
    : sessionForNewQuery(sessions);
  if (!session) {
    showAlert(
      "Error",
      sessionId
        ? "Disconnected from database"
        : "No active connections, connect to a database to execute queries",
    );
    return;
  }
  layoutActions.addDocument({
    ...baseDoc(DocumentType.Query, DocumentCaption.Query),
    persisted: true,
    connectionId: session.connectionId,
    sessionId: session.sessionId,
    database_type: session.databaseType,
    queryId: "",
    color: session.color,
    query: text,
    errorMessage: "",
    errorPosition: -1,
    queryResult: null,
    horizontalResizerPos: 300,
    verticalResizerPos: 300,
  });
}

export const discardEditsQuestion = (caption: string) =>
  `"${caption}" has changes that are not applied. Close it and discard them?`;

export function closeDocument(id: string): void {
  const doc = findDocument(id);
  if (!doc) return;
  if (hasUnappliedEdits(doc) && !window.confirm(discardEditsQuestion(doc.caption))) return;
  if (
    doc.type === DocumentType.TextFile &&
    hasUnsavedText(doc) &&
    !window.confirm(discardTextQuestion(doc.filePath))
  ) {
    return;
  }
  const destroy = extraBool(useSettingsStore.getState().userConfig, "destroyPaneAfterLastTab");
  layoutActions.closeDocument(id, destroy);
}

export function closeActiveDocument(): void {
  const doc = activeDocument();
  if (doc) closeDocument(doc.id);
}

/** Closes every document of a pane, one after another. */
export function closeAllInPane(documentIds: readonly string[]): void {
  for (const id of documentIds) closeDocument(id);
}

/** A text document whose text differs from what was last loaded or saved. */
export function hasUnsavedText(doc: AnyDocument): boolean {
  return doc.type === DocumentType.TextFile && doc.modified === true;
}

/** A table document with new, edited or deleted rows that are not applied yet. */
export function hasUnappliedEdits(doc: AnyDocument): boolean {
  return doc.type === DocumentType.TableData && hasPendingChanges(doc);
}

/**
 * Closes the active pane: its documents close one after another (a table with unapplied changes
 * asks first), and the pane leaves the tree unless it is the only one.
 */
export function closeActivePane(): void {
  const { layout } = useLayoutStore.getState();
  const paneId = layout.activePaneId;
  const pane = findPane(layout.root, paneId);
  if (!pane) return;
  closeAllInPane([...pane.documentIds]);
  const after = findPane(useLayoutStore.getState().layout.root, paneId);
  if (after && after.documentIds.length === 0) layoutActions.closePane(paneId);
}
