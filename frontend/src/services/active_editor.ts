// The active editor: the one that undo, redo and the extensions' editor requests act on. An
// editor view makes itself active when it becomes visible or takes the focus, and gives the
// place up when it goes away.

export interface EditorHandle {
  getText(): string;
  setText(text: string): void;
  undo(): void;
  redo(): void;
}

let active: EditorHandle | null = null;

export function setActiveEditor(editor: EditorHandle): void {
  active = editor;
}

/** Gives up the place of `editor`; another editor that took it meanwhile keeps it. */
export function releaseActiveEditor(editor: EditorHandle): void {
  if (active === editor) active = null;
}

export function getActiveEditor(): EditorHandle | null {
  return active;
}
