import { describe, expect, it } from "vitest";
import type { Field, ServerInfo } from "../api/messages";
import { hasFields } from "./sessions";

function info(tables: (Field[] | null)[], views: (Field[] | null)[] = []): ServerInfo {
  return {
    success: true,
    exParams: {},
    databases: [
      {
        id: "",
        name: "",
        tables: tables.map((fields, i) => ({ id: "", name: `t${i}`, tableSizeBytes: 0, fields })),
        views: views.map((fields, i) => ({ id: "", name: `v${i}`, definition: "", fields })),
        keyGroups: null,
      },
    ],
  };
}

const id: Field = { id: "", name: "id", type: "INTEGER" };

describe("server information with columns", () => {
  it.each([
    ["no information", undefined, false],
    ["no tables", info([]), true],
    ["every table read, one without columns", info([[id], []]), true],
    ["a table not read", info([[id], null]), false],
    ["a view not read", info([[id]], [null]), false],
    ["tables and views read", info([[id]], [[id]]), true],
  ])("%s", (_, given, expected) => {
    expect(hasFields(given)).toBe(expected);
  });
});
