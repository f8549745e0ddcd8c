import type { Pane } from "../entities/pane";
import { paneMenu } from "../services/context_menus";
import { openContextMenu } from "../services/ui_actions";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { DocumentView } from "./DocumentView";
import { TabBar } from "./TabBar";

/**
 * Documents whose view has been built. A tab's view is built the first time the tab is shown and
 * then stays (hidden while another tab is active), so that its editor keeps its state; a tab that
 * was never shown, such as one of many brought back at start, costs nothing until it is. Its
 * document (text, cursor, pending edits) lives in the store meanwhile.
 */
const builtViews = new Set<string>();

/**
 * What an empty pane says, so that a new pane (after a split, or once its tabs were dragged away)
 * does not read as a failed paint: where the next document opens, and how to fill this pane.
 */
export const emptyPaneText = "Click here to open new documents in this pane, or drag a tab here.";
export const emptyActivePaneText = "New documents open in this pane. You can also drag a tab here.";

/** Whether a document's view has been built (a test hook as well). */
export function viewBuilt(documentId: string): boolean {
  return builtViews.has(documentId);
}

/** One leaf pane: its tab bar and the views of its shown documents, only the active one visible. */
export function PaneView({ pane, highlightActive }: { pane: Pane; highlightActive: boolean }) {
  const isActive = useLayoutStore((s) => s.layout.activePaneId === pane.id);
  const className = `pane${isActive && highlightActive ? " is-active" : ""}`;

  if (pane.documentIds.length === 0) {
    return (
      <div
        className={`${className} pane--empty`}
        data-empty-pane={pane.id}
        data-pane-id={pane.id}
        onMouseDown={() => layoutActions.activatePane(pane.id)}
        onContextMenu={(e) => {
          e.preventDefault();
          openContextMenu({
            ownerId: pane.id,
            itemId: "pane",
            x: e.clientX,
            y: e.clientY,
            entries: paneMenu(pane.id),
          });
        }}
      >
        <p className="pane__hint" data-empty-pane-hint>
          {isActive ? emptyActivePaneText : emptyPaneText}
        </p>
      </div>
    );
  }

  if (pane.activeDocumentId) builtViews.add(pane.activeDocumentId);
  return (
    <div className={className} data-pane-id={pane.id}>
      <TabBar pane={pane} />
      <div className="pane__content" onMouseDown={() => layoutActions.activatePane(pane.id)}>
        {pane.documentIds
          .filter((id) => builtViews.has(id))
          .map((id) => (
            <div key={id} className="pane__document" hidden={id !== pane.activeDocumentId}>
              <DocumentView documentId={id} />
            </div>
          ))}
      </div>
    </div>
  );
}
