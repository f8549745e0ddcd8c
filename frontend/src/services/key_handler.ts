import { useUiStore } from "../store/ui_store";
import { runCommandById } from "./commands";
import { keyBelongsToElement } from "./editable_keys";
import { findBoundCommand } from "./keymap";
import { togglePalette } from "./ui_actions";

// Every key press in the page, wherever the focus is: Ctrl+P or Meta+P (by physical key) toggles
// the palette; otherwise the first matching key binding runs its command and the key goes no
// further.

export function handleKeyDown(e: KeyboardEvent): void {
  if (!e.key) return;
  if (e.code === "KeyP" && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) {
    e.preventDefault();
    e.stopPropagation();
    togglePalette();
    return;
  }
  // F2 edits the focused cell while the focus is in a grid; elsewhere it runs its binding.
  if (e.key === "F2" && inGrid(e.target)) return;
  // Copy, paste, undo and the like belong to the text box or editor that has the focus.
  if (keyBelongsToElement(e.target, e)) return;
  const command = findBoundCommand(useUiStore.getState().keyBindings, e);
  if (command === undefined) return;
  e.preventDefault();
  e.stopPropagation();
  runCommandById(command);
}

function inGrid(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('[role="grid"]') !== null;
}

export function installKeyHandler(target: Window = window): () => void {
  target.addEventListener("keydown", handleKeyDown, true);
  return () => target.removeEventListener("keydown", handleKeyDown, true);
}
