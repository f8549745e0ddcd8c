import type { TKeyBinding } from "./keymap";
import { keysOf } from "./keymap";

const macSymbols: Record<string, string> = {
  cmdorctrl: "⌘",
  ctrl: "⌃",
  alt: "⌥",
  tab: "⇥",
  shift: "⇧",
};

/**
 * The menu label of a command's key: the first key text of its first binding. On a Mac the
 * modifiers become their symbols, parts are separated by spaces and the label is upper-cased.
 */
export function hotkeyLabel(
  commandId: string,
  bindings: TKeyBinding[],
  isMac: boolean,
): string | undefined {
  const binding = bindings.find((b) => b.command === commandId);
  const keyText = binding ? keysOf(binding)[0] : undefined;
  if (keyText === undefined) return undefined;
  if (!isMac) return keyText;
  return keyText
    .split("+")
    .map((part) => macSymbols[part.toLowerCase()] ?? part)
    .join(" ")
    .toUpperCase();
}
