import type { ServerInfo } from "../api/messages";
import { newUuid } from "../api/uuid";
import type { SchemaDesignerDocument } from "../entities/document";
import { DocumentCaption, DocumentType } from "../entities/document_types";
import type { Rect } from "../entities/schema_designer";
import { findSession, firstDatabase, useConnectionStore } from "../store/connection_store";
import { activeDocument, findDocument, layoutActions, useLayoutStore } from "../store/layout_store";
import { itemsOf, layoutItems, mergeItems } from "./schema_designer";
import { hasFields, loadServerFields } from "./sessions";
import { showAlert } from "./ui_actions";

// Opening schema designer documents and keeping them in step with their session's tables.

export const notConnectedText = "Not connected to session";
export const schemaGraphCaption = "View Database Schema Graph";

/**
 * Opens a designer over the tables of the session's first database, once their columns are
 * known: the listing of a session is read without them until a designer asks.
 */
export function openSchemaDesigner(sessionId: string): void {
  const info = useConnectionStore.getState().serverInfo[sessionId];
  if (!findSession(sessionId) || !info) {
    showAlert("Error", notConnectedText);
    return;
  }
  if (hasFields(info)) {
    addDesigner(sessionId, info);
    return;
  }
  void loadServerFields(sessionId).then((loaded) => {
    const fresh = useConnectionStore.getState().serverInfo[sessionId];
    // A failed read was shown already.
    if (!loaded) return;
    if (!findSession(sessionId) || !fresh) showAlert("Error", notConnectedText);
    else addDesigner(sessionId, fresh);
  });
}

function addDesigner(sessionId: string, info: ServerInfo): void {
  const session = findSession(sessionId);
  if (!session) return;
  const doc: SchemaDesignerDocument = {
    id: newUuid(),
    type: DocumentType.SchemaDesigner,
    caption: DocumentCaption.SchemaDesigner,
    persisted: false,
    state: "normal",
    sessionId,
    connectionId: session.connectionId,
    color: session.color,
    databaseType: session.databaseType,
    tables: itemsOf(firstDatabase(info)),
    notes: [],
    connections: [],
    viewPort: null,
    refreshToken: 1,
    laidOut: false,
  };
  layoutActions.addDocument(doc);
}

/** The palette's entry: the active document's session, else the first SQL session. */
export function openSchemaDesignerForActive(): void {
  const sessions = useConnectionStore.getState().sessions;
  const current = activeDocument()?.sessionId;
  const session =
    sessions.find((s) => s.sessionId === current && s.databaseType !== "redis") ??
    sessions.find((s) => s.databaseType !== "redis");
  if (!session) {
    showAlert("Error", notConnectedText);
    return;
  }
  openSchemaDesigner(session.sessionId);
}

function designer(id: string): SchemaDesignerDocument | undefined {
  const doc = findDocument(id);
  return doc?.type === DocumentType.SchemaDesigner ? doc : undefined;
}

/** The first display: the items get their automatic places. */
export function designerLaidOut(id: string): void {
  const doc = designer(id);
  if (!doc || doc.laidOut) return;
  layoutActions.updateDocument(id, {
    tables: layoutItems(doc.tables),
    laidOut: true,
    refreshToken: doc.refreshToken + 1,
  });
}

export function designerScrolled(id: string, viewPort: Rect): void {
  const doc = designer(id);
  if (!doc) return;
  const v = doc.viewPort;
  if (
    v &&
    v.top === viewPort.top &&
    v.left === viewPort.left &&
    v.width === viewPort.width &&
    v.height === viewPort.height
  )
    return;
  layoutActions.updateDocument(id, { viewPort });
}

/** New server information of a session: its designers add new tables and keep their places. */
function refreshDesigners(sessionId: string, info: ServerInfo): void {
  // A listing read without columns (asked before the designer opened) leaves the boxes as they are.
  if (!hasFields(info)) return;
  for (const d of useLayoutStore.getState().documents) {
    if (d.type !== DocumentType.SchemaDesigner || d.sessionId !== sessionId) continue;
    const fresh = itemsOf(firstDatabase(info));
    const tables = d.laidOut ? mergeItems(d.tables, fresh) : fresh;
    layoutActions.updateDocument(d.id, { tables, refreshToken: d.refreshToken + 1 });
  }
}

/** Follows the sessions' server information; the returned function stops. */
export function startSchemaDesigners(): () => void {
  return useConnectionStore.subscribe((state, prev) => {
    if (state.serverInfo === prev.serverInfo) return;
    for (const [sessionId, info] of Object.entries(state.serverInfo)) {
      if (prev.serverInfo[sessionId] !== info) refreshDesigners(sessionId, info);
    }
  });
}
