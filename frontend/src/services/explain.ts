import type { StatementBoundary } from "../api/protocol";

// What "Explain" sends: exactly one statement, explained with execution statistics inside a
// transaction that is rolled back, so that explaining a data change changes nothing.

export const explainOptions = "explain (analyze, format json, buffers, verbose, settings) ";
export const oneStatementText =
  "Explain works on one statement. Select the statement to explain and press Explain again.";
export const noStatementText = "There is no statement to explain.";

/**
 * The script that explains `statement`: its trailing semicolons go, and a line break ends it so
 * that a trailing line comment cannot swallow the ROLLBACK.
 */
export function explainScript(statement: string): string {
  const body = statement.trim().replace(/[\s;]+$/u, "");
  return `begin;\n${explainOptions}${body}\n;\nrollback;`;
}

/**
 * The number of statements in `text` by a lexical scan that knows quoted texts, quoted names,
 * dollar-quoted bodies and comments. Used when the back end's parser cannot split the text.
 */
export function countStatements(text: string): number {
  let count = 0;
  let content = false;
  let i = 0;
  const n = text.length;
  while (i < n) {
    const c = text[i]!;
    if (c === ";") {
      if (content) count++;
      content = false;
      i++;
    } else if (c === "-" && text[i + 1] === "-") {
      const end = text.indexOf("\n", i);
      i = end < 0 ? n : end + 1;
    } else if (c === "/" && text[i + 1] === "*") {
      const end = text.indexOf("*/", i + 2);
      i = end < 0 ? n : end + 2;
    } else if (c === "'" || c === '"') {
      content = true;
      let j = i + 1;
      for (;;) {
        const end = text.indexOf(c, j);
        if (end < 0) {
          j = n;
          break;
        }
        if (text[end + 1] === c) {
          j = end + 2;
          continue;
        }
        j = end + 1;
        break;
      }
      i = j;
    } else if (c === "$") {
      const tag = /^\$([A-Za-z_][A-Za-z0-9_]*)?\$/u.exec(text.slice(i, i + 64));
      content = true;
      if (tag) {
        const end = text.indexOf(tag[0], i + tag[0].length);
        i = end < 0 ? n : end + tag[0].length;
      } else {
        i++;
      }
    } else {
      if (!/\s/u.test(c)) content = true;
      i++;
    }
  }
  if (content) count++;
  return count;
}

export type ExplainDecision =
  { kind: "send"; script: string } | { kind: "refuse"; message: string };

/**
 * Decides what "Explain" does with `text` given the back end's statement boundaries (`null`
 * when it could not split the text): one statement is sent wrapped, anything else is refused.
 */
export function decideExplain(
  text: string,
  boundaries: readonly StatementBoundary[] | null,
): ExplainDecision {
  // The back end splits at every semicolon, also inside quoted texts and comments; the lexical
  // count knows those, so the smaller of the two counts is the statements there are.
  const lexical = countStatements(text);
  const count = boundaries ? Math.min(boundaries.length, lexical) : lexical;
  if (count === 0) return { kind: "refuse", message: noStatementText };
  if (count > 1) return { kind: "refuse", message: oneStatementText };
  return { kind: "send", script: explainScript(text) };
}
