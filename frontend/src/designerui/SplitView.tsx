import type { MouseEvent as ReactMouseEvent, ReactNode } from "react";
import { useRef, useState } from "react";
import { Resizer } from "./Resizer";

// Two areas side by side ("vertical") or stacked ("horizontal"); `size` is the first area's share.
// While dragging, the split follows the pointer; the new share is reported when the drag ends.

export interface SplitViewProps {
  direction: "vertical" | "horizontal";
  size: number;
  first: ReactNode;
  second: ReactNode;
  onResize: (size: number, extent: number, distance: number) => void;
  onResizerContextMenu?: (e: ReactMouseEvent) => void;
}

export function SplitView({
  direction,
  size,
  first,
  second,
  onResize,
  onResizerContextMenu,
}: SplitViewProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [dragSize, setDragSize] = useState<number | null>(null);
  const extent = () => {
    const r = ref.current?.getBoundingClientRect();
    return r ? (direction === "vertical" ? r.width : r.height) : 0;
  };
  const sizeFor = (distance: number) => {
    const e = extent();
    return e > 0 ? Math.min(1, Math.max(0, (e * size + distance) / e)) : size;
  };
  const shown = dragSize ?? size;
  return (
    <div ref={ref} className={`dui-split dui-split--${direction}`}>
      <div className="dui-split__area" style={{ flex: `${shown} 1 0px` }}>
        {first}
      </div>
      <Resizer
        direction={direction}
        onDrag={(d) => setDragSize(sizeFor(d))}
        onDragEnd={(d) => {
          setDragSize(null);
          onResize(sizeFor(d), extent(), d);
        }}
        onContextMenu={onResizerContextMenu}
      />
      <div className="dui-split__area" style={{ flex: `${1 - shown} 1 0px` }}>
        {second}
      </div>
    </div>
  );
}
