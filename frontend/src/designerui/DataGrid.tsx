import type { KeyboardEvent as ReactKeyboardEvent, MouseEvent as ReactMouseEvent } from "react";
import type React from "react";
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import type { Cell, View } from "./grid_geometry";
import {
  columnLefts,
  defaultColumnWidth,
  gridHeaderHeight,
  minColumnWidth,
  pageRows,
  revealScroll,
  visibleRange,
} from "./grid_geometry";
import { gridKey } from "./grid_keys";
import { inRect, rectOf, rectTsv } from "./grid_selection";
import { CellEditor, GridHeader } from "./grid_parts";

// The client's grid of rows and columns. It is virtualised by hand: rows have one fixed height,
// and only the rows and columns inside the visible area (plus a small margin) are in the DOM;
// spacers stand in for the columns left of the first one shown. The geometry is in
// grid_geometry.ts, the keys in grid_keys.ts, the header and the cell editor in grid_parts.tsx.
//
// The grid knows nothing of where its cells come from: the caller hands it functions that return
// a cell's text, its editor text and a row's style class.

export interface GridColumn {
  header: React.ReactNode;
  title?: string;
  align?: "left" | "right";
  width?: number;
  /** Shown as the header's sort state (aria-sort). */
  sort?: "ascending" | "descending";
}

export interface DataGridProps {
  columns: readonly GridColumn[];
  rowCount: number;
  /** Display text of a cell. */
  cellText: (row: number, col: number) => string;
  /** Cells shown in the muted style of a placeholder (the caller's "no value" texts). */
  cellMuted?: (row: number, col: number) => boolean;
  rowClassName?: (row: number) => string | undefined;
  onHeaderClick?: (col: number) => void;
  onHeaderContextMenu?: (col: number, e: React.MouseEvent) => void;
  onCellContextMenu?: (row: number, col: number, e: React.MouseEvent) => void;
  /** Text the in-place editor starts with, or null when that cell is not editable; absent = read-only grid. */
  editText?: (row: number, col: number) => string | null;
  onCommitEdit?: (row: number, col: number, text: string) => void;
  alternatingRows?: boolean;
  className?: string;
  /** Accessible name of the grid. */
  label?: string;
  /** Called when the focused cell changes. */
  onFocusCell?: (row: number, col: number) => void;
  /**
   * The full text of a cell for copying (NULL as an empty text). With it, Shift+click and
   * Shift+arrows select a rectangle of cells and Ctrl+C copies it as tab-separated lines.
   */
  copyValue?: (row: number, col: number) => string;
  /** Puts a text on the clipboard (Ctrl+C). */
  onCopy?: (text: string) => void;
}

export { gridHeaderHeight, gridRowHeight } from "./grid_geometry";

// Sizes used before the scrolling element has been measured (and in test documents without layout).
const fallbackViewWidth = 800;
const fallbackViewHeight = 600;

interface Editing extends Cell {
  text: string;
  /** The text the editor opened with: committing it unchanged records nothing. */
  initial: string;
  /** Started by typing a character, which the editor holds with the caret after it. */
  typed: boolean;
}

export function DataGrid(props: DataGridProps): React.JSX.Element {
  const { columns, rowCount, cellText, editText, onCommitEdit } = props;
  const scrollRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<View>({
    top: 0,
    left: 0,
    width: fallbackViewWidth,
    height: fallbackViewHeight,
  });
  const [userWidths, setUserWidths] = useState<{ count: number; widths: Map<number, number> }>({
    count: columns.length,
    widths: new Map(),
  });
  const [focusState, setFocus] = useState<Cell | null>(null);
  const [anchorState, setAnchor] = useState<Cell | null>(null);
  const [editState, setEditing] = useState<Editing | null>(null);
  // A shorter result drops a focus or an editor that now lies outside it.
  const inside = (c: Cell | null) => c !== null && c.row < rowCount && c.col < columns.length;
  const focus = inside(focusState) ? focusState : null;
  const editing = inside(editState) ? editState : null;
  const anchor = inside(anchorState) ? anchorState : focus;
  const selecting = props.copyValue !== undefined;
  const selection = selecting && focus && anchor ? rectOf(anchor, focus) : null;

  // Widths set by dragging belong to one set of columns; a page with other columns starts afresh.
  const widthsMap = userWidths.count === columns.length ? userWidths.widths : null;
  const widths = columns.map((c, i) => widthsMap?.get(i) ?? c.width ?? defaultColumnWidth);
  const lefts = columnLefts(widths);
  const totalWidth = lefts[lefts.length - 1]!;

  const measure = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return;
    setView({
      top: el.scrollTop,
      left: el.scrollLeft,
      width: el.clientWidth || fallbackViewWidth,
      height: el.clientHeight || fallbackViewHeight,
    });
  }, []);

  useLayoutEffect(() => {
    measure();
    const el = scrollRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [measure]);

  const { geo, firstRow, lastRow, firstCol, lastCol, bodyTop } = visibleRange(
    rowCount,
    lefts,
    view,
  );

  /** Scrolls so that a cell is wholly visible. */
  const reveal = (cell: Cell) => {
    const el = scrollRef.current;
    if (!el) return;
    const to = revealScroll(cell, rowCount, lefts, view);
    if (to.top !== undefined) el.scrollTop = to.top;
    if (to.left !== undefined) el.scrollLeft = to.left;
    measure();
  };

  /** Moves the focus; `extend` keeps the anchor, so the selection grows to the new cell. */
  const moveFocus = (cell: Cell, extend = false) => {
    if (!extend) setAnchor(cell);
    else if (!anchorState || !inside(anchorState)) setAnchor(focus ?? cell);
    setFocus(cell);
    reveal(cell);
    props.onFocusCell?.(cell.row, cell.col);
  };

  /** Opens the editor on a cell; `typed` replaces the cell's text (typing into a focused cell). */
  const startEdit = (cell: Cell, typed?: string) => {
    if (!editText || !onCommitEdit) return false;
    const initial = editText(cell.row, cell.col);
    if (initial === null) return false;
    setFocus(cell);
    setEditing({ ...cell, initial, text: typed ?? initial, typed: typed !== undefined });
    return true;
  };

  /**
   * Closes the editor. A commit of the text the editor opened with records nothing (a NULL shows
   * as an empty text and must stay NULL). `then` moves on (Tab); `refocus` is false when the
   * focus is leaving the grid for something else.
   */
  const endEdit = (commit: boolean, then?: "next" | "previous", refocus = true) => {
    if (!editing) return;
    setEditing(null);
    if (commit && editing.text !== editing.initial) {
      onCommitEdit?.(editing.row, editing.col, editing.text);
    }
    if (then) {
      const step = then === "next" ? 1 : -1;
      let { row, col } = editing;
      col += step;
      if (col >= columns.length) {
        col = 0;
        row = Math.min(rowCount - 1, row + 1);
      } else if (col < 0) {
        col = columns.length - 1;
        row = Math.max(0, row - 1);
      }
      moveFocus({ row, col });
    }
    if (refocus) rootRef.current?.focus({ preventScroll: true });
  };

  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (editing) return;
    if (
      selection &&
      (e.ctrlKey || e.metaKey) &&
      !e.altKey &&
      (e.key === "c" || e.key === "C" || e.key === "Insert")
    ) {
      e.preventDefault();
      e.stopPropagation();
      props.onCopy?.(rectTsv(selection, props.copyValue!));
      return;
    }
    // Tab leaves a grid without a focused cell to the page.
    if (e.key === "Tab" && !focus) return;
    // Typing a character into a focused cell starts editing with that character.
    if (focus && isTypedCharacter(e) && startEdit(focus, e.key)) {
      e.preventDefault();
      return;
    }
    const result = gridKey(e.key, {
      focus,
      rowCount,
      columnCount: columns.length,
      pageRows: pageRows(view.height),
      ctrl: e.ctrlKey,
      shift: e.shiftKey,
    });
    if (!result) return;
    e.preventDefault();
    if ("edit" in result) {
      if (focus) startEdit(focus);
      return;
    }
    moveFocus(result.move, selecting && e.shiftKey && e.key !== "Tab");
  };

  const beginResize = (col: number, e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const startX = e.clientX;
    const startWidth = widths[col]!;
    const onMove = (ev: MouseEvent) => {
      const w = Math.max(minColumnWidth, Math.round(startWidth + ev.clientX - startX));
      setUserWidths((u) => {
        const next = new Map(u.count === columns.length ? u.widths : undefined);
        next.set(col, w);
        return { count: columns.length, widths: next };
      });
    };
    const onUp = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
  };

  const leftSpacer = lefts[firstCol] ?? 0;
  const shownCols: number[] = [];
  for (let c = firstCol; c <= lastCol; c++) shownCols.push(c);

  const header = (
    <GridHeader
      columns={columns}
      shownCols={shownCols}
      widths={widths}
      totalWidth={totalWidth}
      leftSpacer={leftSpacer}
      onHeaderClick={props.onHeaderClick}
      onHeaderContextMenu={props.onHeaderContextMenu}
      onResizeStart={beginResize}
    />
  );

  const rows: React.JSX.Element[] = [];
  for (let r = firstRow; r <= lastRow; r++) {
    const extra = props.rowClassName?.(r);
    const alt = props.alternatingRows && r % 2 === 1 ? " dg-row--alt" : "";
    rows.push(
      <div
        key={r}
        role="row"
        aria-rowindex={r + 2}
        className={`dg-row${alt}${extra ? " " + extra : ""}`}
        style={{ width: totalWidth }}
      >
        <div className="dg-spacer" style={{ width: leftSpacer }} />
        {shownCols.map((c) => {
          const isFocus = focus?.row === r && focus.col === c;
          const isSelected = !isFocus && inRect(selection, r, c);
          const isEdit = editing?.row === r && editing.col === c;
          const text = isEdit ? "" : cellText(r, c);
          const isNull = !isEdit && (props.cellMuted?.(r, c) ?? false);
          return (
            <div
              key={c}
              role="gridcell"
              aria-colindex={c + 1}
              aria-selected={isFocus || isSelected || undefined}
              data-row={r}
              data-col={c}
              className={`dg-cell${columns[c]!.align === "right" ? " dg-cell--right" : ""}${
                isNull ? " dg-null" : ""
              }${isFocus ? " is-focused" : ""}${isSelected ? " is-selected" : ""}${
                isEdit ? " is-editing" : ""
              }`}
              style={{ width: widths[c] }}
              onMouseDown={(e) => {
                if (!isEdit) moveFocus({ row: r, col: c }, selecting && e.shiftKey);
              }}
              onDoubleClick={() => startEdit({ row: r, col: c })}
              onContextMenu={
                props.onCellContextMenu
                  ? (e) => {
                      e.preventDefault();
                      setFocus({ row: r, col: c });
                      props.onCellContextMenu?.(r, c, e);
                    }
                  : undefined
              }
            >
              {isEdit ? (
                <CellEditor
                  text={editing.text}
                  caretAtEnd={editing.typed}
                  onChange={(t) => setEditing({ ...editing, text: t })}
                  onCommit={(then) => endEdit(true, then)}
                  onCancel={() => endEdit(false)}
                  onLeave={() => endEdit(true, undefined, false)}
                />
              ) : (
                text
              )}
            </div>
          );
        })}
      </div>,
    );
  }

  return (
    <div
      ref={rootRef}
      role="grid"
      aria-label={props.label}
      aria-rowcount={rowCount + 1}
      aria-colcount={columns.length}
      aria-readonly={!editText || undefined}
      tabIndex={0}
      className={`dg ${props.className ?? ""}`}
      onKeyDown={onKeyDown}
    >
      <div ref={scrollRef} className="dg-scroll" onScroll={measure}>
        <div
          className="dg-canvas"
          style={{ width: totalWidth, height: gridHeaderHeight + geo.canvasBody }}
        >
          {header}
          <div role="rowgroup" className="dg-body" style={{ top: bodyTop, width: totalWidth }}>
            {rows}
          </div>
        </div>
      </div>
    </div>
  );
}

/** A key press that types one character (no Ctrl, Alt or Meta), which starts editing a cell. */
function isTypedCharacter(e: ReactKeyboardEvent): boolean {
  return e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey;
}
