import { create } from "zustand";
import type { AnyDocument, DocumentPatch } from "../entities/document";
import type { Orientation, PaneLayout } from "../entities/pane";
import { initialPaneLayout } from "../entities/pane";
import * as tree from "./pane_tree";

// Owner of the open documents and the pane tree. Documents are kept in opening order; the pane
// tree says where each one is shown.

export interface LayoutState {
  documents: AnyDocument[];
  layout: PaneLayout;
}

export const useLayoutStore = create<LayoutState>(() => ({
  documents: [],
  layout: initialPaneLayout(),
}));

function setLayout(update: (l: PaneLayout) => PaneLayout): void {
  useLayoutStore.setState((s) => {
    const layout = update(s.layout);
    return layout === s.layout ? s : { layout };
  });
}

export const layoutActions = {
  /** Appends a document and shows it in the active pane. */
  addDocument(doc: AnyDocument): void {
    useLayoutStore.setState((s) => ({
      documents: [...s.documents, doc],
      layout: tree.addDocumentToActivePane(s.layout, doc.id),
    }));
  },
  /** Closes a document: off its pane, then out of the list. */
  closeDocument(id: string, destroyPaneAfterLastTab: boolean): void {
    useLayoutStore.setState((s) => ({
      documents: s.documents.filter((d) => d.id !== id),
      layout: tree.closeDocument(s.layout, id, destroyPaneAfterLastTab),
    }));
  },
  /** Changes fields of a document; the patch names fields of the document's own kind. */
  updateDocument(id: string, patch: DocumentPatch): void {
    useLayoutStore.setState((s) => {
      if (!s.documents.some((d) => d.id === id)) return s;
      return { documents: s.documents.map((d) => (d.id === id ? patched(d, patch) : d)) };
    });
  },
  activateTab: (paneId: string, id: string) => setLayout((l) => tree.activateTab(l, paneId, id)),
  activateDocument: (id: string) => setLayout((l) => tree.activateDocument(l, id)),
  activatePane: (paneId: string) => setLayout((l) => tree.activatePane(l, paneId)),
  nextTab: () => setLayout(tree.nextTab),
  prevTab: () => setLayout(tree.prevTab),
  splitActivePane: (o: Orientation) => setLayout((l) => tree.splitActivePane(l, o)),
  splitPane: (paneId: string, o: Orientation) => setLayout((l) => tree.splitPane(l, paneId, o)),
  mergeAllPanes: () => setLayout(tree.mergeAllPanes),
  mergeGroup: (groupId: string) => setLayout((l) => tree.mergeGroup(l, groupId)),
  closePane: (paneId: string) => setLayout((l) => tree.closePane(l, paneId)),
  setGroupSize: (groupId: string, size: number) =>
    setLayout((l) => tree.setGroupSize(l, groupId, size)),
  moveTab: (id: string, target: tree.TabDropTarget) =>
    setLayout((l) => tree.moveTab(l, id, target)),
};

/** The patch keeps the id and the kind, so the patched document is one of the same kind. */
function patched(doc: AnyDocument, patch: DocumentPatch): AnyDocument {
  return { ...doc, ...patch } as AnyDocument;
}

export function findDocument(id: string): AnyDocument | undefined {
  return useLayoutStore.getState().documents.find((d) => d.id === id);
}

export function activeDocument(): AnyDocument | undefined {
  return findDocument(useLayoutStore.getState().layout.activeDocumentId);
}
