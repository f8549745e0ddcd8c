import { useState } from "react";
import { Panel, Resizer } from "../designerui";
import { sidebarResizerMenu } from "../services/context_menus";
import { openContextMenu, setSidebarWidth } from "../services/ui_actions";
import { ResourceTree } from "./ResourceTree";
import { useUiStore } from "../store/ui_store";
import { clampSidebarWidth } from "../store/user_config";

const panelCaptions: Record<string, string> = { resources: "Resources" };

/** The left sidebar: its panels in order and a resizer on its right edge. */
export function Sidebar() {
  const width = useUiStore((s) => s.leftSidebarWidth);
  const panels = useUiStore((s) => s.leftPanels);
  const [dragWidth, setDragWidth] = useState<number | null>(null);

  const reorder = (dragged: string, target: string) =>
    useUiStore.setState((s) => {
      const list = [...s.leftPanels];
      const from = list.findIndex((p) => p.id === dragged);
      const to = list.findIndex((p) => p.id === target);
      if (from < 0 || to < 0) return s;
      const [moved] = list.splice(from, 1);
      list.splice(to, 0, moved!);
      return { leftPanels: list };
    });

  return (
    <>
      <aside className="sidebar" style={{ width: dragWidth ?? width }} data-sidebar>
        {panels.map((p) => (
          <Panel
            key={p.id}
            id={p.id}
            caption={panelCaptions[p.id] ?? p.id}
            grow={Number(p.height) || 1}
            onDropPanel={reorder}
          >
            {p.id === "resources" ? <ResourceTree /> : null}
          </Panel>
        ))}
      </aside>
      <Resizer
        direction="vertical"
        label="Resize sidebar"
        onDrag={(d) => setDragWidth(clampSidebarWidth(width + d))}
        onDragEnd={(d) => {
          setDragWidth(null);
          setSidebarWidth(width + d, true);
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          openContextMenu({
            ownerId: "sidebar",
            itemId: "resizer",
            x: e.clientX,
            y: e.clientY,
            entries: sidebarResizerMenu(),
          });
        }}
      />
    </>
  );
}
