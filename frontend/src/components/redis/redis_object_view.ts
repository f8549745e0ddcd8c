import type { ObjectResult } from "../../api/protocol";
import { formatExecutionTime } from "../../utils/time_format";

// What the Redis object view shows of a key's value, as plain data: the texts of its top bar
// and the grid of a collection. Pure, so that it can be tested without a page.

export const foreverText = "Forever";
export const noRowSelectedText = "No row selected";
export const unknownTypeText = "Unknown object type: ";
export const readOnlyNote = "Read-only: changes here are not written to Redis.";

/** "Forever" for a key without expiry (0, or anything not above 0), else the time left. */
export function ttlText(seconds: number): string {
  return seconds > 0 ? formatExecutionTime(seconds * 1000) : foreverText;
}

const sizeUnits = ["KB", "MB", "GB", "TB", "PB"] as const;

/** Bytes as "1000 bytes", "1.50 KB", "2 KB". */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} bytes`;
  let unit = 0;
  while (unit + 1 < sizeUnits.length && bytes >= 1024 ** (unit + 2)) unit++;
  const text = (bytes / 1024 ** (unit + 1)).toFixed(2).replace(/\.00$/, "");
  return `${text} ${sizeUnits[unit]}`;
}

export interface ObjectGrid {
  columns: string[];
  rows: string[][];
  /** The side panel's caption of the first column ("Field", "Score"), or null for none. */
  keyCaption: string | null;
}

function scoreValue(text: string): number {
  if (text === "inf" || text === "+inf") return Infinity;
  if (text === "-inf") return -Infinity;
  const n = Number(text);
  return Number.isNaN(n) ? 0 : n;
}

/** The grid of a collection, or null for a string or an unknown type. */
export function objectGrid(r: ObjectResult): ObjectGrid | null {
  switch (r.objectType) {
    case "hash":
      return {
        columns: ["Field", "Value"],
        rows: Object.entries(r.hashValue ?? {}).map(([f, v]) => [f, v]),
        keyCaption: "Field",
      };
    case "list":
      return { columns: ["Value"], rows: (r.listValue ?? []).map((v) => [v]), keyCaption: null };
    case "set":
      return { columns: ["Value"], rows: (r.setValue ?? []).map((v) => [v]), keyCaption: null };
    case "sortedset": {
      // In score order, as the server keeps them (members with equal scores by name).
      const rows = Object.entries(r.sortedSetValue ?? {})
        .map(([member, score]) => ({ member, score, n: scoreValue(score) }))
        .sort((a, b) => a.n - b.n || (a.member < b.member ? -1 : a.member > b.member ? 1 : 0))
        .map(({ member, score }) => [score, member]);
      return { columns: ["Score", "Value"], rows, keyCaption: "Score" };
    }
    default:
      return null;
  }
}

export function rowCountText(n: number): string {
  return `${n} rows`;
}
