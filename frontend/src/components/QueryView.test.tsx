// @vitest-environment jsdom
import { EditorView } from "@codemirror/view";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ofKind } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { initialPaneLayout } from "../entities/pane";
import { openNewQuery } from "../services/documents";
import { startQueries } from "../services/query";
import { useConnectionStore } from "../store/connection_store";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { click, render } from "../test/render";
import { DocumentView } from "./DocumentView";
import { registerDocumentViews } from "./document_views";
import { FakeConnector, installApi } from "../test/fake_connector";

// The query view with its real editor, against a connector that records what the page sends.

const connector = new FakeConnector();
const sent = connector.sent;

startQueries();
registerDocumentViews();
let view: ReturnType<typeof render> | null = null;

beforeEach(async () => {
  sent.length = 0;
  await installApi(connector);
  useLayoutStore.setState({ documents: [], layout: initialPaneLayout() });
  useConnectionStore.setState({
    sessions: [
      {
        sessionId: "s1",
        connectionId: "c1",
        sessionName: "One",
        databaseType: "sqlite",
        color: "",
      },
    ],
  });
  openNewQuery("s1");
  view = render(<DocumentView documentId={docId()} />);
  // The editor is loaded on demand.
  for (let i = 0; i < 50 && !view.container.querySelector(".cm-content"); i++) {
    await act(() => new Promise((r) => setTimeout(r, 10)));
  }
});

afterEach(() => {
  view?.unmount();
  view = null;
});

const docId = () => useLayoutStore.getState().documents[0]!.id;
const button = (name: string) =>
  [...view!.container.querySelectorAll("button")].find((b) => b.textContent === name) ?? null;

describe("query view", () => {
  it("sends an empty text for Run Selected with nothing selected", () => {
    act(() => layoutActions.updateDocument(docId(), { query: "select 1" }));
    click(button("Run Selected"));
    expect(sent.at(-1)).toMatchObject({ type: "CSRunQueryMsg", sessionId: "s1", query: "" });
  });

  it("covers the editor while running and offers Cancel", () => {
    act(() => layoutActions.updateDocument(docId(), { state: "loading" }));
    expect(view!.container.textContent).toContain("Executing query...");
    click(button("Cancel"));
    expect(sent.at(-1)).toMatchObject({ type: "CSCancelQueryMsg", sessionId: "s1" });
    expect(view!.container.textContent).not.toContain("Executing query...");
  });

  it("moves the cursor to the failing character and shows the error", () => {
    const editor = EditorView.findFromDOM(view!.container.querySelector(".cm-editor")!)!;
    act(() => editor.dispatch({ changes: { from: 0, insert: "select * fron t" } }));
    expect(ofKind(useLayoutStore.getState().documents[0], DocumentType.Query)?.query).toBe(
      "select * fron t",
    );
    act(() =>
      layoutActions.updateDocument(docId(), {
        state: "error",
        errorMessage: "syntax error at or near t",
        errorPosition: 15,
      }),
    );
    expect(editor.state.selection.main.head).toBe(14);
    expect(view!.container.querySelector("[role=alert]")?.textContent).toContain(
      "syntax error at or near t",
    );
  });

  it("shows Connection closed when the session is gone", () => {
    expect(view!.container.textContent).not.toContain("Connection closed");
    act(() => useConnectionStore.setState({ sessions: [] }));
    expect(view!.container.textContent).toContain("Connection closed");
  });
});
