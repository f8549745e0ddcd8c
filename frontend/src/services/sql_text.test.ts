import { describe, expect, it } from "vitest";
import type { StatementBoundary } from "../api/protocol";
import {
  changesListedObjects,
  byteToUtf16,
  lineColumnOf,
  offsetOfLineColumn,
  placeInError,
  splitStatementAt,
  splitStatements,
  statementAtCursor,
  utf16ToByte,
} from "./sql_text";

function boundary(index: number, sql: string): StatementBoundary {
  return {
    start: { line: 1, column: 1, index },
    end: { line: 1, column: sql.length, index: index + sql.length - 1 },
    sql,
  };
}

describe("offsets between the editor and the back end", () => {
  it.each([
    ["ascii", "select 1", 8, 8],
    ["two-byte letters", "é;x", 1, 2],
    ["three-byte", "€x", 1, 3],
    ["a surrogate pair", "😀x", 2, 4],
  ])("%s", (_, text, utf16, bytes) => {
    expect(utf16ToByte(text, utf16)).toBe(bytes);
    expect(byteToUtf16(text, bytes)).toBe(utf16);
  });
});

describe("statement under the cursor", () => {
  const text = "SELECT 1;\nSELECT 2;\n\nSELECT 'é' ;";
  const boundaries = [
    boundary(0, "SELECT 1;"),
    boundary(10, "SELECT 2;"),
    boundary(21, "SELECT 'é';"),
  ];
  it.each([
    ["inside the first", 3, "SELECT 1;", 0, 8],
    ["right after the first semicolon", 9, "SELECT 1;", 0, 8],
    ["at the start of the second", 10, "SELECT 2;", 10, 18],
    ["in the blank line after the second", 20, "SELECT 2;", 10, 18],
    ["inside the third, after a two-byte letter", 30, "SELECT 'é';", 21, 31],
  ])("%s", (_, cursor, sql, from, to) => {
    expect(statementAtCursor(text, boundaries, cursor)).toEqual({ from, to, sql });
  });
  it("finds none in a script without statements", () => {
    expect(statementAtCursor("  ", [], 1)).toBeNull();
  });
});

describe("client-side split", () => {
  it.each([
    ["plain", "select 1; select 2", ["select 1;", "select 2;"]],
    ["a semicolon in a string", "select 'a;b'; select 2", ["select 'a;b';", "select 2;"]],
    ["in a quoted name", 'select "x;y" from t', ['select "x;y" from t;']],
    [
      "in comments",
      "select 1 -- a;b\n; /* c;d */ select 2",
      ["select 1 -- a;b;", "/* c;d */ select 2;"],
    ],
    [
      "in dollar quotes",
      "create function f() returns int as $$ begin; return 1; end $$ language plpgsql; select 1",
      [
        "create function f() returns int as $$ begin; return 1; end $$ language plpgsql;",
        "select 1;",
      ],
    ],
    ["empty parts", " ; ;select 1;; ", ["select 1;"]],
  ])("%s", (_, text, sqls) => {
    expect(splitStatements(text).map((s) => s.sql)).toEqual(sqls);
  });
  it("names the statement under the cursor", () => {
    expect(splitStatementAt("select 1;\nselect 'a;b';", 14)).toEqual({
      from: 10,
      to: 22,
      sql: "select 'a;b';",
    });
  });
});

describe("places in a text", () => {
  it("reads the place an error names", () => {
    expect(placeInError('could not format: unexpected "x" at line 3, column 7')).toEqual({
      line: 3,
      column: 7,
    });
    expect(placeInError("unexpected end of input")).toBeNull();
  });
  it.each([
    ["the start", "ab\ncd", 0, 1, 1],
    ["the second line", "ab\ncd", 4, 2, 2],
    ["after a surrogate pair", "😀b", 2, 1, 2],
  ])("%s", (_, text, offset, line, column) => {
    expect(lineColumnOf(text, offset)).toEqual({ line, column });
    expect(offsetOfLineColumn(text, { line, column })).toBe(offset);
  });
});

describe("statements that change what the resource tree lists", () => {
  it.each([
    ["CREATE TABLE t (a int)", true],
    ["create temp table t (a int)", true],
    ["CREATE UNLOGGED TABLE t (a int)", true],
    ["CREATE OR REPLACE VIEW v AS SELECT 1", true],
    ["create materialized view m as select 1", true],
    ["CREATE VIRTUAL TABLE f USING fts5(x)", true],
    ["CREATE UNIQUE INDEX i ON t (a)", true],
    ["DROP TABLE IF EXISTS t", true],
    ["drop view v", true],
    ["ALTER TABLE t ADD COLUMN b text", true],
    ["CREATE SCHEMA app", true],
    ["DROP SCHEMA app CASCADE", true],
    ["-- make it\n/* now */ CREATE TABLE t (a int)", true],
    ["SELECT 1; INSERT INTO t VALUES (1); CREATE TABLE u (a int)", true],
    ["SELECT * FROM t", false],
    ["INSERT INTO t VALUES ('create table x')", false],
    ["SELECT 'DROP TABLE t'", false],
    ["UPDATE t SET a = 1", false],
    ["CREATE FUNCTION f() RETURNS int AS $$ SELECT 1 $$ LANGUAGE sql", false],
    ["CREATE DATABASE other", false],
    ["-- DROP TABLE t\nSELECT 1", false],
    ["SELECT * INTO new_cities FROM cities WHERE population > 1000000", true],
    ["select name\ninto temp t from cities", true],
    ["WITH big AS (SELECT 1 AS n) SELECT n INTO t2 FROM big", true],
    ["SELECT 'into' AS word, \"into\" FROM t -- into x", false],
    ["WITH c AS (SELECT 1) INSERT INTO t SELECT * FROM c", false],
    ["", false],
  ])("%j -> %s", (text, expected) => {
    expect(changesListedObjects(text)).toBe(expected);
  });
});
