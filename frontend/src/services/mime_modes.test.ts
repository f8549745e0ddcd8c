import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { modeForFile, parseMimeModes } from "./mime_modes";

const file = `{
  // editor modes by extension
  mimes: [
    { mode: "typescript", extensions: ["ts", "tsx"] },
    { mode: "json", extensions: ["json"] },
    { mode: "json5", extensions: ["json5"] },
    { mode: "sql", extensions: ["sql"] },
    { mode: "other-sql", extensions: ["sql"] },
  ],
}`;

describe("editor modes", () => {
  const entries = parseMimeModes(file);
  it.each([
    ["/home/u/a.tsx", "typescript"],
    ["C:\\data\\keymap.json5", "json5"],
    ["q.SQL", "sql"],
    ["README", "text"],
    ["archive.tar.gz", "text"],
    [".json", "text"],
  ])("%s opens as %s", (path, mode) => {
    expect(modeForFile(entries, path)).toBe(mode);
  });

  it("reads an object without a list as no entries", () => {
    expect(parseMimeModes("{}")).toEqual([]);
  });
});

describe("the editor-mode file the executable ships", () => {
  it.each([
    ["a.tsx", "typescript"],
    ["a.jsx", "javascript"],
    ["a.json", "json"],
    ["keymap.json5", "json5"],
    ["q.sql", "sql"],
    ["s.css", "css"],
    ["README.md", "markdown"],
    ["notes.txt", "text"],
  ])("opens %s as %s", (path, mode) => {
    const shipped = readFileSync(new URL("../../../data/mime.json5", import.meta.url), "utf8");
    expect(modeForFile(parseMimeModes(shipped), path)).toBe(mode);
  });
});
