import { binaryMarker } from "../api/cells";
import { shownCell } from "./grid_cells";

// Widths of table columns, fitted to the header and the values of the first page read, within
// bounds so that one long text cannot push every other column out of sight.

export const minFittedWidth = 60;
export const maxFittedWidth = 480;
/** Cell padding (8 px each side) and the border. */
const cellChrome = 17;
/** Header padding, gaps, the sort mark and the resize handle. */
const headerChrome = 36;
const keyIconWidth = 16;
/** Only the longest texts of a column are measured: a page holds up to 1000 rows. */
const measuredPerColumn = 24;

export interface TextMeasures {
  /** Width of a cell text in the grid's cell font. */
  cell(text: string): number;
  /** Width of a column name in the header font. */
  header(text: string): number;
  /** Width of a type name in the header's small print. */
  small(text: string): number;
}

/** What a cell shows: "(null)" for NULL, at most 128 characters, no binary marker. */
export function shownCellText(cell: string): string {
  const shown = shownCell(cell);
  return shown.startsWith(binaryMarker) ? shown.slice(1) : shown;
}

function longest(texts: readonly string[], count: number): string[] {
  if (texts.length <= count) return [...texts];
  return [...texts].sort((a, b) => b.length - a.length).slice(0, count);
}

export interface ColumnHead {
  name: string;
  typeName: string;
  isKey: boolean;
}

/** The width of one column: the wider of its header and its widest shown value, bounded. */
export function fittedColumnWidth(
  head: ColumnHead,
  values: readonly string[],
  measure: TextMeasures,
): number {
  let header = headerChrome + measure.header(head.name);
  if (head.typeName) header += measure.small(head.typeName);
  if (head.isKey) header += keyIconWidth;
  let cells = 0;
  for (const text of longest(values.map(shownCellText), measuredPerColumn)) {
    // A multi-line value shows as one line.
    cells = Math.max(cells, measure.cell(text.replace(/[\r\n\t]/g, " ")));
  }
  const width = Math.ceil(Math.max(header, cells + cellChrome));
  return Math.min(maxFittedWidth, Math.max(minFittedWidth, width));
}

/** Widths of every column of a page. */
export function fittedColumnWidths(
  heads: readonly ColumnHead[],
  rows: readonly (readonly string[])[],
  measure: TextMeasures,
): number[] {
  return heads.map((head, col) =>
    fittedColumnWidth(
      head,
      rows.map((r) => r[col] ?? ""),
      measure,
    ),
  );
}

/** Measures by character count: the fallback where no canvas is at hand. */
export const characterMeasures: TextMeasures = {
  cell: (t) => t.length * 7.3,
  header: (t) => t.length * 8,
  small: (t) => t.length * 6,
};

let canvasMeasures: TextMeasures | null = null;

/** Measures with the fonts the grid uses, through a canvas; by characters when none exists. */
export function browserMeasures(): TextMeasures {
  if (canvasMeasures) return canvasMeasures;
  const ctx =
    typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
  if (!ctx) return characterMeasures;
  const style = getComputedStyle(document.documentElement);
  const v = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  const mono = v("--font-mono", "monospace");
  const ui = v("--font-ui", "sans-serif");
  const small = v("--font-size-small", "12px");
  const base = v("--font-size", "13px");
  const width = (font: string) => (t: string) => {
    ctx.font = font;
    return ctx.measureText(t).width;
  };
  canvasMeasures = {
    cell: width(`${small} ${mono}`),
    header: width(`600 ${base} ${ui}`),
    small: width(`500 10px ${ui}`),
  };
  return canvasMeasures;
}
