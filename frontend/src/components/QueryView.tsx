import type { MouseEvent as ReactMouseEvent } from "react";
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { Button, Resizer, Select, Toolbar } from "../designerui";
import type { EditorHandle } from "../services/active_editor";
import { releaseActiveEditor, setActiveEditor } from "../services/active_editor";
import { tableCompletions } from "../services/completion";
import { cancelQuery, explainQuery, rebindSession, runQuery } from "../services/query";
import { errorPositionToOffset, isRunning } from "../services/query_state";
import { openContextMenu, showAlert } from "../services/ui_actions";
import { useConnectionStore } from "../store/connection_store";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { paneOfDocument } from "../store/pane_tree";
import { useSettingsStore } from "../store/settings_store";
import { extraBool } from "../store/user_config";
import { copyText, pasteText } from "../utils/clipboard";
import type { DocumentViewProps, QueryDocument } from "../entities/document";
import { HistoryPanel } from "./query/HistoryPanel";
import { ResultsArea } from "./query/ResultsArea";
import type { SqlEditorHandle } from "./query/SqlEditor";
import "./query/query.css";

// The SQL editor of a query document: a toolbar to pick the session and run, the editor, the
// results of the last run below it and, when the user wants it, the connection's history beside.

const SqlEditor = lazy(() => import("./query/SqlEditor"));

export const executingText = "Executing query...";
export const connectionClosedText = "Connection closed";
const minEditorHeight = 60;
const minHistoryWidth = 120;

const editorMenu = [
  { id: "cut", caption: "Cut" },
  { id: "copy", caption: "Copy" },
  { id: "paste", caption: "Paste" },
  { id: "execute-selected", caption: "Execute selected" },
];

function alertError(err: unknown): void {
  showAlert("Error", err instanceof Error ? err.message : String(err));
}

export function QueryView({ doc }: DocumentViewProps<QueryDocument>) {
  const docId = doc.id;
  const sessionId = doc.sessionId;
  const sessions = useConnectionStore((s) => s.sessions);
  const sessionOpen = sessions.some((s) => s.sessionId === sessionId);
  const config = useSettingsStore((s) => s.userConfig);
  const visible = useLayoutStore(
    (s) => paneOfDocument(s.layout.root, docId)?.activeDocumentId === docId,
  );
  const editor = useRef<SqlEditorHandle>(null);
  const [chosenSet, setChosenSet] = useState(0);
  const [editorDrag, setEditorDrag] = useState(0);
  const [historyDrag, setHistoryDrag] = useState(0);

  const editorHeight = Math.max(minEditorHeight, doc.horizontalResizerPos);
  const historyWidth = Math.max(minHistoryWidth, doc.verticalResizerPos);
  const errorPosition = doc.errorPosition;
  const running = isRunning(doc);

  const handle = useMemo<EditorHandle>(
    () => ({
      getText: () => editor.current?.getText() ?? "",
      setText: (text) => editor.current?.setText(text),
      undo: () => editor.current?.undo(),
      redo: () => editor.current?.redo(),
    }),
    [],
  );

  useEffect(() => {
    if (visible) setActiveEditor(handle);
  }, [visible, handle]);
  useEffect(() => () => releaseActiveEditor(handle), [handle]);

  // A failed run names the character where the error is: the cursor goes there.
  useEffect(() => {
    if (errorPosition === -1) return;
    const e = editor.current;
    if (e) e.setCursor(errorPositionToOffset(e.getText(), errorPosition));
  }, [errorPosition]);

  const run = (text: string) => {
    editor.current?.closeCompletion();
    void runQuery(docId, text);
  };
  // The selection when there is one, else the whole text.
  const explain = () => {
    const selected = editor.current?.getSelectedText() ?? "";
    void explainQuery(docId, selected.trim() ? selected : (editor.current?.getText() ?? doc.query));
  };
  const runSelected = () => {
    setChosenSet(0);
    run(editor.current?.getSelectedText() ?? "");
  };

  const onEditorMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    openContextMenu({
      ownerId: docId,
      itemId: "editor",
      x: e.clientX,
      y: e.clientY,
      entries: editorMenu,
      onSelect: (id) => {
        const ed = editor.current;
        if (!ed) return;
        const selected = ed.getSelectedText();
        if (id === "cut" || id === "copy") {
          copyText(selected)
            .then(() => {
              if (id === "cut") ed.replaceSelection("");
            })
            .catch(alertError);
        } else if (id === "paste") {
          pasteText()
            .then((text) => ed.replaceSelection(text))
            .catch(alertError);
        } else {
          runSelected();
        }
      },
    });
  };

  const sessionOptions = sessions.map((s) => ({ value: s.sessionId, label: s.sessionName }));
  if (!sessionOpen) sessionOptions.unshift({ value: sessionId, label: "" });
  const showHistory = extraBool(config, "showHistoryOnQueryView");

  return (
    <div className="query-view" data-query-view={docId}>
      <Toolbar label="Query">
        <Select
          ariaLabel="Session"
          value={sessionId}
          options={sessionOptions}
          onChange={(id) => {
            setChosenSet(0);
            rebindSession(docId, id);
          }}
        />
        <Button variant="primary" onClick={() => run(doc.query)}>
          Run
        </Button>
        <Button onClick={runSelected}>Run Selected</Button>
        {doc.database_type === "postgres" ? <Button onClick={explain}>Explain</Button> : null}
      </Toolbar>
      <div className="query-view__body">
        <div className="query-view__main">
          <div
            className="query-view__editor"
            style={{ height: Math.max(minEditorHeight, editorHeight + editorDrag) }}
          >
            <Suspense fallback={null}>
              <SqlEditor
                ref={editor}
                initialText={doc.query}
                dark={config?.theme === "dark"}
                showLineNumbers={config?.showLineNumbers ?? true}
                vimMode={config?.enableVimMode ?? false}
                completions={() =>
                  tableCompletions(useConnectionStore.getState().serverInfo[sessionIdOf(docId)])
                }
                onChange={(query) => layoutActions.updateDocument(docId, { query })}
                onRun={run}
                onFocus={() => setActiveEditor(handle)}
                onContextMenu={onEditorMenu}
              />
            </Suspense>
            {running && sessionOpen ? (
              <div className="query-view__executing" role="status">
                <span className="query-view__spinner" aria-hidden />
                <span>{executingText}</span>
                <Button onClick={() => void cancelQuery(docId)}>Cancel</Button>
              </div>
            ) : null}
          </div>
          <Resizer
            direction="horizontal"
            label="Editor height"
            onDrag={setEditorDrag}
            onDragEnd={(d) => {
              setEditorDrag(0);
              layoutActions.updateDocument(docId, {
                horizontalResizerPos: Math.max(minEditorHeight, editorHeight + d),
              });
            }}
          />
          <ResultsArea
            doc={doc}
            chosenSet={chosenSet}
            onChooseSet={setChosenSet}
            onExplain={explain}
          />
        </div>
        {showHistory ? (
          <>
            <Resizer
              direction="vertical"
              label="History width"
              onDrag={setHistoryDrag}
              onDragEnd={(d) => {
                setHistoryDrag(0);
                // The panel is on the right: dragging its edge to the left widens it.
                layoutActions.updateDocument(docId, {
                  verticalResizerPos: Math.max(minHistoryWidth, historyWidth - d),
                });
              }}
            />
            <HistoryPanel
              connectionId={doc.connectionId}
              width={Math.max(minHistoryWidth, historyWidth - historyDrag)}
              onPick={(text) => editor.current?.setText(text)}
            />
          </>
        ) : null}
        {sessionOpen ? null : <div className="query-view__closed">{connectionClosedText}</div>}
      </div>
    </div>
  );
}

/** The session a document is bound to now; completion asks while the user types. */
function sessionIdOf(docId: string): string {
  const doc = useLayoutStore.getState().documents.find((d) => d.id === docId);
  return doc?.sessionId ?? "";
}
