import type { MouseEvent as ReactMouseEvent } from "react";
import { useEffect, useRef } from "react";
import type { GridColumn } from "./DataGrid";

// The grid's header row and its in-place cell editor.

interface GridHeaderProps {
  columns: readonly GridColumn[];
  /** Indexes of the columns in the DOM, left to right. */
  shownCols: readonly number[];
  widths: readonly number[];
  totalWidth: number;
  /** Width standing in for the columns left of the first one shown. */
  leftSpacer: number;
  onHeaderClick?: (col: number) => void;
  onHeaderContextMenu?: (col: number, e: ReactMouseEvent) => void;
  onResizeStart: (col: number, e: ReactMouseEvent) => void;
}

export function GridHeader(props: GridHeaderProps) {
  const { columns, widths, onHeaderClick, onHeaderContextMenu } = props;
  return (
    <div role="row" aria-rowindex={1} className="dg-header" style={{ width: props.totalWidth }}>
      <div className="dg-spacer" style={{ width: props.leftSpacer }} />
      {props.shownCols.map((c) => {
        const col = columns[c]!;
        return (
          <div
            key={c}
            role="columnheader"
            aria-colindex={c + 1}
            aria-sort={col.sort}
            data-col={c}
            title={col.title}
            className={`dg-hcell${col.align === "right" ? " dg-cell--right" : ""}${
              onHeaderClick ? " is-clickable" : ""
            }`}
            style={{ width: widths[c] }}
            onClick={() => onHeaderClick?.(c)}
            onContextMenu={
              onHeaderContextMenu
                ? (e) => {
                    e.preventDefault();
                    onHeaderContextMenu(c, e);
                  }
                : undefined
            }
          >
            <span className="dg-hcell__content">{col.header}</span>
            <span
              className="dg-resize"
              aria-hidden="true"
              onMouseDown={(e) => props.onResizeStart(c, e)}
              onClick={(e) => e.stopPropagation()}
            />
          </div>
        );
      })}
    </div>
  );
}

interface CellEditorProps {
  text: string;
  caretAtEnd: boolean;
  /** Enter (no move), Tab (next cell) or Shift+Tab (previous cell). */
  onCommit: (then?: "next" | "previous") => void;
  onChange: (text: string) => void;
  onCancel: () => void;
  /** The focus left the editor (a click elsewhere): the text is committed. */
  onLeave: () => void;
}

/** The in-place editor: Enter, Tab and leaving it commit; Escape alone cancels. */
export function CellEditor({
  text,
  caretAtEnd,
  onChange,
  onCommit,
  onCancel,
  onLeave,
}: CellEditorProps) {
  const ref = useRef<HTMLInputElement>(null);
  // After Enter or Escape the editor unmounts; a blur on the way out must not act a second time.
  const done = useRef(false);
  useEffect(() => {
    const input = ref.current;
    if (!input) return;
    input.focus();
    // Started by typing: the caret goes after the typed character instead of selecting it.
    if (caretAtEnd) input.setSelectionRange(input.value.length, input.value.length);
    else input.select();
    // Only when the editor opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const finish = (fn: () => void) => {
    if (done.current) return;
    done.current = true;
    fn();
  };
  return (
    <input
      ref={ref}
      className="dg-editor"
      aria-label="Cell value"
      value={text}
      onChange={(e) => onChange(e.target.value)}
      onMouseDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
          e.preventDefault();
          finish(() => onCommit());
        } else if (e.key === "Tab") {
          e.preventDefault();
          finish(() => onCommit(e.shiftKey ? "previous" : "next"));
        } else if (e.key === "Escape") {
          e.preventDefault();
          finish(onCancel);
        }
      }}
      onBlur={() => finish(onLeave)}
    />
  );
}
