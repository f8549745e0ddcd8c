// The main area is a tree of panes. A leaf holds an ordered tab list; a group splits its area in
// two: "Vertical" puts pane0 left of pane1, "Horizontal" puts pane0 above pane1.

export type Orientation = "Vertical" | "Horizontal";

export interface Pane {
  kind: "pane";
  id: string;
  documentIds: string[];
  /** Empty when the pane shows no document. */
  activeDocumentId: string;
}

export interface PaneGroup {
  kind: "group";
  id: string;
  orientation: Orientation;
  /** Share of pane0, between 0 and 1. */
  size: number;
  pane0: PaneNode;
  pane1: PaneNode;
}

export type PaneNode = Pane | PaneGroup;

/** The pane tree with the active pane and document beside it. */
export interface PaneLayout {
  root: PaneNode;
  activePaneId: string;
  activeDocumentId: string;
}

export const rootPaneId = "1";

export function initialPaneLayout(): PaneLayout {
  return {
    root: { kind: "pane", id: rootPaneId, documentIds: [], activeDocumentId: "" },
    activePaneId: rootPaneId,
    activeDocumentId: "",
  };
}
