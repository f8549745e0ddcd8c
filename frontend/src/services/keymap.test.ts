import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { KeyPress } from "./keymap";
import { findBoundCommand, keyTextMatches, parseKeymap } from "./keymap";

// The key-binding file as the first run writes it.
const defaultKeymap = `[
  // tabs
  { command: "activate-next-tab", key: ["Ctrl+tab", "ctrl+pagedown"], platform: "desktop" },
  { command: "activate-prev-tab", key: ["Ctrl+shift+tab", "ctrl+pageup"], platform: "desktop" },
  { command: "refresh-table-contents", key: "cmdOrCtrl+r", platform: "desktop", context: "table-data" },
  { command: "undo", key: "cmdOrCtrl+z" },
  { command: "redo", key: "shift+cmdOrCtrl+z" },
  { command: "toggle-sidebar", key: "cmdOrCtrl+b" },
  { command: "new-connection", key: "cmdOrCtrl+n" },
  { command: "show-help-index", key: "F1" },
  { command: "open-settings", key: "F2" },
  { command: "new-query-without-session", key: "F4" },
  { command: "split-active-pane-vertically", key: "Ctrl+v" },
  { command: "split-active-pane-horizontally", key: "Ctrl+h" },
  { command: "edit-key-bindings", key: "Ctrl+k" },
  { command: "close-active-tab", key: "Ctrl+w" },
  { command: "quit", key: "Ctrl+q", },
]`;

function press(combo: string): KeyPress {
  const parts = combo.split("+");
  const key = parts.pop()!;
  return {
    key,
    ctrlKey: parts.includes("C"),
    altKey: parts.includes("A"),
    shiftKey: parts.includes("S"),
    metaKey: parts.includes("M"),
  };
}

describe("key bindings of the default file", () => {
  const bindings = parseKeymap(defaultKeymap);

  it.each([
    ["C+Tab", "activate-next-tab"],
    ["C+S+Tab", "activate-prev-tab"],
    ["C+PageDown", "activate-next-tab"],
    ["C+PageUp", "activate-prev-tab"],
    ["PageDown", undefined],
    ["C+z", "undo"],
    ["C+S+Z", "redo"],
    ["M+z", "undo"],
    ["M+S+z", "redo"],
    ["C+b", "toggle-sidebar"],
    ["C+A+b", undefined],
    ["C+M+b", "toggle-sidebar"],
    ["F1", "show-help-index"],
    ["S+F1", undefined],
    ["C+v", "split-active-pane-vertically"],
    ["M+v", undefined],
    ["C+S+v", undefined],
    ["C+r", "refresh-table-contents"],
    ["z", undefined],
    ["", undefined],
  ])("%s runs %s", (combo, command) => {
    expect(findBoundCommand(bindings, press(combo))).toBe(command);
  });
});

describe("key texts", () => {
  it.each([
    ["CTRL+ALT+x", "C+A+x", true],
    ["ctrl+alt+x", "C+A+X", true],
    ["Meta+x", "M+x", true],
    ["Cmd+x", "M+x", true],
    ["Cmd+x", "C+x", false],
    ["Hyper+x", "x", false],
    ["tab", "Tab", true],
  ])("%s against %s is %s", (text, combo, expected) => {
    expect(keyTextMatches(text, press(combo))).toBe(expected);
  });

  it("takes the first binding that matches, in file order", () => {
    const bindings = parseKeymap(`[{command:"a",key:"F5"},{command:"b",key:"F5"}]`);
    expect(findBoundCommand(bindings, press("F5"))).toBe("a");
  });

  it("skips entries that are not bindings and rejects a file that is not a list", () => {
    expect(parseKeymap(`[{command:"a"},{key:"F5"},{command:"c",key:["F6"]}]`)).toEqual([
      { command: "c", key: ["F6"] },
    ]);
    expect(() => parseKeymap(`{command:"a"}`)).toThrow();
  });
});

describe("the key-binding file the executable ships", () => {
  it("parses and binds the same keys as the documented default", () => {
    const shipped = readFileSync(new URL("../../../data/keymap.json5", import.meta.url), "utf8");
    expect(parseKeymap(shipped)).toEqual(parseKeymap(defaultKeymap));
  });
});
