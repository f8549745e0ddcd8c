import { SplitView } from "../designerui";
import type { PaneNode } from "../entities/pane";
import { splitMenu } from "../services/context_menus";
import { openContextMenu } from "../services/ui_actions";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { allPanes, sizeAfterDrag } from "../store/pane_tree";
import { PaneView } from "./PaneView";

/** The main area: the pane tree, groups as split views and leaves as panes with tabs. */
export function PaneTreeView() {
  const root = useLayoutStore((s) => s.layout.root);
  const multiple = allPanes(root).length > 1;
  return <NodeView node={root} multiple={multiple} />;
}

function NodeView({ node, multiple }: { node: PaneNode; multiple: boolean }) {
  if (node.kind === "pane") return <PaneView pane={node} highlightActive={multiple} />;
  return (
    <SplitView
      direction={node.orientation === "Vertical" ? "vertical" : "horizontal"}
      size={node.size}
      first={<NodeView node={node.pane0} multiple={multiple} />}
      second={<NodeView node={node.pane1} multiple={multiple} />}
      onResize={(_size, extent, distance) =>
        layoutActions.setGroupSize(node.id, sizeAfterDrag(extent, node.size, distance))
      }
      onResizerContextMenu={(e) => {
        e.preventDefault();
        openContextMenu({
          ownerId: node.id,
          itemId: "resizer",
          x: e.clientX,
          y: e.clientY,
          entries: splitMenu(node.id),
        });
      }}
    />
  );
}
