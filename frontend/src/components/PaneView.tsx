import type { Pane } from "../entities/pane";
import { paneMenu } from "../services/context_menus";
import { openContextMenu } from "../services/ui_actions";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { DocumentView } from "./DocumentView";
import { TabBar } from "./TabBar";

/** One leaf pane: its tab bar and every document, only the active one visible. */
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
      />
    );
  }

  return (
    <div className={className} data-pane-id={pane.id}>
      <TabBar pane={pane} />
      <div className="pane__content" onMouseDown={() => layoutActions.activatePane(pane.id)}>
        {pane.documentIds.map((id) => (
          <div key={id} className="pane__document" hidden={id !== pane.activeDocumentId}>
            <DocumentView documentId={id} />
          </div>
        ))}
      </div>
    </div>
  );
}
