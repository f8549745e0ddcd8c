// The grid's geometry as pure functions: column edges, the rows and columns inside the visible
// area, the mapping of the scroll position onto rows, and the scrolling that reveals a cell.
// Browsers cap the height of an element (some near 17 million pixels), so very tall grids scroll
// a shorter canvas and map its scroll position onto the rows proportionally.

export const gridRowHeight = 24;
export const gridHeaderHeight = 28;
export const defaultColumnWidth = 150;
export const minColumnWidth = 40;
const overscanRows = 4;
const overscanColumns = 1;
// Past this many pixels the canvas stops growing and scrolling is mapped proportionally.
const maxCanvasHeight = 15_000_000;

export interface Cell {
  row: number;
  col: number;
}

/** The scrolled view: its scroll offsets and its size. */
export interface View {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** Vertical geometry: canvas height and the mapping of the scroll position onto body rows. */
export function verticalGeometry(rowCount: number, viewHeight: number) {
  const bodyHeight = rowCount * gridRowHeight;
  const canvasBody = Math.min(bodyHeight, maxCanvasHeight);
  const viewBody = Math.max(0, viewHeight - gridHeaderHeight);
  const scale =
    bodyHeight > canvasBody && canvasBody > viewBody
      ? (bodyHeight - viewBody) / (canvasBody - viewBody)
      : 1;
  return { bodyHeight, canvasBody, viewBody, scale };
}

/** The left edge of every column, then the right edge of the last. */
export function columnLefts(widths: readonly number[]): number[] {
  const lefts: number[] = [0];
  for (const w of widths) lefts.push(lefts[lefts.length - 1]! + w);
  return lefts;
}

/** Index of the last column whose left edge is at or before x. */
export function columnAt(lefts: readonly number[], x: number): number {
  let lo = 0;
  let hi = lefts.length - 2;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (lefts[mid]! <= x) lo = mid;
    else hi = mid - 1;
  }
  return Math.max(0, lo);
}

/** The rows and columns to put in the DOM (the visible ones and a margin) and where they go. */
export function visibleRange(rowCount: number, lefts: readonly number[], view: View) {
  const columnCount = lefts.length - 1;
  const geo = verticalGeometry(rowCount, view.height);
  const virtualTop = view.top * geo.scale;
  const visibleRows = Math.ceil(geo.viewBody / gridRowHeight) + 1;
  const firstRow = Math.max(0, Math.floor(virtualTop / gridRowHeight) - overscanRows);
  const lastRow = Math.min(rowCount - 1, firstRow + visibleRows + 2 * overscanRows);
  const firstCol = columnCount ? Math.max(0, columnAt(lefts, view.left) - overscanColumns) : 0;
  const lastCol = columnCount
    ? Math.min(columnCount - 1, columnAt(lefts, view.left + view.width) + overscanColumns)
    : -1;
  const bodyTop = gridHeaderHeight + view.top + (firstRow * gridRowHeight - virtualTop);
  return { geo, virtualTop, firstRow, lastRow, firstCol, lastCol, bodyTop };
}

/** The scroll offsets that make a cell wholly visible; a member is absent when it stays. */
export function revealScroll(
  cell: Cell,
  rowCount: number,
  lefts: readonly number[],
  view: View,
): { top?: number; left?: number } {
  const { geo, virtualTop } = visibleRange(rowCount, lefts, view);
  const out: { top?: number; left?: number } = {};
  const y = cell.row * gridRowHeight;
  let vt = virtualTop;
  if (y < vt) vt = y;
  else if (y + gridRowHeight > vt + geo.viewBody) vt = y + gridRowHeight - geo.viewBody;
  if (vt !== virtualTop) out.top = vt / geo.scale;
  const x0 = lefts[cell.col]!;
  const x1 = lefts[cell.col + 1]!;
  if (x0 < view.left) out.left = x0;
  else if (x1 > view.left + view.width) out.left = Math.min(x0, x1 - view.width);
  return out;
}

/** Rows moved by Page Up and Page Down: a view's worth, less one. */
export function pageRows(viewHeight: number): number {
  const { viewBody } = verticalGeometry(0, viewHeight);
  return Math.max(1, Math.floor(viewBody / gridRowHeight) - 1);
}
