// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { AnyDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { useConnectionStore } from "../store/connection_store";
import { useReconnectStore } from "../services/session_restore";
import { render } from "../test/render";
import { registerDocumentView } from "./DocumentView";
import { PaneView, emptyActivePaneText, emptyPaneText } from "./PaneView";
import { RestoreNotice, connectToRestoreCaption, reconnectingText } from "./RestoreNotice";

// A pane builds the view of a tab when the tab is first shown, and keeps it afterwards.

// The tab bar follows its width; jsdom has no layout to observe.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

let view: ReturnType<typeof render> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

const welcome = (id: string): AnyDocument => ({
  id,
  caption: id,
  persisted: false,
  state: "normal",
  type: DocumentType.Welcome,
});

describe("the views of a pane", () => {
  it("are built when their tab is first shown, and kept while other tabs are", () => {
    const built: string[] = [];
    const remove = registerDocumentView(DocumentType.Welcome, ({ doc }) => {
      built.push(doc.id);
      return <p data-view={doc.id}>{doc.caption}</p>;
    });
    const ids = ["lazy-a", "lazy-b", "lazy-c"];
    useLayoutStore.setState({
      documents: ids.map(welcome),
      layout: {
        root: { kind: "pane", id: "p1", documentIds: ids, activeDocumentId: "lazy-b" },
        activePaneId: "p1",
        activeDocumentId: "lazy-b",
      },
    });
    const Pane = () => {
      const root = useLayoutStore((s) => s.layout.root);
      return root.kind === "pane" ? <PaneView pane={root} highlightActive={false} /> : null;
    };
    view = render(<Pane />);
    const shown = () =>
      [...view!.container.querySelectorAll("[data-view]")].map((e) => e.getAttribute("data-view"));
    expect(shown()).toEqual(["lazy-b"]);
    // Every tab is still listed.
    expect(view.container.querySelectorAll(".tab").length).toBe(3);

    act(() => layoutActions.activateTab("p1", "lazy-c"));
    expect(shown()).toEqual(["lazy-b", "lazy-c"]);
    act(() => layoutActions.activateTab("p1", "lazy-b"));
    expect(shown()).toEqual(["lazy-b", "lazy-c"]);
    expect(built.filter((id) => id === "lazy-a")).toEqual([]);
    remove();
  });
});

describe("an empty pane", () => {
  it("says where new documents open, following which pane is active", () => {
    const welcomeDoc = welcome("w1");
    useLayoutStore.setState({
      documents: [welcomeDoc],
      layout: {
        root: { kind: "pane", id: "1", documentIds: ["w1"], activeDocumentId: "w1" },
        activePaneId: "1",
        activeDocumentId: "w1",
      },
    });
    act(() => layoutActions.splitActivePane("Vertical"));
    const Right = () => {
      const root = useLayoutStore((s) => s.layout.root);
      return root.kind === "group" && root.pane1.kind === "pane" ? (
        <PaneView pane={root.pane1} highlightActive />
      ) : null;
    };
    view = render(<Right />);
    const hint = () => view!.container.querySelector("[data-empty-pane-hint]")?.textContent;
    expect(hint()).toBe(emptyPaneText);
    act(() => layoutActions.activatePane("1.2"));
    expect(hint()).toBe(emptyActivePaneText);
    // A document opened now lands in the picked pane, which then shows its tab.
    act(() => layoutActions.addDocument(welcome("w2")));
    expect(hint()).toBeUndefined();
    expect(view.container.querySelector(".tab")?.textContent).toContain("w2");
  });
});

describe("the restore notice", () => {
  const doc = { ...welcome("r1"), connectionId: "c1", restorePending: true } as AnyDocument;

  it("says a connection is being opened again, then why it failed, with a button to try again", () => {
    useConnectionStore.setState({
      connections: [{ id: "c1", name: "Cities", database_type: "sqlite", color: "" } as never],
    });
    useReconnectStore.setState({ reconnecting: { c1: true }, errors: {} });
    view = render(<RestoreNotice doc={doc} />);
    expect(view.container.textContent).toBe(reconnectingText + "Cities…");
    expect(view.container.querySelector("button")).toBeNull();

    act(() =>
      useReconnectStore.setState({ reconnecting: {}, errors: { c1: "file is not a database" } }),
    );
    expect(view.container.querySelector("[role=alert]")?.textContent).toBe(
      "Could not reconnect: Cities: file is not a database",
    );
    expect(view.container.querySelector("button")?.textContent).toBe(connectToRestoreCaption);
  });
});
