import type { CompletionContext, CompletionResult } from "@codemirror/autocomplete";
import { autocompletion, closeCompletion, completionKeymap } from "@codemirror/autocomplete";
import {
  defaultKeymap,
  history,
  historyKeymap,
  indentWithTab,
  redo,
  undo,
} from "@codemirror/commands";
import { sql } from "@codemirror/lang-sql";
import { bracketMatching, defaultHighlightStyle, syntaxHighlighting } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
import { Compartment, EditorSelection, EditorState, Prec } from "@codemirror/state";
import { oneDark } from "@codemirror/theme-one-dark";
import { EditorView, drawSelection, keymap, lineNumbers } from "@codemirror/view";
import type { MouseEvent as ReactMouseEvent, Ref } from "react";
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from "react";
import type { Completion } from "../../services/completion";

// The SQL editor of a query document, on CodeMirror. The editor owns the text while it is shown;
// every change is reported, and the owner can read the text and the selection, replace the text
// and move the cursor through the handle.

export interface SqlEditorHandle {
  getText(): string;
  getSelectedText(): string;
  setText(text: string): void;
  /** Puts the cursor at a UTF-16 offset, scrolls it into view and focuses the editor. */
  setCursor(offset: number): void;
  focus(): void;
  undo(): void;
  redo(): void;
  /** Replaces the selection (the cursor when nothing is selected) by `text`. */
  replaceSelection(text: string): void;
  /** Closes an open completion list (a run covers the editor). */
  closeCompletion(): void;
}

export interface SqlEditorProps {
  ref?: Ref<SqlEditorHandle>;
  initialText: string;
  /** Where the cursor and selection start (UTF-16 offsets), clamped to the text. */
  initialSelection?: { anchor: number; head: number };
  dark: boolean;
  showLineNumbers: boolean;
  vimMode: boolean;
  /** Table names to complete, read when completion starts. */
  completions: () => Completion[];
  onChange: (text: string) => void;
  /** The main selection after it moved (the cursor when nothing is selected). */
  onSelectionChange?: (anchor: number, head: number) => void;
  /** Ctrl+Enter (Cmd+Enter on a Mac) with the editor's whole text. */
  onRun: (text: string) => void;
  onFocus?: () => void;
  onContextMenu?: (e: ReactMouseEvent) => void;
}

const baseTheme = EditorView.theme({
  "&": { height: "100%", fontSize: "14px" },
  ".cm-scroller": { fontFamily: "var(--font-mono)", lineHeight: "1.5" },
  "&.cm-focused": { outline: "none" },
});

const lightTheme: Extension = [syntaxHighlighting(defaultHighlightStyle, { fallback: true })];

function tableSource(completions: () => Completion[]) {
  return (ctx: CompletionContext): CompletionResult | null => {
    const word = ctx.matchBefore(/[\w$]*/);
    if (!word || (word.from === word.to && !ctx.explicit)) return null;
    return { from: word.from, options: completions(), validFor: /^[\w$]*$/ };
  };
}

function clampedSelection(sel: { anchor: number; head: number }, text: string): EditorSelection {
  const clamp = (n: number) => Math.max(0, Math.min(n, text.length));
  return EditorSelection.single(clamp(sel.anchor), clamp(sel.head));
}

/** The Vim layout is loaded only for users who turned it on. */
async function vimExtension(): Promise<Extension> {
  const { vim } = await import("@replit/codemirror-vim");
  return vim();
}

export function SqlEditor({ ref, ...props }: SqlEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });
  const [theme] = useState(() => new Compartment());
  const [gutter] = useState(() => new Compartment());
  const [vimLayout] = useState(() => new Compartment());

  useEffect(() => {
    const p = latest.current;
    const runKeys = Prec.highest(
      keymap.of([
        {
          key: "Mod-Enter",
          run: (v) => {
            latest.current.onRun(v.state.doc.toString());
            return true;
          },
        },
      ]),
    );
    const v = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: p.initialText,
        ...(p.initialSelection
          ? { selection: clampedSelection(p.initialSelection, p.initialText) }
          : {}),
        extensions: [
          vimLayout.of([]),
          runKeys,
          gutter.of(p.showLineNumbers ? lineNumbers() : []),
          history(),
          drawSelection(),
          bracketMatching(),
          sql(),
          autocompletion({ override: [tableSource(() => latest.current.completions())] }),
          keymap.of([...completionKeymap, ...defaultKeymap, ...historyKeymap, indentWithTab]),
          baseTheme,
          theme.of(p.dark ? oneDark : lightTheme),
          EditorView.updateListener.of((u) => {
            if (u.docChanged) latest.current.onChange(u.state.doc.toString());
            if (u.selectionSet || u.docChanged) {
              const main = u.state.selection.main;
              latest.current.onSelectionChange?.(main.anchor, main.head);
            }
            if (u.focusChanged && u.view.hasFocus) latest.current.onFocus?.();
          }),
        ],
      }),
    });
    view.current = v;
    return () => {
      v.destroy();
      view.current = null;
    };
  }, [theme, gutter, vimLayout]);

  useEffect(() => {
    view.current?.dispatch({
      effects: theme.reconfigure(props.dark ? oneDark : lightTheme),
    });
  }, [props.dark, theme]);

  useEffect(() => {
    view.current?.dispatch({
      effects: gutter.reconfigure(props.showLineNumbers ? lineNumbers() : []),
    });
  }, [props.showLineNumbers, gutter]);

  useEffect(() => {
    let live = true;
    if (!props.vimMode) {
      view.current?.dispatch({ effects: vimLayout.reconfigure([]) });
      return;
    }
    void vimExtension().then((ext) => {
      if (live) view.current?.dispatch({ effects: vimLayout.reconfigure(ext) });
    });
    return () => {
      live = false;
    };
  }, [props.vimMode, vimLayout]);

  useImperativeHandle(
    ref,
    (): SqlEditorHandle => ({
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
      setCursor: (offset) => {
        const v = view.current;
        if (!v) return;
        const pos = Math.max(0, Math.min(offset, v.state.doc.length));
        v.dispatch({ selection: EditorSelection.cursor(pos), scrollIntoView: true });
        v.focus();
      },
      focus: () => view.current?.focus(),
      undo: () => {
        if (view.current) undo(view.current);
      },
      redo: () => {
        if (view.current) redo(view.current);
      },
      replaceSelection: (text) => {
        const v = view.current;
        if (!v) return;
        v.dispatch(v.state.replaceSelection(text));
        v.focus();
      },
      closeCompletion: () => {
        if (view.current) closeCompletion(view.current);
      },
    }),
    [],
  );

  return (
    <div ref={host} className="sql-editor" data-sql-editor onContextMenu={props.onContextMenu} />
  );
}

export default SqlEditor;
