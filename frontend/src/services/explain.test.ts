import { describe, expect, it } from "vitest";
import type { StatementBoundary } from "../api/protocol";
import {
  countStatements,
  decideExplain,
  explainOptions,
  explainScript,
  noStatementText,
  oneStatementText,
} from "./explain";

function boundaries(n: number): StatementBoundary[] {
  const p = { line: 1, column: 1, index: 0 };
  return Array.from({ length: n }, () => ({ start: p, end: p, sql: "x;" }));
}

describe("the statement guard of Explain", () => {
  it.each([
    // text, statements the back end found (null: it could not split), decision
    ["select 1", 1, "send"],
    ["select 1;", 1, "send"],
    ["select 1; delete from t;", 2, "refuse"],
    ["select 1; delete from t", null, "refuse"],
    // The back end's parser splits inside quotes and fails; the lexical count sees one statement.
    ["select 'a;b'", null, "send"],
    ["select $$a;b$$ as x", null, "send"],
    ['select 1 as ";"', 2, "send"],
    ["select 1 -- a; b\n", 2, "send"],
    ["/* ; */ select 1", 2, "send"],
    ["   ", 0, "refuse"],
    [";;", null, "refuse"],
  ])("%j with %j boundaries: %s", (text, n, kind) => {
    const d = decideExplain(text, n === null ? null : boundaries(n));
    expect(d.kind).toBe(kind);
  });

  it("names the reason of a refusal", () => {
    expect(decideExplain("select 1; select 2", boundaries(2))).toEqual({
      kind: "refuse",
      message: oneStatementText,
    });
    expect(decideExplain("", boundaries(0))).toEqual({ kind: "refuse", message: noStatementText });
  });

  it.each([
    ["select 1", 1],
    ["select 1; select 2", 2],
    ["select 'it''s; fine'", 1],
    ['select "a;b" from t; select 2', 2],
    ["select $tag$ ; $tag$; select 2;", 2],
    ["-- only a comment; here", 0],
  ])("countStatements(%j) is %d", (text, n) => {
    expect(countStatements(text)).toBe(n);
  });
});

describe("explainScript", () => {
  it("wraps the statement in a transaction that is rolled back", () => {
    expect(explainScript("  delete from t;  ")).toBe(
      `begin;\n${explainOptions}delete from t\n;\nrollback;`,
    );
  });
  it("ends a trailing line comment before the ROLLBACK", () => {
    const script = explainScript("select 1 -- note");
    expect(script.endsWith("-- note\n;\nrollback;")).toBe(true);
  });
});
