import type { Cell } from "./grid_geometry";

// The grid's rectangular selection: the cells between an anchor and the focused cell, and its
// text as tab-separated values, the form spreadsheets paste.

export interface Rect {
  top: number;
  left: number;
  bottom: number;
  right: number;
}

export function rectOf(anchor: Cell, focus: Cell): Rect {
  return {
    top: Math.min(anchor.row, focus.row),
    left: Math.min(anchor.col, focus.col),
    bottom: Math.max(anchor.row, focus.row),
    right: Math.max(anchor.col, focus.col),
  };
}

export function inRect(rect: Rect | null, row: number, col: number): boolean {
  return (
    rect !== null && row >= rect.top && row <= rect.bottom && col >= rect.left && col <= rect.right
  );
}

/**
 * One cell as a TSV field: as it is, or, when it holds a tab, a line break or a double quote, in
 * double quotes with inner double quotes doubled (so a spreadsheet keeps it in one cell).
 */
export function tsvField(text: string): string {
  return /[\t\n\r"]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/** The cells of a rectangle as tab-separated lines; `value` gives a cell's text (NULL as ""). */
export function rectTsv(rect: Rect, value: (row: number, col: number) => string): string {
  const lines: string[] = [];
  for (let r = rect.top; r <= rect.bottom; r++) {
    const fields: string[] = [];
    for (let c = rect.left; c <= rect.right; c++) fields.push(tsvField(value(r, c)));
    lines.push(fields.join("\t"));
  }
  return lines.join("\n");
}
