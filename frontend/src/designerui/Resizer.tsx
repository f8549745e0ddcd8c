import type { MouseEvent as ReactMouseEvent, PointerEvent as ReactPointerEvent } from "react";
import { useRef } from "react";

// A drag handle between two areas. It reports the distance dragged along its axis while the
// pointer moves and once more when the drag ends.

export interface ResizerProps {
  /** "vertical" separates areas side by side (drag along x), "horizontal" stacked ones. */
  direction: "vertical" | "horizontal";
  onDrag?: (distance: number) => void;
  onDragEnd: (distance: number) => void;
  onContextMenu?: (e: ReactMouseEvent) => void;
  label?: string;
}

export function Resizer({ direction, onDrag, onDragEnd, onContextMenu, label }: ResizerProps) {
  const start = useRef<number | null>(null);
  const along = (e: { clientX: number; clientY: number }) =>
    direction === "vertical" ? e.clientX : e.clientY;

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    start.current = along(e);
    e.currentTarget.setPointerCapture(e.pointerId);
    e.preventDefault();
  };
  const onPointerMove = (e: ReactPointerEvent) => {
    if (start.current !== null) onDrag?.(along(e) - start.current);
  };
  const onPointerUp = (e: ReactPointerEvent) => {
    if (start.current === null) return;
    const distance = along(e) - start.current;
    start.current = null;
    onDragEnd(distance);
  };

  return (
    <div
      role="separator"
      aria-orientation={direction}
      aria-label={label}
      className={`dui-resizer dui-resizer--${direction}`}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onContextMenu={onContextMenu}
    />
  );
}
