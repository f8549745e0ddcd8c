import { redo, undo } from "@codemirror/commands";
import { defaultHighlightStyle, syntaxHighlighting } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
import { Compartment, EditorSelection, EditorState } from "@codemirror/state";
import { oneDark } from "@codemirror/theme-one-dark";
import { EditorView, lineNumbers } from "@codemirror/view";
import type { RefObject } from "react";
import { useEffect, useRef, useState } from "react";

// What the text editor and the SQL editor share: their look, the settings the user can change
// while an editor is open (theme, line numbers, the Vim layout, read-only), and the functions of
// their handles.

/** Font, height and focus outline of both editors. */
export const editorBaseTheme = EditorView.theme({
  "&": { height: "100%", fontSize: "14px" },
  ".cm-scroller": { fontFamily: "var(--font-mono)", lineHeight: "1.5" },
  "&.cm-focused": { outline: "none" },
});

/**
 * Puts the caret where the editor's selection is as soon as the editor gets the focus without a
 * click (the Tab key, a script): the browser puts it at the start first, and the editor would
 * otherwise set it right only a moment later, after keys typed meanwhile went to the start.
 */
export const caretOnFocus: Extension = EditorView.domEventHandlers({
  focus: (_event, view) => {
    queueMicrotask(() => {
      if (view.hasFocus) view.dispatch({ selection: view.state.selection });
    });
  },
});

const lightTheme: Extension = [syntaxHighlighting(defaultHighlightStyle, { fallback: true })];

/** The Vim layout is loaded only for users who turned it on. */
export async function vimExtension(): Promise<Extension> {
  const { vim } = await import("@replit/codemirror-vim");
  return vim();
}

/** The settings an open editor follows as they change. */
export interface EditorLook {
  dark: boolean;
  showLineNumbers: boolean;
  vimMode: boolean;
  /** Absent: the editor is always editable. */
  readOnly?: boolean;
}

/** The places in a new editor's extensions that the settings fill, as they stand now. */
export interface EditorSlots {
  /** Goes first, so that the Vim layout sees the keys before the other key maps. */
  vim: Extension;
  gutter: Extension;
  readOnly: Extension;
  /** Goes after the editor's own theme. */
  theme: Extension;
}

const themeOf = (dark: boolean): Extension => (dark ? oneDark : lightTheme);
const gutterOf = (show: boolean): Extension => (show ? lineNumbers() : []);
const readOnlyOf = (readOnly: boolean): Extension => EditorState.readOnly.of(readOnly);

/**
 * Keeps the editor in `view` in step with `look`. The returned function (the same on every render)
 * gives the slots a new editor starts with; the Vim layout joins once it has loaded.
 */
export function useEditorSettings(
  view: RefObject<EditorView | null>,
  look: EditorLook,
): (now: EditorLook) => EditorSlots {
  const [parts] = useState(() => ({
    theme: new Compartment(),
    gutter: new Compartment(),
    vim: new Compartment(),
    readOnly: new Compartment(),
  }));
  // What the editor's slots hold now: an editor made with the current settings is not set again.
  const held = useRef({ dark: false, showLineNumbers: false, vimMode: false, readOnly: false });
  const [slots] = useState(() => (now: EditorLook): EditorSlots => {
    const readOnly = now.readOnly ?? false;
    // The Vim layout joins after it has loaded, whatever the setting.
    held.current = {
      dark: now.dark,
      showLineNumbers: now.showLineNumbers,
      vimMode: false,
      readOnly,
    };
    return {
      vim: parts.vim.of([]),
      gutter: parts.gutter.of(gutterOf(now.showLineNumbers)),
      readOnly: parts.readOnly.of(readOnlyOf(readOnly)),
      theme: parts.theme.of(themeOf(now.dark)),
    };
  });
  const readOnly = look.readOnly ?? false;

  useEffect(() => {
    if (!view.current || held.current.dark === look.dark) return;
    held.current.dark = look.dark;
    view.current.dispatch({ effects: parts.theme.reconfigure(themeOf(look.dark)) });
  }, [view, parts, look.dark]);

  useEffect(() => {
    if (!view.current || held.current.showLineNumbers === look.showLineNumbers) return;
    held.current.showLineNumbers = look.showLineNumbers;
    view.current.dispatch({ effects: parts.gutter.reconfigure(gutterOf(look.showLineNumbers)) });
  }, [view, parts, look.showLineNumbers]);

  useEffect(() => {
    if (!view.current || held.current.readOnly === readOnly) return;
    held.current.readOnly = readOnly;
    view.current.dispatch({ effects: parts.readOnly.reconfigure(readOnlyOf(readOnly)) });
  }, [view, parts, readOnly]);

  useEffect(() => {
    let live = true;
    if (!look.vimMode) {
      if (!view.current || !held.current.vimMode) return;
      held.current.vimMode = false;
      view.current.dispatch({ effects: parts.vim.reconfigure([]) });
      return;
    }
    void vimExtension().then((ext) => {
      if (!live || !view.current) return;
      held.current.vimMode = true;
      view.current.dispatch({ effects: parts.vim.reconfigure(ext) });
    });
    return () => {
      live = false;
    };
  }, [view, parts, look.vimMode]);

  return slots;
}

/** The handle functions both editors offer, acting on the editor in `view` when there is one. */
export interface EditorHandleBase {
  getText(): string;
  /** The selected texts, one line each when there are several selections. */
  getSelectedText(): string;
  /** Replaces the whole text; the cursor stays where it was, as far as the new text reaches. */
  setText(text: string): void;
  /** Replaces the selection (the cursor when nothing is selected); a read-only editor ignores it. */
  replaceSelection(text: string): void;
  focus(): void;
  undo(): void;
  redo(): void;
}

export function editorHandleBase(view: RefObject<EditorView | null>): EditorHandleBase {
  return {
    getText: () => view.current?.state.doc.toString() ?? "",
    getSelectedText: () => {
      const v = view.current;
      if (!v) return "";
      return v.state.selection.ranges.map((r) => v.state.sliceDoc(r.from, r.to)).join("\n");
    },
    setText: (text) => {
      const v = view.current;
      if (!v) return;
      v.dispatch({
        changes: { from: 0, to: v.state.doc.length, insert: text },
        selection: EditorSelection.cursor(Math.min(v.state.selection.main.head, text.length)),
      });
    },
    replaceSelection: (text) => {
      const v = view.current;
      if (!v || v.state.readOnly) return;
      v.dispatch(v.state.replaceSelection(text));
      v.focus();
    },
    focus: () => view.current?.focus(),
    undo: () => {
      if (view.current) undo(view.current);
    },
    redo: () => {
      if (view.current) redo(view.current);
    },
  };
}
