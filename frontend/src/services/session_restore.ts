import type { SessionInfo } from "../api/messages";
import type { SnapshotText } from "../api/protocol";
import type { AnyDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { initialPaneLayout } from "../entities/pane";
import { create } from "zustand";
import { findConnection, useConnectionStore } from "../store/connection_store";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import type { ParsedSnapshot, Restored, SavedCursor } from "../store/session_snapshot";
import {
  allTextKeys,
  parseSnapshotState,
  restoreSnapshot,
  shownDocumentTypes,
  shownTextKeys,
  takeSnapshot,
} from "../store/session_snapshot";
import { useSettingsStore } from "../store/settings_store";
import { useUiStore } from "../store/ui_store";
import { extraBool } from "../store/user_config";
import { log } from "../utils/log";
import { getApi } from "./api_instance";
import { registerCommand } from "./commands";
import { openWelcome } from "./documents";
import { modeForFile } from "./mime_modes";
import { reloadRedisObject } from "./redis_object";
import { openSession, whenConnectionsLoaded, whenSessionsLoaded } from "./sessions";
import { requestPage } from "./table_data";
import { notify } from "./ui_actions";
import { preloadViews } from "./view_preload";

// Nothing lost: the open documents, the query texts, unsaved texts and pending table edits are
// kept in a snapshot in the data directory, written about a second after a change and when the
// page goes away, and brought back at the next start. Documents of a connection come back
// waiting for it and come to life when it opens; a connection that was open when the snapshot
// was written opens again on its own when the settings allow it.

export const saveDelayMs = 1000;
/**
 * The texts of the tabs not shown at start are read this long after the layout is restored and
 * the code of its shown views has loaded (so that they do not hold up the first paint), but at
 * most `deferredTextsMaxWaitMs` after the layout.
 */
export const deferredTextsDelayMs = 500;
export const deferredTextsMaxWaitMs = 5000;
/** A failed read of those texts is tried again this long after. */
export const deferredTextsRetryMs = 3000;
export const deferredTextsFailedText =
  "Some saved query texts could not be read; they are kept and read again at the next start.";
export const closeAllAndForgetName = "Close all and forget";
export const snapshotUnusableText =
  "The saved layout could not be used; the window starts with a fresh layout.";
export const forgetQuestion =
  "Close every tab and forget the saved layout, including query texts and changes that are not applied?";

export const reconnectFailedPrefix = "Could not reconnect: ";

/** Connections being opened again for restored documents, and the errors of failed attempts. */
export interface ReconnectState {
  reconnecting: Readonly<Record<string, true>>;
  errors: Readonly<Record<string, string>>;
}

export const useReconnectStore = create<ReconnectState>(() => ({ reconnecting: {}, errors: {} }));

function setReconnecting(connectionId: string, on: boolean): void {
  useReconnectStore.setState((s) => {
    const reconnecting = { ...s.reconnecting };
    if (on) reconnecting[connectionId] = true;
    else delete reconnecting[connectionId];
    return { reconnecting };
  });
}

/** Forgets a failed attempt's error, as a new attempt starts. */
export function clearReconnectError(connectionId: string): void {
  if (!(connectionId in useReconnectStore.getState().errors)) return;
  useReconnectStore.setState((s) => {
    const errors = { ...s.errors };
    delete errors[connectionId];
    return { errors };
  });
}

/** Cursor and selection of each query document, kept outside the store: they change often. */
const cursors = new Map<string, SavedCursor>();
/** The texts as last written, by key: a save sends only the texts that differ. */
let writtenTexts = new Map<string, string>();
let writtenState = "";
/** The keys the last save kept, sorted, one a line. */
let writtenKeep = "";
let saverStarted = false;
let timer: ReturnType<typeof setTimeout> | undefined;
let inFlight: Promise<void> | null = null;
let dirtyAgain = false;

export function noteCursor(docId: string, anchor: number, head: number): void {
  const old = cursors.get(docId);
  if (old && old.anchor === anchor && old.head === head) return;
  cursors.set(docId, { anchor, head });
  scheduleSave();
}

export function savedCursor(docId: string): SavedCursor | undefined {
  return cursors.get(docId);
}

/**
 * Changed texts this long (UTF-16 units, all together) are costly to send on every second of
 * typing (a 700 KB script takes the page tens of milliseconds per save, a hitch the user feels):
 * they are written once typing pauses for `saveDelayMs`, and at the latest
 * `largeTextMaxDelayMs` after the first change.
 */
export const largeTextChars = 256 * 1024;
export const largeTextMaxDelayMs = 5000;
let firstChangeAt = 0;
let lastChangeAt = 0;

/** How much of the texts a save now would send (0 when none changed). */
function changedTextChars(): number {
  const { documents, layout } = useLayoutStore.getState();
  let total = 0;
  for (const [key, text] of takeSnapshot(documents, layout, cursors).texts) {
    if (writtenTexts.get(key) !== text) total += text.length;
  }
  return total;
}

/**
 * A save at most `saveDelayMs` after the first change since the last one: typing without a
 * pause still saves every second (large texts: see `largeTextChars`).
 */
export function scheduleSave(): void {
  if (!saverStarted) return;
  lastChangeAt = Date.now();
  armSave();
}

function armSave(): void {
  if (timer !== undefined) return;
  firstChangeAt = Date.now();
  const fire = () => {
    const now = Date.now();
    const typing = saveDelayMs - (now - lastChangeAt);
    const waited = now - firstChangeAt;
    if (typing > 0 && waited < largeTextMaxDelayMs && changedTextChars() >= largeTextChars) {
      timer = setTimeout(fire, Math.min(typing, largeTextMaxDelayMs - waited));
      return;
    }
    timer = undefined;
    void saveNow();
  };
  timer = setTimeout(fire, saveDelayMs);
}

/** Writes the snapshot now; saves never overlap, a change during one saves again after it. */
export async function saveNow(): Promise<void> {
  if (inFlight) {
    dirtyAgain = true;
    return inFlight;
  }
  inFlight = writeSnapshot().finally(() => {
    inFlight = null;
    if (dirtyAgain) {
      dirtyAgain = false;
      armSave();
    }
  });
  return inFlight;
}

async function writeSnapshot(): Promise<void> {
  const { documents, layout } = useLayoutStore.getState();
  // A connection being opened again counts as open: a crash meanwhile must not forget it.
  const open = [
    ...useConnectionStore.getState().sessions.map((s) => s.connectionId),
    ...Object.keys(useReconnectStore.getState().reconnecting),
  ];
  const snap = takeSnapshot(documents, layout, cursors, open);
  const texts: SnapshotText[] = [];
  for (const [key, text] of snap.texts) {
    if (writtenTexts.get(key) !== text) texts.push({ key, text });
  }
  const state = JSON.stringify(snap.state);
  // Texts not read back yet stay on disk as they are.
  const keep = [...snap.texts.keys(), ...snap.pendingKeys];
  const keepText = [...keep].sort().join("\n");
  if (state === writtenState && texts.length === 0 && keepText === writtenKeep) return;
  try {
    await getApi().request("CSSaveSessionSnapshotMsg", { state, texts, keep });
    const written = new Map(snap.texts);
    // A text read back since the snapshot was taken is on disk as it was read.
    for (const key of snap.pendingKeys) {
      const text = writtenTexts.get(key);
      if (text !== undefined) written.set(key, text);
    }
    writtenTexts = written;
    writtenState = state;
    writtenKeep = keepText;
  } catch (err) {
    // The next change tries again; the last good snapshot stays on disk meanwhile.
    log.warn("saving the session snapshot failed", err);
  }
}

function startSaver(): () => void {
  saverStarted = true;
  const unsubscribe = useLayoutStore.subscribe((s, prev) => {
    if (s.documents !== prev.documents || s.layout !== prev.layout) scheduleSave();
  });
  const unsubscribeSessions = useConnectionStore.subscribe((s, prev) => {
    if (s.sessions !== prev.sessions) scheduleSave();
  });
  const onHide = () => void saveNow();
  window.addEventListener("pagehide", onHide);
  const onVisibility = () => {
    if (document.visibilityState === "hidden") void saveNow();
  };
  document.addEventListener("visibilitychange", onVisibility);
  return () => {
    saverStarted = false;
    unsubscribe();
    unsubscribeSessions();
    window.removeEventListener("pagehide", onHide);
    document.removeEventListener("visibilitychange", onVisibility);
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    // A save still unanswered belongs to the connector of this run; the next run starts clean.
    inFlight = null;
    dirtyAgain = false;
  };
}

let stopSaver: (() => void) | null = null;

/**
 * Brings back the documents of the last run (when `enabled`), then starts keeping the snapshot.
 * With `reconnect`, the connections of restored documents that were open at the last run open
 * again. True when documents were restored.
 */
export async function restoreSession(enabled: boolean, reconnect = false): Promise<boolean> {
  let restored = false;
  try {
    if (enabled) restored = await loadSnapshot(reconnect);
  } catch (err) {
    log.error("restoring the session", err);
    notify(snapshotUnusableText, "warning");
  } finally {
    earlyRead = null;
    stopSaver ??= startSaver();
  }
  return restored;
}

/** What a start reads before it restores: the layout, and the texts of the tabs it shows. */
interface StartRead {
  /** The layout as the back end answered, with its notice. */
  reply: { state: string; notice?: string };
  /** Null without a layout or with one this client cannot use. */
  state: ParsedSnapshot | null;
  shown: SnapshotText[];
  /** Settles once the code of the views shown first has loaded, or failed to. */
  shownCode: Promise<void>;
}

let earlyRead: Promise<StartRead> | null = null;

async function readStart(): Promise<StartRead> {
  const api = getApi();
  const reply = await api.request("CSGetSessionSnapshotMsg", { keys: [] });
  const state = reply.state ? parseSnapshotState(reply.state) : null;
  if (!state) return { reply, state, shown: [], shownCode: Promise.resolve() };
  // The code of the views shown first loads while their texts are read.
  const shownCode = preloadViews(shownDocumentTypes(state));
  const keys = shownTextKeys(state);
  const shown =
    keys.length > 0 ? ((await api.request("CSGetSessionSnapshotMsg", { keys })).texts ?? []) : [];
  return { reply, state, shown, shownCode };
}

/**
 * Starts reading the saved layout and its shown texts as soon as the back end can be asked,
 * before the settings say whether to restore them, so that the start waits for neither. A read
 * that fails is read again when used.
 */
export function readLayoutEarly(): void {
  earlyRead ??= readStart();
  earlyRead.catch(() => {
    earlyRead = null;
  });
}

/**
 * Reads the layout first, then the texts of the tabs it shows at once, and restores it; the
 * texts of the other tabs are read after the layout is on screen (their documents wait for them
 * meanwhile). A layout of many long query texts so starts about as fast as an empty one.
 */
async function loadSnapshot(reconnect: boolean): Promise<boolean> {
  const { reply, state, shown, shownCode } = await (earlyRead ?? readStart());
  earlyRead = null;
  if (reply.notice) notify(reply.notice, "warning");
  if (!reply.state) return false;
  if (!state) {
    notify(snapshotUnusableText, "warning");
    return false;
  }
  const texts = new Map(shown.map((t) => [t.key, t.text]));
  const deferredKeys = new Set(allTextKeys(state).map((k) => k.key));
  for (const key of texts.keys()) deferredKeys.delete(key);
  const connections = useConnectionStore.getState().connections;
  const restored = restoreSnapshot(state, texts, {
    connectionColor: (id) => connections.find((c) => c.id === id)?.color,
    modeForFile: (path) => modeForFile(useUiStore.getState().mimeModes, path),
    deferredKeys,
  });
  if (restored.documents.length === 0) return false;
  applyRestored(restored);
  writtenTexts = texts;
  writtenState = reply.state;
  if (deferredKeys.size > 0) {
    const keys = [...deferredKeys];
    let started = false;
    const start = () => {
      if (started) return;
      started = true;
      setTimeout(() => void readDeferredTexts(keys, true), deferredTextsDelayMs);
    };
    void shownCode.then(start);
    setTimeout(start, deferredTextsMaxWaitMs);
  }
  for (const [id, c] of restored.cursors) cursors.set(id, c);
  for (const f of restored.filesToRead) void readBack(f.docId, f.filePath, f.keepText);
  // A connection that is already open (a session of another page) brings its documents back.
  for (const s of useConnectionStore.getState().sessions) reviveDocuments(s);
  if (reconnect) void reconnectOpenConnections(state.openConnections);
  return true;
}

/**
 * Opens again the connections that were open at the last run and that restored documents wait
 * for. The back end's own sessions are known first, so that none is opened twice. A failure is
 * shown on the waiting documents, which keep their texts and edits.
 */
async function reconnectOpenConnections(connectionIds: readonly string[]): Promise<void> {
  const wanted = [...new Set(connectionIds)].filter((id) => pendingOf(id).length > 0);
  if (wanted.length === 0) return;
  for (const id of wanted) setReconnecting(id, true);
  await Promise.all([whenSessionsLoaded(), whenConnectionsLoaded()]);
  await Promise.all(
    wanted.map(async (id) => {
      try {
        // A connection deleted since, or opened meanwhile, is left as it is.
        if (!findConnection(id) || pendingOf(id).length === 0) return;
        clearReconnectError(id);
        const result = await openSession(id);
        if ("error" in result) {
          const name = findConnection(id)?.name ?? id;
          useReconnectStore.setState((s) => ({ errors: { ...s.errors, [id]: result.error } }));
          log.warn("reconnecting " + name, result.error);
          notify(`${reconnectFailedPrefix}${name}: ${result.error}`, "error");
        }
      } finally {
        setReconnecting(id, false);
      }
    }),
  );
}

/** Reads the texts of the tabs not shown at start into their documents. */
async function readDeferredTexts(keys: string[], retry: boolean): Promise<void> {
  let reply;
  try {
    reply = await getApi().request("CSGetSessionSnapshotMsg", { keys });
  } catch (err) {
    log.warn("reading the saved texts", err);
    if (retry) setTimeout(() => void readDeferredTexts(keys, false), deferredTextsRetryMs);
    else notify(deferredTextsFailedText, "warning");
    return;
  }
  const texts = new Map((reply.texts ?? []).map((t) => [t.key, t.text]));
  const wanted = new Set(keys);
  for (const [key, text] of texts) writtenTexts.set(key, text);
  useLayoutStore.setState((s) => ({
    documents: s.documents.map((d) => {
      const key = d.pendingTextKey;
      if (key === undefined || !wanted.has(key)) return d;
      const text = texts.get(key);
      if (d.type === DocumentType.Query) {
        return { ...d, query: text ?? "", pendingTextKey: undefined };
      }
      if (d.type === DocumentType.TextFile) {
        // A text that is gone leaves the document as its file is.
        return text !== undefined
          ? { ...d, fileContents: text, pendingTextKey: undefined }
          : {
              ...d,
              fileContents: d.savedContents ?? "",
              modified: false,
              caption: d.filePath,
              pendingTextKey: undefined,
            };
      }
      return d;
    }),
  }));
}

/** Restored documents come first; documents opened meanwhile stay, in the active pane. */
function applyRestored(restored: Restored): void {
  const { documents: open } = useLayoutStore.getState();
  useLayoutStore.setState({ documents: restored.documents, layout: restored.layout });
  for (const doc of open) layoutActions.addDocument(doc);
}

async function readBack(docId: string, filePath: string, keepText: boolean): Promise<void> {
  try {
    const contents = await getApi().openStaticFile(filePath);
    const doc = useLayoutStore.getState().documents.find((d) => d.id === docId);
    if (doc?.type === DocumentType.Help) {
      layoutActions.updateDocument(docId, { state: "normal", contents });
    } else if (doc?.type === DocumentType.TextFile) {
      // Text that was not saved stays; the file's text is what it is compared with.
      layoutActions.updateDocument(
        docId,
        keepText
          ? { state: "normal", savedContents: contents }
          : { state: "normal", fileContents: contents, savedContents: contents },
      );
    }
  } catch (err) {
    const doc = useLayoutStore.getState().documents.find((d) => d.id === docId);
    if (doc?.type === DocumentType.TextFile && keepText) {
      // The file is gone or unreadable, but the unsaved text is not lost.
      layoutActions.updateDocument(docId, { state: "normal", savedContents: "" });
      notify(`${filePath} could not be read; its unsaved text was kept.`, "warning");
      return;
    }
    layoutActions.updateDocument(docId, {
      state: "error",
      errorMessage: err instanceof Error ? err.message : String(err),
    });
  }
}

function pendingOf(connectionId: string): AnyDocument[] {
  return useLayoutStore
    .getState()
    .documents.filter((d) => d.restorePending && d.connectionId === connectionId);
}

/** The documents of a connection waiting since the restart move onto its new session. */
export function reviveDocuments(session: SessionInfo): void {
  for (const doc of pendingOf(session.connectionId)) {
    const common = { sessionId: session.sessionId, color: session.color, restorePending: false };
    switch (doc.type) {
      case DocumentType.Query:
        layoutActions.updateDocument(doc.id, { ...common, database_type: session.databaseType });
        break;
      case DocumentType.TableData:
        layoutActions.updateDocument(doc.id, common);
        // The page the edits were made on is read again; the edits stay, not yet applied.
        void requestPage(doc.id, doc.sortInfo, doc.offset);
        break;
      case DocumentType.DatabaseInfo:
        layoutActions.updateDocument(doc.id, {
          ...common,
          serverInfo: useConnectionStore.getState().serverInfo[session.sessionId] ?? null,
        });
        break;
      case DocumentType.RedisObject:
        layoutActions.updateDocument(doc.id, { ...common, state: "loading" });
        reloadRedisObject(doc.id);
        break;
      default:
        layoutActions.updateDocument(doc.id, { restorePending: false });
    }
  }
}

/**
 * Closes every document and writes an empty snapshot: the next start is a clean slate. The window
 * shows what a clean start shows, the welcome view when the settings ask for it.
 */
export async function closeAllAndForget(): Promise<void> {
  if (!window.confirm(forgetQuestion)) return;
  useLayoutStore.setState({ documents: [], layout: initialPaneLayout() });
  cursors.clear();
  if (extraBool(useSettingsStore.getState().userConfig, "showWelcomeScreen")) openWelcome();
  await saveNow();
}

/** Installs the session hooks and the command; the returned function removes them. */
export function installSessionRestore(): () => void {
  const unsubscribe = useConnectionStore.subscribe((s, prev) => {
    if (s.sessions === prev.sessions) return;
    for (const session of s.sessions) {
      if (!prev.sessions.includes(session)) reviveDocuments(session);
    }
  });
  const removeCommand = registerCommand({
    id: "close-all-and-forget",
    name: closeAllAndForgetName,
    action: () => void closeAllAndForget(),
    showInPalette: true,
  });
  return () => {
    unsubscribe();
    removeCommand();
    stopSaver?.();
    stopSaver = null;
  };
}
