import { autocompletion, completeAnyWord, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { bracketMatching } from "@codemirror/language";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import type { Extension, Text } from "@codemirror/state";
import { Compartment, EditorState, Prec } from "@codemirror/state";
import { EditorView, drawSelection, highlightActiveLine, keymap } from "@codemirror/view";
import type { MouseEvent as ReactMouseEvent, Ref } from "react";
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from "react";
import { languageFor } from "../../services/editor_languages";
import type { EditorHandleBase } from "./editor_setup";
import { caretOnFocus, editorBaseTheme, editorHandleBase, useEditorSettings } from "./editor_setup";

// The editor of a text document, on CodeMirror. The editor owns the text while it is shown: it
// tells its owner whether the text differs from the saved one as the user types, hands the text
// over on request, and compares again when the saved text changes.

export type TextEditorHandle = EditorHandleBase;

export interface TextEditorProps {
  ref?: Ref<TextEditorHandle>;
  /** The text the editor starts with. */
  initialText: string;
  /** The text as last loaded or saved. */
  savedText: string;
  mode: string;
  dark: boolean;
  showLineNumbers: boolean;
  vimMode: boolean;
  readOnly: boolean;
  /** Called whenever the text starts or stops differing from the saved one. */
  onModified: (modified: boolean) => void;
  /** Called a moment after the user stops typing, and when the editor goes away. */
  onTextSettled: (text: string) => void;
  /** Ctrl+S (Cmd+S on a Mac). */
  onSave: (text: string) => void;
  onFocus?: () => void;
  onContextMenu?: (e: ReactMouseEvent) => void;
}

const settleDelayMs = 300;

/** Files with Windows line ends keep them: the editor splits and joins lines with "\r\n". */
function separatorFor(text: string): Extension {
  return text.includes("\r\n") ? EditorState.lineSeparator.of("\r\n") : [];
}

export function TextEditor({ ref, ...props }: TextEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });
  const settings = useEditorSettings(view, props);
  const [language] = useState(() => new Compartment());
  /** The saved text in the editor's own form, for a cheap comparison. */
  const saved = useRef<Text | null>(null);
  const modified = useRef(false);

  useEffect(() => {
    const p = latest.current;
    const slots = settings(p);
    const separator = separatorFor(p.initialText);
    modified.current = false;
    let settleTimer: ReturnType<typeof setTimeout> | undefined;
    let compareTimer: ReturnType<typeof setTimeout> | undefined;

    const report = (now: boolean) => {
      if (now === modified.current) return;
      modified.current = now;
      latest.current.onModified(now);
    };
    // Texts of different length differ at once; texts of the same length are compared after the
    // key's paint, since that reads the whole text.
    const compare = (doc: Text) => {
      clearTimeout(compareTimer);
      const base = saved.current;
      if (!base || doc.length !== base.length) {
        report(true);
        return;
      }
      compareTimer = setTimeout(() => {
        const v = view.current;
        if (v && saved.current) report(!v.state.doc.eq(saved.current));
      }, 0);
    };

    const saveKeys = Prec.highest(
      keymap.of([
        {
          key: "Mod-s",
          preventDefault: true,
          run: (v) => {
            latest.current.onSave(v.state.doc.toString());
            return true;
          },
        },
      ]),
    );
    const state = EditorState.create({
      doc: p.initialText,
      extensions: [
        separator,
        slots.vim,
        saveKeys,
        slots.gutter,
        history(),
        drawSelection(),
        highlightActiveLine(),
        highlightSelectionMatches(),
        bracketMatching(),
        language.of([]),
        slots.readOnly,
        autocompletion({ override: [completeAnyWord] }),
        keymap.of([
          ...completionKeymap,
          ...defaultKeymap,
          ...historyKeymap,
          ...searchKeymap,
          indentWithTab,
        ]),
        editorBaseTheme,
        caretOnFocus,
        slots.theme,
        EditorView.updateListener.of((u) => {
          if (u.docChanged) {
            compare(u.state.doc);
            clearTimeout(settleTimer);
            settleTimer = setTimeout(
              () => latest.current.onTextSettled(u.view.state.doc.toString()),
              settleDelayMs,
            );
          }
          if (u.focusChanged && u.view.hasFocus) latest.current.onFocus?.();
        }),
      ],
    });
    // A text opened as it was saved is split into lines once: the saved text is the same one.
    saved.current =
      p.savedText === p.initialText
        ? state.doc
        : EditorState.create({ doc: p.savedText, extensions: separator }).doc;
    const v = new EditorView({ parent: host.current!, state });
    view.current = v;
    if (p.initialText !== p.savedText) compare(v.state.doc);
    return () => {
      clearTimeout(compareTimer);
      if (settleTimer !== undefined) {
        clearTimeout(settleTimer);
        latest.current.onTextSettled(v.state.doc.toString());
      }
      v.destroy();
      view.current = null;
    };
  }, [settings, language]);

  // A new saved text (after saving): compare again.
  const comparedWith = useRef(props.savedText);
  useEffect(() => {
    const v = view.current;
    if (!v || comparedWith.current === props.savedText) return;
    comparedWith.current = props.savedText;
    const crlf = v.state.lineBreak === "\r\n";
    saved.current = EditorState.create({
      doc: props.savedText,
      extensions: crlf ? EditorState.lineSeparator.of("\r\n") : [],
    }).doc;
    const now = !v.state.doc.eq(saved.current);
    modified.current = now;
    latest.current.onModified(now);
  }, [props.savedText]);

  useEffect(() => {
    let live = true;
    void languageFor(props.mode).then((ext) => {
      if (live) view.current?.dispatch({ effects: language.reconfigure(ext) });
    });
    return () => {
      live = false;
    };
  }, [props.mode, language]);

  useImperativeHandle(ref, (): TextEditorHandle => editorHandleBase(view), []);

  return (
    <div ref={host} className="text-editor" data-text-editor onContextMenu={props.onContextMenu} />
  );
}

export default TextEditor;
