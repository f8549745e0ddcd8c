import type { CompletionContext, CompletionResult } from "@codemirror/autocomplete";
import {
  autocompletion,
  closeCompletion,
  completionKeymap,
  startCompletion,
} from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { sql } from "@codemirror/lang-sql";
import { bracketMatching } from "@codemirror/language";
import { highlightSelectionMatches, search, searchKeymap } from "@codemirror/search";
import type { Extension } from "@codemirror/state";
import { EditorSelection, EditorState, Prec, StateEffect, StateField } from "@codemirror/state";
import type { Command, DecorationSet } from "@codemirror/view";
import { Decoration, EditorView, ViewPlugin, drawSelection, keymap } from "@codemirror/view";
import type { MouseEvent as ReactMouseEvent, Ref } from "react";
import { useImperativeHandle, useLayoutEffect, useRef } from "react";
import type { Completion } from "../../services/sql_completion";
import type { EditorHandleBase } from "../editor/editor_setup";
import {
  caretOnFocus,
  editorBaseTheme,
  editorHandleBase,
  useEditorSettings,
} from "../editor/editor_setup";

// The SQL editor of a query document, on CodeMirror. The editor owns the text while it is shown;
// every change is reported, and the owner can read the text and the selection, replace the text
// and move the cursor through the handle.

export interface SqlEditorHandle extends EditorHandleBase {
  /** Puts the cursor at a UTF-16 offset, scrolls it into view and focuses the editor. */
  setCursor(offset: number): void;
  /** Closes an open completion list (a run covers the editor). */
  closeCompletion(): void;
  /** The main selection as UTF-16 offsets (equal when nothing is selected). */
  getSelection(): { from: number; to: number };
  /** Replaces a range of the text as one undoable change. */
  replaceRange(from: number, to: number, text: string): void;
  /** Marks the statement that runs; null takes the mark away. */
  setRunHighlight(range: { from: number; to: number } | null): void;
}

export type CompletionAnswer =
  | { from: number; options: Completion[] }
  | null
  | Promise<{ from: number; options: Completion[] } | null>;

export interface SqlEditorProps {
  ref?: Ref<SqlEditorHandle>;
  initialText: string;
  /** Where the cursor and selection start (UTF-16 offsets), clamped to the text. */
  initialSelection?: { anchor: number; head: number };
  dark: boolean;
  showLineNumbers: boolean;
  vimMode: boolean;
  /**
   * Completion candidates at `pos` of `text` (a piece of the text around the cursor): null for
   * none; a promise while columns are fetched, which never holds up typing.
   */
  complete: (text: string, pos: number, explicit: boolean) => CompletionAnswer;
  onChange: (text: string) => void;
  /** The main selection after it moved (the cursor when nothing is selected). */
  onSelectionChange?: (anchor: number, head: number) => void;
  /** Ctrl+Enter (Cmd+Enter on a Mac) with the editor's whole text. */
  onRun: (text: string) => void;
  /** Ctrl+Shift+Enter: run the statement under the cursor. */
  onRunStatement?: () => void;
  /** Ctrl+Shift+F: format the selection or the whole text. */
  onFormat?: () => void;
  onFocus?: () => void;
  onContextMenu?: (e: ReactMouseEvent) => void;
}

const runMarkTheme = EditorView.theme({
  ".cm-running-statement": { backgroundColor: "rgba(64, 140, 255, 0.22)" },
});

/** The statement that runs, marked until its result arrives. */
const setRunMark = StateEffect.define<{ from: number; to: number } | null>();
const runMarkDecoration = Decoration.mark({ class: "cm-running-statement" });
const runMarkField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    let next = marks.map(tr.changes);
    for (const e of tr.effects) {
      if (!e.is(setRunMark)) continue;
      const r = e.value;
      next =
        r && r.to > r.from
          ? Decoration.set([
              runMarkDecoration.range(
                Math.min(r.from, tr.state.doc.length),
                Math.min(r.to, tr.state.doc.length),
              ),
            ])
          : Decoration.none;
    }
    return next;
  },
  provide: (f) => EditorView.decorations.from(f),
});

/** Completion reads only the text near the cursor, so that long scripts stay fast to type in. */
const completionWindow = 20_000;

function sqlSource(complete: SqlEditorProps["complete"]) {
  return (ctx: CompletionContext): CompletionResult | null | Promise<CompletionResult | null> => {
    const lo = Math.max(0, ctx.pos - completionWindow);
    const hi = Math.min(ctx.state.doc.length, ctx.pos + completionWindow);
    const answer = complete(ctx.state.sliceDoc(lo, hi), ctx.pos - lo, ctx.explicit);
    const wrap = (a: { from: number; options: Completion[] } | null): CompletionResult | null =>
      a ? { from: a.from + lo, options: a.options, validFor: /^[\w$]*$/ } : null;
    return answer instanceof Promise ? answer.then(wrap) : wrap(answer);
  };
}

/** The completion extension's own driver, which asks the sources and shows their answer. */
interface CompletionDriver {
  debounceUpdate: number;
  startUpdate(): void;
}

/**
 * Completion with Ctrl+Space answering at once. The library asks the sources of an explicit
 * request only 50 ms after the key, a wait the user sees on every Ctrl+Space; this command asks
 * them in the same task. Should the driver change shape, Ctrl+Space still works, with the wait.
 */
function completionWithPromptStart(config: Parameters<typeof autocompletion>[0]): {
  extension: Extension;
  start: Command;
} {
  const extension = autocompletion(config);
  const plugin = (Array.isArray(extension) ? (extension as readonly unknown[]) : []).find(
    (e): e is ViewPlugin<object> => e instanceof ViewPlugin,
  );
  const start: Command = (view) => {
    if (!startCompletion(view)) return false;
    const driver = plugin ? (view.plugin(plugin) as Partial<CompletionDriver> | null) : null;
    if (driver && typeof driver.startUpdate === "function") {
      if (typeof driver.debounceUpdate === "number") clearTimeout(driver.debounceUpdate);
      driver.startUpdate();
    }
    return true;
  };
  return { extension, start };
}

function clampedSelection(sel: { anchor: number; head: number }, text: string): EditorSelection {
  const clamp = (n: number) => Math.max(0, Math.min(n, text.length));
  return EditorSelection.single(clamp(sel.anchor), clamp(sel.head));
}

export function SqlEditor({ ref, ...props }: SqlEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });
  const settings = useEditorSettings(view, props);

  // Made before the browser paints, so that the frame that shows the editor shows its text.
  useLayoutEffect(() => {
    const p = latest.current;
    const slots = settings(p);
    const completion = completionWithPromptStart({
      override: [sqlSource((text, pos, explicit) => latest.current.complete(text, pos, explicit))],
    });
    const runKeys = Prec.highest(
      keymap.of([
        { key: "Ctrl-Space", run: completion.start },
        { mac: "Alt-`", run: completion.start },
        {
          key: "Mod-Enter",
          run: (v) => {
            latest.current.onRun(v.state.doc.toString());
            return true;
          },
        },
        {
          key: "Mod-Shift-Enter",
          run: () => {
            latest.current.onRunStatement?.();
            return true;
          },
        },
        {
          key: "Mod-Shift-f",
          run: () => {
            latest.current.onFormat?.();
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
          slots.vim,
          runKeys,
          slots.gutter,
          history(),
          drawSelection(),
          bracketMatching(),
          sql(),
          runMarkField,
          search({ top: true }),
          highlightSelectionMatches(),
          completion.extension,
          keymap.of([
            ...completionKeymap,
            ...searchKeymap,
            ...defaultKeymap,
            ...historyKeymap,
            indentWithTab,
          ]),
          editorBaseTheme,
          caretOnFocus,
          runMarkTheme,
          slots.theme,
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
  }, [settings]);

  useImperativeHandle(
    ref,
    (): SqlEditorHandle => ({
      ...editorHandleBase(view),
      setCursor: (offset) => {
        const v = view.current;
        if (!v) return;
        const pos = Math.max(0, Math.min(offset, v.state.doc.length));
        v.dispatch({ selection: EditorSelection.cursor(pos), scrollIntoView: true });
        v.focus();
      },
      closeCompletion: () => {
        if (view.current) closeCompletion(view.current);
      },
      getSelection: () => {
        const main = view.current?.state.selection.main;
        return { from: main?.from ?? 0, to: main?.to ?? 0 };
      },
      replaceRange: (from, to, text) => {
        const v = view.current;
        if (!v) return;
        const end = Math.min(to, v.state.doc.length);
        v.dispatch({
          changes: { from, to: end, insert: text },
          selection: EditorSelection.range(from, from + text.length),
          scrollIntoView: true,
        });
      },
      setRunHighlight: (range) => view.current?.dispatch({ effects: setRunMark.of(range) }),
    }),
    [],
  );

  return (
    <div ref={host} className="sql-editor" data-sql-editor onContextMenu={props.onContextMenu} />
  );
}

export default SqlEditor;
