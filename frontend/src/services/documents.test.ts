import { beforeEach, describe, expect, it } from "vitest";
import { DocumentType } from "../entities/document_types";
import { initialPaneLayout } from "../entities/pane";
import { useConnectionStore } from "../store/connection_store";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { settingsActions } from "../store/settings_store";
import { useUiStore } from "../store/ui_store";
import {
  closeActiveDocument,
  openFeedback,
  openNewQuery,
  openNewTextDocument,
  openSettings,
  openWelcome,
} from "./documents";

const captions = () => useLayoutStore.getState().documents.map((d) => d.caption);
const active = () => useLayoutStore.getState().layout.activeDocumentId;

describe("opening documents", () => {
  beforeEach(() => {
    useLayoutStore.setState({ documents: [], layout: initialPaneLayout() });
    useConnectionStore.setState({ sessions: [] });
    useUiStore.setState({ activeDialog: 0, dialogOptions: {} });
  });

  it.each([
    ["Settings", openSettings],
    ["Welcome", openWelcome],
    ["Feedback", openFeedback],
  ])("opening %s twice leaves one tab and activates it", (caption, open) => {
    open();
    openNewTextDocument("Untitled.txt");
    open();
    expect(captions()).toEqual([caption, "Untitled.txt"]);
    expect(active()).toBe(useLayoutStore.getState().documents[0]!.id);
  });

  it("asks for a session before opening a query document", () => {
    openNewQuery();
    expect(useUiStore.getState().dialogOptions).toEqual({
      CAPTION: "Error",
      MESSAGE: "No active connections, connect to a database to execute queries",
    });
    useConnectionStore.setState({
      sessions: [
        {
          sessionId: "s1",
          connectionId: "c1",
          sessionName: "Local",
          databaseType: "sqlite",
          color: "#f00",
        },
      ],
    });
    openNewQuery("gone");
    expect(useUiStore.getState().dialogOptions.MESSAGE).toBe("Disconnected from database");
    openNewQuery();
    const doc = useLayoutStore.getState().documents[0]!;
    expect(doc).toMatchObject({
      type: DocumentType.Query,
      caption: "New Query",
      persisted: true,
      sessionId: "s1",
      connectionId: "c1",
      queryId: "",
      errorPosition: -1,
      horizontalResizerPos: 300,
      verticalResizerPos: 300,
    });
  });

  it.each([
    [true, 1],
    [false, 2],
  ])(
    "closing the last tab of a pane with destroyPaneAfterLastTab %s leaves %d panes",
    (destroy, panes) => {
      settingsActions.load({
        theme: "light",
        showLineNumbers: true,
        enableVimMode: false,
        defaultExportDirectory: "",
        useNativeMenus: false,
        extra: { destroyPaneAfterLastTab: destroy },
      });
      openWelcome();
      layoutActions.splitActivePane("Vertical");
      layoutActions.activatePane("1.2");
      openSettings();
      closeActiveDocument();
      const root = useLayoutStore.getState().layout.root;
      expect(root.kind === "pane" ? 1 : 2).toBe(panes);
      expect(captions()).toEqual(["Welcome"]);
    },
  );
});
