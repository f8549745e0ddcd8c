import { getApi } from "./api_instance";
import type { LineColumn, StatementRange } from "./sql_text";
import {
  lineColumnOf,
  placeInError,
  splitStatementAt,
  splitStatements,
  statementAtCursor,
} from "./sql_text";

// The back end's SQL tools for the query editor: the statement under the cursor
// ("CSGetQueryBoundaries") and the formatter ("CSFormatSQL").

/**
 * The statement of `text` under the cursor. The back end's boundaries are used when its parser
 * takes every statement of the script; when it refuses one (syntax of a dialect it does not
 * know), the statement is found by the client's own split at the semicolons outside quotes and
 * comments, so that running it still works.
 */
export async function statementForRun(
  text: string,
  cursor: number,
): Promise<StatementRange | null> {
  try {
    const reply = await getApi().request("CSGetQueryBoundaries", { sql: text });
    const found = statementAtCursor(text, reply.boundaries ?? [], cursor);
    if (found) return found;
  } catch {
    // The parser refused the script: the client's split below.
  }
  return splitStatementAt(text, cursor);
}

export type FormatOutcome =
  { ok: true; text: string } | { ok: false; message: string; place: LineColumn };

async function formatRequest(sql: string): Promise<{ ok: boolean; text: string; error: string }> {
  const reply = await getApi().call("CSFormatSQL", { sql });
  const text = "text" in reply && typeof reply.text === "string" ? reply.text : "";
  return { ok: reply.success, text, error: reply.errorMessage ?? "" };
}

/**
 * Formats `text` with the back end's formatter. A refusal names where it is: the place in the
 * message when the formatter gave one, otherwise the first line of the first statement that it
 * refuses on its own. The place is relative to `text`.
 */
export async function formatSql(text: string): Promise<FormatOutcome> {
  const whole = await formatRequest(text);
  if (whole.ok) return { ok: true, text: whole.text };
  const named = placeInError(whole.error);
  if (named) return { ok: false, message: whole.error, place: named };
  for (const part of splitStatements(text)) {
    const one = await formatRequest(part.sql);
    if (one.ok) continue;
    const inPart = placeInError(one.error);
    const start = lineColumnOf(text, part.from);
    const place = inPart
      ? {
          line: start.line + inPart.line - 1,
          column: inPart.line === 1 ? start.column + inPart.column - 1 : inPart.column,
        }
      : start;
    return { ok: false, message: one.error, place };
  }
  return { ok: false, message: whole.error, place: { line: 1, column: 1 } };
}
