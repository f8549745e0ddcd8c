import { describe, expect, it } from "vitest";
import { isAbsolutePath, isPseudoPath, joinPaths, parentPath, pathParts } from "./path";

describe("parentPath", () => {
  it.each([
    ["/", "/"],
    ["/home", "/"],
    ["/home/", "/"],
    ["/home/ana", "/home"],
    ["/home/ana/", "/home"],
    ["/home/ana/notes.txt", "/home/ana"],
    ["C:\\", "C:\\"],
    ["C:\\Users", "C:\\"],
    ["C:\\Users\\", "C:\\"],
    ["C:\\Users\\ana", "C:\\Users"],
    ["C:\\Users\\ana\\", "C:\\Users"],
    ["notes.txt", "/"],
  ])("%s → %s", (path, parent) => {
    expect(parentPath(path)).toBe(parent);
  });
});

describe("joinPaths", () => {
  it.each([
    [["/", "home"], "/home"],
    [["/home/", "ana"], "/home/ana"],
    [["/home", "", "ana/"], "/home/ana"],
    [["/home/ana", "notes.txt"], "/home/ana/notes.txt"],
    [["", "notes.txt"], "notes.txt"],
    [["/", ""], "/"],
    [["C:\\", "Users"], "C:/Users"],
    [["C:\\Users\\", "ana"], "C:\\Users/ana"],
    [[], ""],
  ])("%j → %s", (parts, joined) => {
    expect(joinPaths(...parts)).toBe(joined);
  });
});

describe("pathParts", () => {
  it.each([
    ["/", [["/", "/"]]],
    [
      "/home/ana",
      [
        ["/", "/"],
        ["home", "/home"],
        ["ana", "/home/ana"],
      ],
    ],
    [
      "C:\\Users\\ana",
      [
        ["C:\\", "C:\\"],
        ["Users", "C:\\Users"],
        ["ana", "C:\\Users\\ana"],
      ],
    ],
  ])("%s", (path, parts) => {
    expect(pathParts(path).map((p) => [p.label, p.path])).toEqual(parts);
  });
});

describe("kinds of paths", () => {
  it.each([
    ["/tmp/a.txt", true, false],
    ["C:\\a.txt", true, false],
    ["a.txt", false, false],
    ["Untitled.txt", false, false],
    ["app://version", false, true],
    ["talu://env", false, true],
    ["help://help/compiled/index.chf", false, true],
    ["res://ext/a.js", false, false],
  ])("%s: absolute %s, pseudo %s", (path, absolute, pseudo) => {
    expect(isAbsolutePath(path)).toBe(absolute);
    expect(isPseudoPath(path)).toBe(pseudo);
  });
});
