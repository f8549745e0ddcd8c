import type { KeyPress } from "./keymap";

// While the focus is in an editable element (a text box, a text area, a code editor), the
// text-editing keys belong to that element: Ctrl (or Cmd) with C, V, X, A, Z, Y or H, with or
// without Shift. Every other key (Ctrl+P, the F-keys, Ctrl+Tab, Ctrl+W, Ctrl+Q, ...) still reaches
// the key bindings.

const editingKeys = new Set(["c", "v", "x", "a", "z", "y", "h"]);

const textInputTypes = new Set(["text", "search", "url", "tel", "email", "password", "number", ""]);

/** True for an element the user types text into. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return !target.readOnly && !target.disabled;
  if (target instanceof HTMLInputElement) {
    return textInputTypes.has(target.type.toLowerCase()) && !target.disabled;
  }
  // Code editors and other editable content (a read-only code editor still selects and copies).
  return (
    target instanceof HTMLElement && (target.isContentEditable || !!target.closest(".cm-content"))
  );
}

/** True when the key press is one that an editable element handles itself. */
export function isTextEditingKey(press: KeyPress): boolean {
  if (press.altKey || !(press.ctrlKey || press.metaKey)) return false;
  return editingKeys.has(press.key.toLowerCase());
}

/** True when the focused element, not a key binding, takes the key press. */
export function keyBelongsToElement(target: EventTarget | null, press: KeyPress): boolean {
  return isTextEditingKey(press) && isEditableTarget(target);
}
