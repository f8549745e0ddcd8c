// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DocumentType } from "../entities/document_types";
import { initialPaneLayout } from "../entities/pane";
import { useConnectionStore } from "../store/connection_store";
import { findDocument, layoutActions, useLayoutStore } from "../store/layout_store";
import { useUiStore } from "../store/ui_store";
import { FakeConnector, installApi } from "../test/fake_connector";
import { openNewQuery } from "./documents";
import { installSessionRestore, restoreSession, saveDelayMs } from "./session_restore";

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
    connector.reply({
      messageType: "SCSessionSnapshotMsg",
      state: JSON.stringify(state),
      texts: [{ key: "q-q", text: "select 42" }],
      notice: "",
    } as never);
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
    connector.reply({
      messageType: "SCSessionSnapshotMsg",
      state: "",
      texts: null,
      notice: "kept as workspace-state.json.broken",
    } as never);
    expect(await restoring).toBe(false);
    expect(useUiStore.getState().notifications.map((n) => n.content)).toEqual([
      "kept as workspace-state.json.broken",
    ]);
    expect(useLayoutStore.getState().documents).toEqual([]);
  });
});
