import { isNullCell } from "../../api/cells";

// Sorting the rows of a result in the client: numbers as numbers, texts by the user's locale,
// NULLs after every value in either direction.

export type SortDirection = "ascending" | "descending";

const numberPattern = /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/;

function asNumber(text: string): number | null {
  return numberPattern.test(text) ? Number(text) : null;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Compares two cell texts in ascending order; NULLs last. */
export function compareCells(a: string, b: string): number {
  const an = isNullCell(a);
  const bn = isNullCell(b);
  if (an || bn) return an === bn ? 0 : an ? 1 : -1;
  const x = asNumber(a);
  const y = asNumber(b);
  if (x !== null && y !== null) return x - y;
  // A number sorts before a text.
  if (x !== null) return -1;
  if (y !== null) return 1;
  return collator.compare(a, b);
}

/** The order of the rows (indexes into `rowCount` rows) sorted by a column; stable. */
export function sortedOrder(
  rowCount: number,
  cell: (row: number) => string,
  direction: SortDirection,
): number[] {
  const order = Array.from({ length: rowCount }, (_, i) => i);
  const keys = order.map(cell);
  const sign = direction === "ascending" ? 1 : -1;
  order.sort((i, j) => {
    const a = keys[i]!;
    const b = keys[j]!;
    // NULLs stay last whichever the direction.
    if (isNullCell(a) !== isNullCell(b)) return isNullCell(a) ? 1 : -1;
    return sign * compareCells(a, b) || i - j;
  });
  return order;
}
