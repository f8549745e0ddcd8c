import type { KeyboardEvent as ReactKeyboardEvent, MouseEvent as ReactMouseEvent } from "react";
import type React from "react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

// The client's grid of rows and columns. It is virtualised by hand: rows have one fixed height,
// and only the rows and columns inside the visible area (plus a small margin) are in the DOM;
// spacers stand in for the columns left of the first one shown. Browsers cap the height of an
// element (some near 17 million pixels), so very tall grids scroll a shorter canvas and map its
// scroll position onto the rows proportionally.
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
  /** Display text of a cell (the caller applies cutting; the grid shows the NULL marker "\u0000" as "(null)"). */
  cellText: (row: number, col: number) => string;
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
}

export const maxCellChars = 128;

/** The first 128 characters of a cell text, as data cells are shown. */
export function cutCell(text: string): string {
  return text.length > maxCellChars ? text.slice(0, maxCellChars) : text;
}

const numericTypePrefixes = ["smallint", "int", "float", "numeric", "bigint", "decimal"];

/** Whether a column of this database type name holds numbers (and is shown right-aligned). */
export function isNumericType(typeName: string): boolean {
  const t = typeName.toLowerCase();
  return numericTypePrefixes.some((p) => t.startsWith(p));
}

export const nullMarker = "\u0000";
export const nullText = "(null)";

export const gridRowHeight = 24;
export const gridHeaderHeight = 28;
const defaultColumnWidth = 150;
const minColumnWidth = 40;
const overscanRows = 4;
const overscanColumns = 1;
// Past this many pixels the canvas stops growing and scrolling is mapped proportionally.
const maxCanvasHeight = 15_000_000;
// Sizes used before the scrolling element has been measured (and in test documents without layout).
const fallbackViewWidth = 800;
const fallbackViewHeight = 600;

interface Cell {
  row: number;
  col: number;
}

interface Editing extends Cell {
  text: string;
  /** The text the editor opened with: committing it unchanged records nothing. */
  initial: string;
  /** Started by typing a character, which the editor holds with the caret after it. */
  typed: boolean;
}

interface View {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** Vertical geometry: canvas height and the mapping of the scroll position onto body rows. */
function verticalGeometry(rowCount: number, viewHeight: number) {
  const bodyHeight = rowCount * gridRowHeight;
  const canvasBody = Math.min(bodyHeight, maxCanvasHeight);
  const viewBody = Math.max(0, viewHeight - gridHeaderHeight);
  const scale =
    bodyHeight > canvasBody && canvasBody > viewBody
      ? (bodyHeight - viewBody) / (canvasBody - viewBody)
      : 1;
  return { bodyHeight, canvasBody, viewBody, scale };
}

/** Index of the last column whose left edge is at or before x. */
function columnAt(lefts: readonly number[], x: number): number {
  let lo = 0;
  let hi = lefts.length - 2;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (lefts[mid]! <= x) lo = mid;
    else hi = mid - 1;
  }
  return Math.max(0, lo);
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
  const [editState, setEditing] = useState<Editing | null>(null);
  // A shorter result drops a focus or an editor that now lies outside it.
  const inside = (c: Cell | null) => c !== null && c.row < rowCount && c.col < columns.length;
  const focus = inside(focusState) ? focusState : null;
  const editing = inside(editState) ? editState : null;

  // Widths set by dragging belong to one set of columns; a page with other columns starts afresh.
  const widthsMap = userWidths.count === columns.length ? userWidths.widths : null;
  const widths = columns.map((c, i) => widthsMap?.get(i) ?? c.width ?? defaultColumnWidth);
  const lefts: number[] = [0];
  for (const w of widths) lefts.push(lefts[lefts.length - 1]! + w);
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

  const geo = verticalGeometry(rowCount, view.height);
  const virtualTop = view.top * geo.scale;
  const visibleRows = Math.ceil(geo.viewBody / gridRowHeight) + 1;
  const firstRow = Math.max(0, Math.floor(virtualTop / gridRowHeight) - overscanRows);
  const lastRow = Math.min(rowCount - 1, firstRow + visibleRows + 2 * overscanRows);
  const firstCol = columns.length ? Math.max(0, columnAt(lefts, view.left) - overscanColumns) : 0;
  const lastCol = columns.length
    ? Math.min(columns.length - 1, columnAt(lefts, view.left + view.width) + overscanColumns)
    : -1;
  const bodyTop = gridHeaderHeight + view.top + (firstRow * gridRowHeight - virtualTop);

  /** Scrolls so that a cell is wholly visible. */
  const reveal = (cell: Cell) => {
    const el = scrollRef.current;
    if (!el) return;
    const y = cell.row * gridRowHeight;
    let vt = virtualTop;
    if (y < vt) vt = y;
    else if (y + gridRowHeight > vt + geo.viewBody) vt = y + gridRowHeight - geo.viewBody;
    if (vt !== virtualTop) el.scrollTop = vt / geo.scale;
    const x0 = lefts[cell.col]!;
    const x1 = lefts[cell.col + 1]!;
    if (x0 < view.left) el.scrollLeft = x0;
    else if (x1 > view.left + view.width) el.scrollLeft = Math.min(x0, x1 - view.width);
    measure();
  };

  const moveFocus = (cell: Cell) => {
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
    if (editing || rowCount === 0 || columns.length === 0) return;
    const cur = focus ?? { row: 0, col: 0 };
    const pageRows = Math.max(1, Math.floor(geo.viewBody / gridRowHeight) - 1);
    const clampRow = (r: number) => Math.max(0, Math.min(rowCount - 1, r));
    const clampCol = (c: number) => Math.max(0, Math.min(columns.length - 1, c));
    let next: Cell | null = null;
    switch (e.key) {
      case "ArrowDown":
        next = focus ? { row: clampRow(cur.row + 1), col: cur.col } : cur;
        break;
      case "ArrowUp":
        next = { row: clampRow(cur.row - 1), col: cur.col };
        break;
      case "ArrowRight":
        next = focus ? { row: cur.row, col: clampCol(cur.col + 1) } : cur;
        break;
      case "ArrowLeft":
        next = { row: cur.row, col: clampCol(cur.col - 1) };
        break;
      case "PageDown":
        next = { row: clampRow(cur.row + pageRows), col: cur.col };
        break;
      case "PageUp":
        next = { row: clampRow(cur.row - pageRows), col: cur.col };
        break;
      case "Home":
        next = e.ctrlKey ? { row: 0, col: 0 } : { row: cur.row, col: 0 };
        break;
      case "End":
        next = e.ctrlKey
          ? { row: rowCount - 1, col: columns.length - 1 }
          : { row: cur.row, col: columns.length - 1 };
        break;
      case "Enter":
      case "F2":
        if (focus) startEdit(focus);
        e.preventDefault();
        return;
      case "Tab":
        if (!focus) return;
        next = e.shiftKey
          ? { row: cur.row, col: clampCol(cur.col - 1) }
          : { row: cur.row, col: clampCol(cur.col + 1) };
        break;
      default:
        // Typing a character into a focused cell starts editing with that character.
        if (focus && isTypedCharacter(e) && startEdit(focus, e.key)) e.preventDefault();
        return;
    }
    e.preventDefault();
    moveFocus(next);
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
    <div role="row" aria-rowindex={1} className="dg-header" style={{ width: totalWidth }}>
      <div className="dg-spacer" style={{ width: leftSpacer }} />
      {shownCols.map((c) => {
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
              props.onHeaderClick ? " is-clickable" : ""
            }`}
            style={{ width: widths[c] }}
            onClick={() => props.onHeaderClick?.(c)}
            onContextMenu={
              props.onHeaderContextMenu
                ? (e) => {
                    e.preventDefault();
                    props.onHeaderContextMenu?.(c, e);
                  }
                : undefined
            }
          >
            <span className="dg-hcell__content">{col.header}</span>
            <span
              className="dg-resize"
              aria-hidden="true"
              onMouseDown={(e) => beginResize(c, e)}
              onClick={(e) => e.stopPropagation()}
            />
          </div>
        );
      })}
    </div>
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
          const isEdit = editing?.row === r && editing.col === c;
          const text = isEdit ? "" : cellText(r, c);
          const isNull = text === nullMarker;
          return (
            <div
              key={c}
              role="gridcell"
              aria-colindex={c + 1}
              aria-selected={isFocus || undefined}
              data-row={r}
              data-col={c}
              className={`dg-cell${columns[c]!.align === "right" ? " dg-cell--right" : ""}${
                isNull ? " dg-null" : ""
              }${isFocus ? " is-focused" : ""}${isEdit ? " is-editing" : ""}`}
              style={{ width: widths[c] }}
              onMouseDown={() => {
                if (!isEdit) moveFocus({ row: r, col: c });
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
              ) : isNull ? (
                nullText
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
function CellEditor({ text, caretAtEnd, onChange, onCommit, onCancel, onLeave }: CellEditorProps) {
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
