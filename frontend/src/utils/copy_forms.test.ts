import { describe, expect, it } from "vitest";
import type { RowCopyForm } from "./copy_forms";
import { columnAsJson, columnAsLines, columnNames, copyRow, xmlName } from "./copy_forms";

const headers = ["id", "name", "note"];

describe("copying a row", () => {
  const cells = ["1", 'say "hi"', "\u0000"];
  it.each<[RowCopyForm, string]>([
    ["lines", '1\nsay "hi"\n'],
    ["jsonArray", '["1","say \\"hi\\"",""]'],
    ["jsonObject", '{"id": "1", "name": "say \\"hi\\"", "note": ""}'],
    ["csv", '"1","say ""hi""",""'],
    ["tsv", '1\tsay "hi"\t'],
    ["xml", '<row>\n  <id>1</id>\n  <name>say "hi"</name>\n  <note></note>\n</row>'],
  ])("as %s", (form, expected) => {
    expect(copyRow(form, headers, cells)).toBe(expected);
  });

  it.each<[RowCopyForm, string]>([
    ["jsonArray", '["a\\\\b\\nc\\t\\u0001"]'],
    ["csv", '"a\\b\nc\t\u0001"'],
    ["xml", "<row>\n  <x>a &amp; &lt;b&gt;</x>\n</row>"],
  ])("escapes special characters as %s", (form, expected) => {
    const cell = form === "xml" ? "a & <b>" : "a\\b\nc\t\u0001";
    expect(copyRow(form, ["x"], [cell])).toBe(expected);
  });
});

describe("XML element names", () => {
  it.each([
    ["name", "name"],
    ["  padded  ", "padded"],
    ["first name", "first_name"],
    ["a.b:c", "a_b_c"],
    ["x-y_z", "x-y_z"],
    ["1st", "_1st"],
    ["-x", "_-x"],
    ["_x", "_x"],
    ["Größe", "Größe"],
    ["", "_"],
  ])("%j becomes %j", (column, name) => {
    expect(xmlName(column)).toBe(name);
  });
});

describe("copying columns", () => {
  it.each([
    ["column names", columnNames(["id", "name"]), "id,name"],
    ["column as lines", columnAsLines(["a", "\u0000", "c"]), "a\n\nc"],
    ["column as JSON", columnAsJson(["a", "\u0000", 'q"']), '["a","","q\\""]'],
  ])("%s", (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });
});
