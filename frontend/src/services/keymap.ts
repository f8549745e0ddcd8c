import JSON5 from "json5";

// Key bindings come from "keymap.json5" in the configuration directory: a list of
// { command, key } where key is one key text or a list of them, such as "Ctrl+shift+tab".

import type { TKeyBinding } from "../entities/key_binding";

export type { TKeyBinding };

export const keymapFileName = "keymap.json5";

/** The modifier state and key name of one key press, as the browser reports them. */
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

/** Parses the key-binding file; entries without a command or key are skipped. */
export function parseKeymap(text: string): TKeyBinding[] {
  const parsed: unknown = JSON5.parse(text);
  if (!Array.isArray(parsed)) throw new Error("key bindings must be a list");
  return parsed.filter(isKeyBinding);
}

function isKeyBinding(v: unknown): v is TKeyBinding {
  if (typeof v !== "object" || v === null) return false;
  const b = v as Record<string, unknown>;
  const key = b.key;
  const keyOk =
    typeof key === "string" || (Array.isArray(key) && key.every((k) => typeof k === "string"));
  return typeof b.command === "string" && keyOk;
}

export function keysOf(binding: TKeyBinding): string[] {
  return typeof binding.key === "string" ? [binding.key] : binding.key;
}

/**
 * True when the key text names exactly the pressed key and modifiers. "cmdOrCtrl" accepts Ctrl or
 * Meta; any pressed modifier that the text does not name prevents the match.
 */
export function keyTextMatches(keyText: string, press: KeyPress): boolean {
  const parts = keyText.split("+");
  const keyName = parts.pop() ?? "";
  if (keyName.toLowerCase() !== press.key.toLowerCase()) return false;
  let ctrl = false;
  let alt = false;
  let shift = false;
  let meta = false;
  let cmdOrCtrl = false;
  for (const part of parts) {
    switch (part.toLowerCase()) {
      case "ctrl":
        ctrl = true;
        break;
      case "alt":
        alt = true;
        break;
      case "shift":
        shift = true;
        break;
      case "meta":
      case "cmd":
        meta = true;
        break;
      case "cmdorctrl":
        cmdOrCtrl = true;
        break;
      default:
        return false;
    }
  }
  if (press.altKey !== alt || press.shiftKey !== shift) return false;
  if (cmdOrCtrl) {
    if (!press.ctrlKey && !press.metaKey) return false;
    return (!ctrl || press.ctrlKey) && (!meta || press.metaKey);
  }
  return press.ctrlKey === ctrl && press.metaKey === meta;
}

/** The command of the first binding, in file order, that matches the key press. */
export function findBoundCommand(bindings: TKeyBinding[], press: KeyPress): string | undefined {
  if (!press.key) return undefined;
  for (const binding of bindings) {
    for (const keyText of keysOf(binding)) {
      if (keyTextMatches(keyText, press)) return binding.command;
    }
  }
  return undefined;
}
