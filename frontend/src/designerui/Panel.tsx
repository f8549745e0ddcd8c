import type { DragEvent, ReactNode } from "react";

// A captioned panel. Panels can be dragged by their caption onto another panel to reorder them.

export interface PanelProps {
  id: string;
  caption: string;
  children: ReactNode;
  actions?: ReactNode;
  onDropPanel?: (draggedId: string, targetId: string) => void;
  grow?: number;
}

const panelMime = "application/x-talu-panel";

export function Panel({ id, caption, children, actions, onDropPanel, grow = 1 }: PanelProps) {
  const onDragStart = (e: DragEvent) => {
    e.dataTransfer.setData(panelMime, id);
    e.dataTransfer.effectAllowed = "move";
  };
  const onDragOver = (e: DragEvent) => {
    if (e.dataTransfer.types.includes(panelMime)) e.preventDefault();
  };
  const onDrop = (e: DragEvent) => {
    const dragged = e.dataTransfer.getData(panelMime);
    if (dragged && dragged !== id) onDropPanel?.(dragged, id);
  };
  return (
    <section
      className="dui-panel"
      style={{ flexGrow: grow }}
      data-panel-id={id}
      onDragOver={onDragOver}
      onDrop={onDrop}
      aria-label={caption}
    >
      <header className="dui-panel__header" draggable onDragStart={onDragStart}>
        <span className="dui-panel__caption">{caption}</span>
        <span className="dui-panel__actions">{actions}</span>
      </header>
      <div className="dui-panel__body">{children}</div>
    </section>
  );
}
