import type { Cell } from "./grid_geometry";

// The grid's keys as a table: each key names where the focus goes from the focused cell, or
// that the focused cell is to be edited. Without a focus, Down and Right take the first cell.

export type GridKeyResult = { move: Cell } | { edit: true } | null;

interface KeyContext {
  /** The focused cell, or null when none is. */
  focus: Cell | null;
  rowCount: number;
  columnCount: number;
  /** Rows moved by Page Up and Page Down. */
  pageRows: number;
  ctrl: boolean;
  /** Shift is held: Tab moves back. */
  shift?: boolean;
}

type Move = (cur: Cell, k: KeyContext) => Cell;

const moves: Record<string, Move> = {
  ArrowDown: (cur, k) => (k.focus ? { row: cur.row + 1, col: cur.col } : cur),
  ArrowUp: (cur) => ({ row: cur.row - 1, col: cur.col }),
  ArrowRight: (cur, k) => (k.focus ? { row: cur.row, col: cur.col + 1 } : cur),
  ArrowLeft: (cur) => ({ row: cur.row, col: cur.col - 1 }),
  PageDown: (cur, k) => ({ row: cur.row + k.pageRows, col: cur.col }),
  PageUp: (cur, k) => ({ row: cur.row - k.pageRows, col: cur.col }),
  Home: (cur, k) => (k.ctrl ? { row: 0, col: 0 } : { row: cur.row, col: 0 }),
  End: (cur, k) =>
    k.ctrl
      ? { row: k.rowCount - 1, col: k.columnCount - 1 }
      : { row: cur.row, col: k.columnCount - 1 },
};

// Tab moves to the next cell of the row (Shift+Tab to the previous one), as in every grid.
moves.Tab = (cur, k) => ({ row: cur.row, col: cur.col + (k.shift ? -1 : 1) });

const editKeys = new Set(["Enter", "F2"]);

/** What a key does in a grid with rows and columns; null for keys the grid leaves alone. */
export function gridKey(key: string, k: KeyContext): GridKeyResult {
  if (k.rowCount === 0 || k.columnCount === 0) return null;
  if (editKeys.has(key)) return { edit: true };
  const move = moves[key];
  if (!move) return null;
  const next = move(k.focus ?? { row: 0, col: 0 }, k);
  return {
    move: {
      row: Math.max(0, Math.min(k.rowCount - 1, next.row)),
      col: Math.max(0, Math.min(k.columnCount - 1, next.col)),
    },
  };
}
