import type { StatementBoundary } from "../api/protocol";

// Pure helpers over SQL texts in the editor: offsets between the editor's UTF-16 units and the
// back end's UTF-8 byte offsets, the statement under the cursor among statement boundaries, a
// splitter that knows quotes and comments for texts the back end's parser refuses, and the
// place a formatter refusal names.

/** The UTF-8 byte offset of a UTF-16 offset of `text`. */
export function utf16ToByte(text: string, offset: number): number {
  let bytes = 0;
  const end = Math.min(offset, text.length);
  for (let i = 0; i < end; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

/** The UTF-16 offset of a UTF-8 byte offset of `text` (a byte inside a character rounds up). */
export function byteToUtf16(text: string, byteOffset: number): number {
  let bytes = 0;
  let i = 0;
  while (i < text.length && bytes < byteOffset) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      bytes += 4;
      i++;
    } else bytes += 3;
    i++;
  }
  return i;
}

/** A statement of the editor's text: its range in UTF-16 offsets and the text to run. */
export interface StatementRange {
  from: number;
  to: number;
  sql: string;
}

/**
 * The statement of a script that the cursor (UTF-16 offset) is in, from the back end's
 * boundaries. A cursor in the white space after a statement belongs to that statement (the
 * cursor usually rests after its semicolon); before the first one, to the first. Null when
 * there is none.
 */
export function statementAtCursor(
  text: string,
  boundaries: readonly StatementBoundary[],
  cursor: number,
): StatementRange | null {
  if (boundaries.length === 0) return null;
  const at = utf16ToByte(text, cursor);
  let chosen = boundaries[0]!;
  for (const b of boundaries) {
    if (b.start.index <= at) chosen = b;
  }
  const from = byteToUtf16(text, chosen.start.index);
  // The boundary's text is its part trimmed, with ";" appended: the range is that part.
  const body = chosen.sql.endsWith(";") ? chosen.sql.slice(0, -1) : chosen.sql;
  return { from, to: Math.min(text.length, from + body.length), sql: chosen.sql };
}

/**
 * Splits a script at the semicolons outside string literals, quoted names and comments; each
 * statement's range is its text without the white space around it. Used when the back end's
 * parser refuses a statement of the script (a dialect's own syntax).
 */
export function splitStatements(text: string): StatementRange[] {
  const out: StatementRange[] = [];
  let start = 0;
  const push = (end: number) => {
    let from = start;
    let to = end;
    while (from < to && /\s/.test(text[from]!)) from++;
    while (to > from && /\s/.test(text[to - 1]!)) to--;
    if (to > from) out.push({ from, to, sql: text.slice(from, to) + ";" });
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === "'" || c === '"' || c === "`") {
      const close = text.indexOf(c, i + 1);
      i = close === -1 ? text.length : close + 1;
    } else if (c === "-" && text[i + 1] === "-") {
      const nl = text.indexOf("\n", i);
      i = nl === -1 ? text.length : nl + 1;
    } else if (c === "/" && text[i + 1] === "*") {
      const close = text.indexOf("*/", i + 2);
      i = close === -1 ? text.length : close + 2;
    } else if (c === "$") {
      // PostgreSQL dollar quoting: $tag$ ... $tag$.
      const m = /^\$[A-Za-z_]*\$/.exec(text.slice(i, i + 64));
      if (m) {
        const close = text.indexOf(m[0], i + m[0].length);
        i = close === -1 ? text.length : close + m[0].length;
      } else i++;
    } else if (c === ";") {
      push(i);
      start = i + 1;
      i++;
    } else i++;
  }
  push(text.length);
  return out;
}

/** The statement of a client-side split that holds the cursor, as `statementAtCursor` does. */
export function splitStatementAt(text: string, cursor: number): StatementRange | null {
  const parts = splitStatements(text);
  if (parts.length === 0) return null;
  let chosen = parts[0]!;
  for (const p of parts) if (p.from <= cursor) chosen = p;
  return chosen;
}

/** A place in a text: 1-based line and column (columns count characters). */
export interface LineColumn {
  line: number;
  column: number;
}

/** The place that an error text names ("... at line 3, column 7"), or null. */
export function placeInError(message: string): LineColumn | null {
  const m = /\bline (\d+), column (\d+)/.exec(message);
  if (!m) return null;
  return { line: Number(m[1]), column: Number(m[2]) };
}

/** The line and column of a UTF-16 offset of `text`. */
export function lineColumnOf(text: string, offset: number): LineColumn {
  const before = text.slice(0, offset);
  const nl = before.lastIndexOf("\n");
  return { line: before.split("\n").length, column: [...before.slice(nl + 1)].length + 1 };
}

/** The UTF-16 offset of a line and column of `text` (clamped to the text). */
export function offsetOfLineColumn(text: string, place: LineColumn): number {
  let offset = 0;
  for (let line = 1; line < place.line; line++) {
    const nl = text.indexOf("\n", offset);
    if (nl === -1) return text.length;
    offset = nl + 1;
  }
  const lineEnd = text.indexOf("\n", offset);
  const lineText = text.slice(offset, lineEnd === -1 ? text.length : lineEnd);
  const chars = [...lineText].slice(0, Math.max(0, place.column - 1)).join("");
  return offset + chars.length;
}

/** Words that may stand between CREATE, DROP or ALTER and the kind of object. */
const objectModifiers = new Set([
  "or",
  "replace",
  "temp",
  "temporary",
  "unlogged",
  "global",
  "local",
  "virtual",
  "unique",
  "materialized",
  "foreign",
  "recursive",
]);
/** Kinds of object whose creation, removal or change the resource tree shows. */
const listedObjects = new Set(["table", "view", "schema", "index"]);

/** The text of a statement without its leading comments and white space. */
function withoutLeadingComments(sql: string): string {
  let rest = sql;
  for (;;) {
    const trimmed = rest.trimStart();
    if (trimmed.startsWith("--")) {
      const nl = trimmed.indexOf("\n");
      rest = nl === -1 ? "" : trimmed.slice(nl + 1);
    } else if (trimmed.startsWith("/*")) {
      const close = trimmed.indexOf("*/");
      rest = close === -1 ? "" : trimmed.slice(close + 2);
    } else return trimmed;
  }
}

/** Quoted texts, quoted names and comments, which hold no keywords. */
const quotedOrComment =
  /'(?:[^']|'')*'?|"(?:[^"]|"")*"?|\[[^\]]*\]?|--[^\n]*|\/\*[\s\S]*?(?:\*\/|$)/g;

/** `SELECT ... INTO new_table ...` (also after WITH) creates a table; INSERT INTO does not. */
function selectsIntoTable(sql: string): boolean {
  const words = sql
    .replace(quotedOrComment, " ")
    .toLowerCase()
    .split(/[^a-z_0-9$]+/);
  return words.includes("into") && !words.includes("insert");
}

/**
 * Whether running `text` may change the tables, views or indexes the resource tree lists: one of
 * its statements creates, drops or alters a table, view, schema or index, or makes a table with
 * SELECT ... INTO.
 */
export function changesListedObjects(text: string): boolean {
  return splitStatements(text).some(({ sql }) => {
    const words = withoutLeadingComments(sql)
      .slice(0, 200)
      .toLowerCase()
      .split(/[^a-z_]+/)
      .filter((w) => w.length > 0);
    if (words[0] === "select" || words[0] === "with") return selectsIntoTable(sql);
    if (!["create", "drop", "alter"].includes(words[0] ?? "")) return false;
    const kind = words.slice(1).find((w) => !objectModifiers.has(w));
    return kind !== undefined && listedObjects.has(kind);
  });
}
