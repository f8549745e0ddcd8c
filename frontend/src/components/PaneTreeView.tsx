import { SplitView } from "../designerui";
import type { PaneNode } from "../entities/pane";
import { openContextMenu } from "../services/ui_actions";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { allPanes, sizeAfterDrag } from "../store/pane_tree";
import { PaneView } from "./PaneView";

const ratios: [string, number][] = [
  ["30/70", 0.3],
  ["40/60", 0.4],
  ["50/50", 0.5],
  ["60/40", 0.6],
  ["70/30", 0.7],
];
const mergeEntryId = "merge";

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
          entries: [
            ...ratios.map(([caption]) => ({ id: caption, caption })),
            { id: "sep", caption: "-" },
            { id: mergeEntryId, caption: "Merge neighbour panes" },
          ],
          onSelect: (id) => {
            if (id === mergeEntryId) layoutActions.mergeGroup(node.id);
            const ratio = ratios.find(([caption]) => caption === id);
            if (ratio) layoutActions.setGroupSize(node.id, ratio[1]);
          },
        });
      }}
    />
  );
}
