import { describe, expect, it } from "vitest";
import { hotkeyLabel } from "./hotkey_label";
import type { TKeyBinding } from "./keymap";

const bindings: TKeyBinding[] = [
  { command: "activate-next-tab", key: ["Ctrl+tab", "ctrl+pagedown"] },
  { command: "activate-prev-tab", key: ["Ctrl+shift+tab", "ctrl+pageup"] },
  { command: "toggle-sidebar", key: "cmdOrCtrl+b" },
  { command: "toggle-sidebar", key: "F9" },
  { command: "show-help-index", key: "F1" },
  { command: "word", key: "Alt+w" },
];

describe("menu hotkey labels", () => {
  it.each([
    ["activate-next-tab", false, "Ctrl+tab"],
    ["activate-next-tab", true, "⌃ ⇥"],
    ["activate-prev-tab", true, "⌃ ⇧ ⇥"],
    ["toggle-sidebar", false, "cmdOrCtrl+b"],
    ["toggle-sidebar", true, "⌘ B"],
    ["show-help-index", true, "F1"],
    ["word", true, "⌥ W"],
    ["open-file", false, undefined],
  ])("%s (mac %s) is %j", (command, isMac, expected) => {
    expect(hotkeyLabel(command, bindings, isMac)).toBe(expected);
  });
});
