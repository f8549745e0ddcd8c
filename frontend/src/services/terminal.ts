import type { SessionInfo } from "../api/messages";
import type { TerminalDataMessage } from "../api/protocol";
import { newUuid } from "../api/uuid";
import { DocumentCaption, DocumentType, GenericDocType } from "../entities/document_types";
import type { AnyDocument, GenericDocument } from "../entities/document";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { getApi } from "./api_instance";
import { onPush } from "./push_router";

// Terminal documents: a shell of the back end's machine, or the command-line client of a
// database session, under a pseudo-terminal. The program lives as long as its document: it is
// started when the document's view first appears and stopped when the document is closed, so
// that moving the tab to another pane keeps it. Output is routed by terminal id (the document
// id) to the view that shows it; output that arrives while no view is shown is kept (bounded)
// and written when one appears.

export const TerminalMessageTypes = {
  Ctl: "CSTerminalCtl",
  Input: "CSTerminalMessage",
  Data: "SCTerminalDataMessage",
} as const;

/** What a terminal document runs: the user's shell, or a session's command-line client. */
export interface TerminalData extends Record<string, unknown> {
  sessionId?: string;
}

type Writer = (data: string) => void;

const maxHeldOutput = 1 << 20;
const writers = new Map<string, Writer>();
const held = new Map<string, string>();
const started = new Set<string>();

export function isTerminalDocument(doc: AnyDocument): doc is GenericDocument {
  return doc.type === DocumentType.Generic && doc.docType === GenericDocType.Terminal;
}

function ctl(terminalId: string, action: string, data: Record<string, string> = {}): void {
  getApi().post(TerminalMessageTypes.Ctl, { terminalId, action, data });
}

/** Opens a terminal document running the user's shell. */
export function openTerminal(): void {
  layoutActions.addDocument({
    id: newUuid(),
    type: DocumentType.Generic,
    caption: DocumentCaption.Terminal,
    persisted: false,
    state: "normal",
    docType: GenericDocType.Terminal,
    data: {},
  });
}

/** Opens a terminal document running the database's own command-line client for a session. */
export function openCommandLineClient(session: SessionInfo): void {
  layoutActions.addDocument({
    id: newUuid(),
    type: DocumentType.Generic,
    caption: DocumentCaption.Terminal + " [" + session.sessionName + "]",
    persisted: false,
    state: "normal",
    docType: GenericDocType.Terminal,
    sessionId: session.sessionId,
    connectionId: session.connectionId,
    color: session.color,
    data: { sessionId: session.sessionId },
  });
}

/**
 * Connects a view to its terminal: starts the program on the first call for the document, and
 * writes held and later output through `write`. Returns the disconnect function.
 */
export function attachTerminalView(doc: GenericDocument, write: Writer): () => void {
  const id = doc.id;
  writers.set(id, write);
  const pending = held.get(id);
  if (pending) {
    held.delete(id);
    write(pending);
  }
  if (!started.has(id)) {
    started.add(id);
    const sessionId = (doc.data as TerminalData | undefined)?.sessionId;
    if (sessionId) ctl(id, "openClient", { sessionId });
    else ctl(id, "open");
  }
  return () => {
    if (writers.get(id) === write) writers.delete(id);
  };
}

export function sendTerminalInput(terminalId: string, text: string): void {
  getApi().post(TerminalMessageTypes.Input, { terminalId, message: text });
}

export function sendTerminalResize(terminalId: string, rows: number, cols: number): void {
  if (!started.has(terminalId) || rows <= 0 || cols <= 0) return;
  ctl(terminalId, "resize", { rows: String(rows), cols: String(cols) });
}

function onTerminalData(msg: TerminalDataMessage): void {
  const id = msg.terminalId ?? "";
  const data = msg.data ?? "";
  if (!id || !data) return;
  const write = writers.get(id);
  if (write) {
    write(data);
    return;
  }
  if (!started.has(id)) return;
  const text = (held.get(id) ?? "") + data;
  held.set(id, text.length > maxHeldOutput ? text.slice(text.length - maxHeldOutput) : text);
}

/** Stops the program of every terminal document that was closed. */
function closeRemoved(documents: AnyDocument[]): void {
  if (started.size === 0) return;
  const open = new Set(documents.map((d) => d.id));
  for (const id of [...started]) {
    if (open.has(id)) continue;
    started.delete(id);
    held.delete(id);
    writers.delete(id);
    ctl(id, "close");
  }
}

/** Routes terminal output and ends closed documents' programs; returns the uninstaller. */
export function startTerminals(): () => void {
  const removePush = onPush(TerminalMessageTypes.Data, onTerminalData);
  const unsubscribe = useLayoutStore.subscribe((s, prev) => {
    if (s.documents !== prev.documents) closeRemoved(s.documents);
  });
  return () => {
    removePush();
    unsubscribe();
  };
}
