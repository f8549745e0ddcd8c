// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DocumentType } from "../entities/document_types";
import { initialPaneLayout } from "../entities/pane";
import type { UserConfig } from "../api/messages";
import { useConnectionStore } from "../store/connection_store";
import { useSettingsStore } from "../store/settings_store";
import { findDocument, layoutActions, useLayoutStore } from "../store/layout_store";
import { useUiStore } from "../store/ui_store";
import { FakeConnector, installApi } from "../test/fake_connector";
import { openNewQuery } from "./documents";
import {
  forgetQuestion,
  installSessionRestore,
  readLayoutEarly,
  reconnectFailedPrefix,
  restoreSession,
  deferredTextsDelayMs,
  deferredTextsMaxWaitMs,
  largeTextChars,
  largeTextMaxDelayMs,
  saveDelayMs,
  useReconnectStore,
} from "./session_restore";
import { registerViewLoader } from "./view_preload";
import { runCommandById } from "./commands";

// Keeping and restoring the snapshot against a stand-in connector.

let connector: FakeConnector;
let uninstall: () => void;
const session = {
  sessionId: "s1",
  connectionId: "c1",
  sessionName: "One",
  databaseType: "sqlite",
  color: "#0a0",
};

const saves = () => connector.sent.filter((m) => m.type === "CSSaveSessionSnapshotMsg");

beforeEach(async () => {
  vi.useFakeTimers();
  connector = new FakeConnector();
  await installApi(connector);
  useLayoutStore.setState({ documents: [], layout: initialPaneLayout() });
  useConnectionStore.setState({ sessions: [session], connections: [] });
  useUiStore.setState({ notifications: [] });
  uninstall = installSessionRestore();
});

afterEach(() => {
  uninstall();
  vi.useRealTimers();
});

const served = new WeakSet<object>();

/**
 * Answers every read of the snapshot the page has sent, as the back end does: the layout, and
 * the texts it asks for by key (all of them without keys).
 */
async function serveSnapshot(
  state: object | string,
  texts: Record<string, string>,
  notice = "",
): Promise<void> {
  for (let round = 0; round < 5; round++) {
    for (const m of connector.sent) {
      if (m.type !== "CSGetSessionSnapshotMsg" || served.has(m)) continue;
      served.add(m);
      const keys = m.keys as string[] | undefined;
      connector.receive(
        JSON.stringify({
          success: true,
          messageType: "SCSessionSnapshotMsg",
          sourceMessageId: String(m.messageId),
          state: typeof state === "string" ? state : JSON.stringify(state),
          texts: Object.entries(texts)
            .filter(([k]) => !keys || keys.includes(k))
            .map(([key, text]) => ({ key, text })),
          notice,
        }),
      );
    }
    await vi.advanceTimersByTimeAsync(0);
  }
}

/** Answers every unanswered save so that the next one may start. */
async function answerSaves(): Promise<void> {
  connector.reply({ messageType: "BaseServerMessage" });
  await vi.advanceTimersByTimeAsync(0);
}

describe("keeping the snapshot", () => {
  it("saves a second after a change, even while typing goes on, and sends only changed texts", async () => {
    await restoreSession(false);
    openNewQuery("s1");
    const id = useLayoutStore.getState().documents[0]!.id;
    await vi.advanceTimersByTimeAsync(saveDelayMs - 1);
    expect(saves()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toHaveLength(1);
    expect(saves()[0]).toMatchObject({ texts: [{ text: "" }] });
    await answerSaves();

    // Typing every 200 ms for three seconds: the snapshot is written about once a second.
    for (let i = 1; i <= 15; i++) {
      layoutActions.updateDocument(id, { query: "select " + i });
      await vi.advanceTimersByTimeAsync(200);
      if (connector.last().type === "CSSaveSessionSnapshotMsg") await answerSaves();
    }
    expect(saves().length).toBeGreaterThanOrEqual(3);
    expect(saves().at(-1)).toMatchObject({
      texts: [{ text: expect.stringMatching(/^select 1[45]$/) }],
    });

    // A layout change alone sends no text again.
    const before = saves().length;
    layoutActions.splitActivePane("Vertical");
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(saves()).toHaveLength(before + 1);
    expect(saves().at(-1)).toMatchObject({ texts: [], keep: [expect.any(String)] });
  });

  it("writes a large text once typing pauses, and during long typing a few seconds after the first change", async () => {
    await restoreSession(false);
    openNewQuery("s1");
    const id = useLayoutStore.getState().documents[0]!.id;
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    await answerSaves();
    const before = saves().length;
    const big = "x".repeat(largeTextChars);

    // A key every 200 ms: nothing is sent until the longest wait is over, then the text as it is.
    const keys = largeTextMaxDelayMs / 200;
    for (let i = 0; i < keys; i++) {
      layoutActions.updateDocument(id, { query: big + i });
      await vi.advanceTimersByTimeAsync(200);
      if (i < keys - 1) expect(saves()).toHaveLength(before);
    }
    expect(saves()).toHaveLength(before + 1);
    expect(saves().at(-1)).toMatchObject({ texts: [{ text: big + (keys - 1) }] });
    await answerSaves();

    // A pause in typing writes the last change a second later.
    layoutActions.updateDocument(id, { query: big + "end" });
    await vi.advanceTimersByTimeAsync(saveDelayMs - 1);
    expect(saves()).toHaveLength(before + 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toHaveLength(before + 2);
    expect(saves().at(-1)).toMatchObject({ texts: [{ text: big + "end" }] });
  });
});

describe("close all and forget", () => {
  it.each([
    { confirmed: false, welcome: true, left: 2 },
    { confirmed: true, welcome: false, left: 0 },
    { confirmed: true, welcome: true, left: 1 },
  ])("asks first; confirmed: $confirmed, welcome view: $welcome", async (c) => {
    const { confirmed, left } = c;
    const userConfig: UserConfig = {
      theme: "light",
      showLineNumbers: true,
      enableVimMode: false,
      defaultExportDirectory: "",
      useNativeMenus: false,
      extra: { showWelcomeScreen: c.welcome },
    };
    useSettingsStore.setState({ userConfig });
    await restoreSession(false);
    openNewQuery("s1");
    openNewQuery("s1");
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    await answerSaves();
    const before = saves().length;
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(confirmed);
    try {
      runCommandById("close-all-and-forget");
      await vi.advanceTimersByTimeAsync(0);
      expect(confirm).toHaveBeenCalledWith(forgetQuestion);
    } finally {
      confirm.mockRestore();
    }
    expect(useLayoutStore.getState().documents).toHaveLength(left);
    if (!confirmed) {
      expect(saves()).toHaveLength(before);
      return;
    }
    // The snapshot is written at once: no query is left, and no text is kept on disk.
    expect(saves()).toHaveLength(before + 1);
    const written = saves().at(-1)!;
    expect(written).toMatchObject({ texts: [], keep: [] });
    const kinds = (JSON.parse(String(written.state)) as { documents: { kind: string }[] })
      .documents;
    expect(kinds.map((d) => d.kind)).toEqual(c.welcome ? ["welcome"] : []);
    expect(useLayoutStore.getState().documents.map((d) => d.type)).toEqual(
      c.welcome ? [DocumentType.Welcome] : [],
    );
  });
});

describe("restoring", () => {
  const state = {
    version: 1,
    layout: {
      root: { kind: "pane", id: "1", documentIds: ["q"], activeDocumentId: "q" },
      activePaneId: "1",
      activeDocumentId: "q",
    },
    documents: [{ kind: "query", id: "q", caption: "Q", connectionId: "c1", textKey: "q-q" }],
  };

  it("brings the query back waiting for its connection, which revives it", async () => {
    useConnectionStore.setState({ sessions: [] });
    const restoring = restoreSession(true);
    expect(connector.last()).toMatchObject({ type: "CSGetSessionSnapshotMsg" });
    await serveSnapshot(state, { "q-q": "select 42" });
    expect(await restoring).toBe(true);
    expect(findDocument("q")).toMatchObject({ query: "select 42", restorePending: true });

    useConnectionStore.setState({ sessions: [session] });
    expect(findDocument("q")).toMatchObject({
      type: DocumentType.Query,
      sessionId: "s1",
      restorePending: false,
      color: "#0a0",
    });
  });

  it("starts fresh with the notice when the saved layout was set aside", async () => {
    const restoring = restoreSession(true);
    await serveSnapshot("", {}, "kept as workspace-state.json.broken");
    expect(await restoring).toBe(false);
    expect(useUiStore.getState().notifications.map((n) => n.content)).toEqual([
      "kept as workspace-state.json.broken",
    ]);
    expect(useLayoutStore.getState().documents).toEqual([]);
  });
});

describe("reconnecting at restore", () => {
  const open = { ...stateWith(["q", "t"]), openConnections: ["c1"] };
  const connection = { id: "c1", name: "One", database_type: "sqlite", color: "#0a0" };

  function stateWith(ids: string[]) {
    return {
      version: 1,
      layout: {
        root: { kind: "pane", id: "1", documentIds: ids, activeDocumentId: ids[0] },
        activePaneId: "1",
        activeDocumentId: ids[0],
      },
      documents: ids.map((id) => ({
        kind: "query",
        id,
        caption: id,
        connectionId: "c1",
        textKey: "q-" + id,
      })),
    };
  }

  /** Answers the first unanswered message of a kind. */
  function answer(type: string, msg: Record<string, unknown>): void {
    const sent = connector.sent.find((m) => m.type === type && !answered.has(m));
    if (!sent) throw new Error("nothing sent of type " + type);
    answered.add(sent);
    connector.receive(
      JSON.stringify({
        success: true,
        messageType: "x",
        sourceMessageId: String(sent.messageId),
        ...msg,
      }),
    );
  }
  const answered = new Set<Record<string, unknown>>();
  const opens = () => connector.sent.filter((m) => m.type === "CSOpenConnectionMsg");

  async function restore(reconnect: boolean, state: object): Promise<void> {
    answered.clear();
    useConnectionStore.setState({ sessions: [], connections: [connection as never] });
    useReconnectStore.setState({ reconnecting: {}, errors: {} });
    const restoring = restoreSession(true, reconnect);
    await serveSnapshot(state, { "q-q": "select 1", "q-t": "select 2" });
    expect(await restoring).toBe(true);
    // The texts of the tabs not shown come a little later.
    await vi.advanceTimersByTimeAsync(deferredTextsDelayMs);
    await serveSnapshot(state, { "q-q": "select 1", "q-t": "select 2" });
  }

  it("opens a connection that was open at exit once, and its documents come back to life", async () => {
    await restore(true, open);
    expect(useReconnectStore.getState().reconnecting).toEqual({ c1: true });
    expect(opens()).toEqual([expect.objectContaining({ connectionId: "c1" })]);
    answer("CSOpenConnectionMsg", { sessionId: "s9" });
    await vi.advanceTimersByTimeAsync(0);
    for (const id of ["q", "t"]) {
      expect(findDocument(id)).toMatchObject({ sessionId: "s9", restorePending: false });
    }
    expect(useReconnectStore.getState()).toEqual({ reconnecting: {}, errors: {} });
    // No information tab was opened: the layout is the one that was saved.
    expect(useLayoutStore.getState().documents.map((d) => d.id)).toEqual(["q", "t"]);
  });

  it.each([
    ["the setting is off", false, open],
    ["the connection was closed at exit", true, stateWith(["q", "t"])],
  ])("waits for a click when %s", async (_, reconnect, state) => {
    await restore(reconnect, state);
    expect(opens()).toEqual([]);
    expect(findDocument("q")).toMatchObject({ restorePending: true, query: "select 1" });
  });

  it("keeps the texts and shows the error when the reconnect fails; the saved state still names the connection", async () => {
    await restore(true, open);
    connector.receive(
      JSON.stringify({
        success: false,
        messageType: "x",
        errorMessage: "file is not a database",
        sourceMessageId: String(opens()[0]!.messageId),
      }),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(useReconnectStore.getState().errors).toEqual({ c1: "file is not a database" });
    expect(findDocument("q")).toMatchObject({ restorePending: true, query: "select 1" });
    expect(findDocument("t")).toMatchObject({ restorePending: true, query: "select 2" });
    expect(useUiStore.getState().notifications.map((n) => n.content)).toEqual([
      reconnectFailedPrefix + "One: file is not a database",
    ]);
  });

  it("names the open connections in the snapshot it writes", async () => {
    await restore(false, stateWith(["q", "t"]));
    useConnectionStore.setState({ sessions: [session] });
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    const save = saves().at(-1)!;
    // Every text is as read back: none is sent again, and all are kept.
    expect(save).toMatchObject({ texts: [] });
    expect([...(save.keep as string[])].sort()).toEqual(["q-q", "q-t"]);
    expect(JSON.parse(save.state as string)).toMatchObject({ openConnections: ["c1"] });
  });
});

describe("a layout of many texts", () => {
  const ids = ["a", "b", "c"];
  const state = {
    version: 1,
    layout: {
      root: {
        kind: "group",
        id: "g",
        orientation: "Vertical",
        size: 50,
        pane0: { kind: "pane", id: "1", documentIds: ["a", "b"], activeDocumentId: "a" },
        pane1: { kind: "pane", id: "2", documentIds: ["c"], activeDocumentId: "c" },
      },
      activePaneId: "1",
      activeDocumentId: "a",
    },
    documents: ids.map((id) => ({
      kind: "query",
      id,
      caption: id,
      connectionId: "c1",
      textKey: "q-" + id,
    })),
  };
  const texts = { "q-a": "select 'a'", "q-b": "select 'b'", "q-c": "select 'c'" };
  const reads = () =>
    connector.sent.filter((m) => m.type === "CSGetSessionSnapshotMsg").map((m) => m.keys);

  it("reads the shown texts first and the others after, losing none of them meanwhile", async () => {
    const restoring = restoreSession(true);
    await serveSnapshot(state, texts);
    expect(await restoring).toBe(true);
    expect(reads()).toEqual([[], ["q-a", "q-c"]]);
    expect(findDocument("a")).toMatchObject({ query: "select 'a'" });
    expect(findDocument("b")).toMatchObject({ query: "", pendingTextKey: "q-b" });

    // A save before the rest is read keeps the unread text on disk and sends nothing for it.
    layoutActions.updateDocument("a", { query: "select 'A'" });
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(saves().at(-1)).toMatchObject({ texts: [{ key: "q-a", text: "select 'A'" }] });
    expect([...(saves().at(-1)!.keep as string[])].sort()).toEqual(["q-a", "q-b", "q-c"]);
    await answerSaves();

    await vi.advanceTimersByTimeAsync(deferredTextsDelayMs);
    await serveSnapshot(state, texts);
    expect(reads().at(-1)).toEqual(["q-b"]);
    expect(findDocument("b")).toMatchObject({ query: "select 'b'" });
    expect(findDocument("b")?.pendingTextKey).toBeUndefined();
    // The text read back is known to be on disk: the next save does not send it again.
    layoutActions.splitActivePane("Horizontal");
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(saves().at(-1)).toMatchObject({ texts: [] });
  });

  it("uses the layout read before the settings came, and loads the shown views' code meanwhile", async () => {
    const loads: string[] = [];
    const removers = [
      registerViewLoader(DocumentType.Query, async () => loads.push("query")),
      registerViewLoader(DocumentType.TextFile, async () => loads.push("text")),
    ];
    try {
      readLayoutEarly();
      expect(reads()).toEqual([[]]);
      const restoring = restoreSession(true);
      await vi.advanceTimersByTimeAsync(0);
      // The second read, of the shown texts, goes out only after the layout came.
      expect(reads()).toEqual([[]]);
      await serveSnapshot(state, texts);
      expect(await restoring).toBe(true);
      expect(reads()).toEqual([[], ["q-a", "q-c"]]);
      expect(loads).toEqual(["query"]);
      expect(findDocument("c")).toMatchObject({ query: "select 'c'" });
    } finally {
      for (const remove of removers) remove();
    }
  });

  it.each([
    { name: "once the shown editor's code has loaded", loads: true },
    { name: "at the latest after the longest wait, when its code never comes", loads: false },
  ])("reads the hidden tabs' texts $name", async ({ loads }) => {
    let loaded: () => void = () => {};
    const remove = registerViewLoader(
      DocumentType.Query,
      () => new Promise<void>((resolve) => (loaded = resolve)),
    );
    try {
      const restoring = restoreSession(true);
      await serveSnapshot(state, texts);
      expect(await restoring).toBe(true);
      // The code is still loading: the first paint does not share the page with the other texts.
      await vi.advanceTimersByTimeAsync(deferredTextsDelayMs * 2);
      expect(reads()).toEqual([[], ["q-a", "q-c"]]);
      if (loads) loaded();
      else await vi.advanceTimersByTimeAsync(deferredTextsMaxWaitMs);
      await vi.advanceTimersByTimeAsync(deferredTextsDelayMs);
      await serveSnapshot(state, texts);
      expect(reads()).toEqual([[], ["q-a", "q-c"], ["q-b"]]);
      expect(findDocument("b")).toMatchObject({ query: "select 'b'" });
    } finally {
      remove();
    }
  });
});
