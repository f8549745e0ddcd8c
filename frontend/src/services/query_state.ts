import type { SessionInfo } from "../api/messages";
import type { QueryResultMessage } from "../api/protocol";
import type { DocumentPatch, ResultDocument } from "../entities/document";

// How a query document changes while its queries run, as pure patches of the document.

/** A query of the document is running: from its start until its result or a cancel. */
export function isRunning(doc: Pick<ResultDocument, "state">): boolean {
  return doc.state === "loading" || doc.state === "executing";
}

/** A run starts at `now` (milliseconds of the client's clock). */
export function runStartPatch(now: number = Date.now()): DocumentPatch {
  return {
    state: "loading",
    errorMessage: "",
    errorPosition: -1,
    runStartedAt: now,
    elapsedMs: undefined,
    cancelled: false,
  };
}

/** The run could not start; the document shows why. */
export function runFailedPatch(message: string): DocumentPatch {
  return { state: "error", errorMessage: message, errorPosition: -1 };
}

/** A cancel does not wait for the back end: the document is idle again at once. */
export function cancelPatch(): DocumentPatch {
  return { state: "normal", cancelled: true };
}

/**
 * The patch for an "SCQueryResult" message. A success replaces the result; a failure keeps the
 * last result and records the error and its position (-1 when the server named none).
 */
export function resultPatch(
  msg: Pick<QueryResultMessage, "success" | "errorMessage"> & {
    data?: QueryResultMessage["data"] | null;
  },
  run: { startedAt?: number; cancelled?: boolean; now?: number } = {},
): DocumentPatch {
  const data = msg.data ?? null;
  const now = run.now ?? Date.now();
  const elapsedMs =
    run.startedAt !== undefined && now >= run.startedAt ? now - run.startedAt : undefined;
  if (msg.success) return { state: "normal", queryResult: data, elapsedMs, cancelled: false };
  // The interrupted run of a cancel reports its end as a failure: the cancel is what it shows.
  if (run.cancelled) return { state: "normal", cancelled: true };
  const position = Number(data?.errorPosition ?? 0);
  return {
    state: "error",
    errorMessage: msg.errorMessage || data?.errorMessage || "",
    errorPosition: Number.isInteger(position) && position > 0 ? position : -1,
    elapsedMs,
  };
}

/** Binding a document to another session leaves no trace of the old one's results. */
export function rebindPatch(session: SessionInfo): DocumentPatch {
  return {
    connectionId: session.connectionId,
    sessionId: session.sessionId,
    database_type: session.databaseType,
    color: session.color,
    state: "normal",
    queryResult: null,
    errorMessage: "",
    errorPosition: -1,
    elapsedMs: undefined,
    cancelled: false,
  };
}

/**
 * The editor offset (UTF-16 units) of the character an error position names: positions count
 * characters from 1, so position p is the character at index p - 1. Past the end is the end.
 */
export function errorPositionToOffset(text: string, position: number): number {
  if (position < 1) return 0;
  let offset = 0;
  for (let i = 0; i < position - 1 && offset < text.length; i++) {
    offset += (text.codePointAt(offset) ?? 0) > 0xffff ? 2 : 1;
  }
  return Math.min(offset, text.length);
}
