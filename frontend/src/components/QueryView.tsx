import type { MouseEvent as ReactMouseEvent } from "react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Button, Resizer, Select, Toolbar, ToolbarSpacer } from "../designerui";
import type { EditorHandle } from "../services/active_editor";
import { releaseActiveEditor, setActiveEditor } from "../services/active_editor";
import { completionPlan, schemaModel } from "../services/sql_completion";
import { cachedColumns, fetchColumns } from "../services/table_columns";
import { cancelQuery, explainQuery, rebindSession, runQuery } from "../services/query";
import { historyItemText } from "../services/history";
import { errorPositionToOffset, isRunning } from "../services/query_state";
import { queryEditorMenu } from "../services/context_menus";
import { offerQueryEditor } from "../services/query_editor";
import { lineColumnOf, offsetOfLineColumn } from "../services/sql_text";
import type { LineColumn } from "../services/sql_text";
import { formatSql, statementForRun } from "../services/sql_tools";
import { openContextMenu, showAlert } from "../services/ui_actions";
import { useConnectionStore } from "../store/connection_store";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { paneOfDocument } from "../store/pane_tree";
import { settingsActions, useSettingsStore } from "../store/settings_store";
import { extraBool } from "../store/user_config";
import { useEffectiveTheme } from "../store/effective_theme";
import type { DocumentViewProps, QueryDocument } from "../entities/document";
import { noteCursor, savedCursor } from "../services/session_restore";
import { HistoryPanel } from "./query/HistoryPanel";
import { ResultsArea } from "./query/ResultsArea";
import type { CompletionAnswer, SqlEditorHandle } from "./query/SqlEditor";
import { DocumentType } from "../entities/document_types";
import { moduleLoader, useLoadedModule } from "./module_loader";
import "./query/query.css";

// The SQL editor of a query document: a toolbar to pick the session and run, the editor, the
// results of the last run below it and, when the user wants it, the connection's history beside.

/** The SQL editor's code, which the page loads only when a query is first shown. */
const sqlEditorCode = moduleLoader(() => import("./query/SqlEditor"));
export const loadSqlEditor = () => sqlEditorCode.load();

export const executingText = "Executing query...";
export const connectionClosedText = "Connection closed";
export const formatRefusedPrefix = "Cannot format: ";
const minEditorHeight = 60;
const minHistoryWidth = 120;

function alertError(err: unknown): void {
  showAlert("Error", err instanceof Error ? err.message : String(err));
}

export function QueryView({ doc }: DocumentViewProps<QueryDocument>) {
  const docId = doc.id;
  const sessionId = doc.sessionId;
  const sessions = useConnectionStore((s) => s.sessions);
  const sessionOpen = sessions.some((s) => s.sessionId === sessionId);
  const config = useSettingsStore((s) => s.userConfig);
  const dark = useEffectiveTheme() === "dark";
  const visible = useLayoutStore(
    (s) => paneOfDocument(s.layout.root, docId)?.activeDocumentId === docId,
  );
  const editor = useRef<SqlEditorHandle>(null);
  const editorCode = useLoadedModule(sqlEditorCode);
  const SqlEditor = editorCode.module?.SqlEditor;
  const [chosenSet, setChosenSet] = useState(0);
  const [editorDrag, setEditorDrag] = useState(0);
  const [historyDrag, setHistoryDrag] = useState(0);
  const [formatError, setFormatError] = useState<{ message: string; place: LineColumn } | null>(
    null,
  );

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

  // The mark on a statement run alone stays until its run ends.
  useEffect(() => {
    if (!running) editor.current?.setRunHighlight(null);
  }, [running]);

  const run = (text: string) => {
    editor.current?.closeCompletion();
    editor.current?.setRunHighlight(null);
    void runQuery(docId, text);
  };

  const runStatement = async () => {
    const ed = editor.current;
    if (!ed || isRunning(doc)) return;
    const text = ed.getText();
    const found = await statementForRun(text, ed.getSelection().from);
    if (!found) return;
    ed.closeCompletion();
    setChosenSet(0);
    void runQuery(docId, found.sql);
    ed.setRunHighlight({ from: found.from, to: found.to });
  };

  const format = async () => {
    const ed = editor.current;
    if (!ed) return;
    const text = ed.getText();
    const sel = ed.getSelection();
    const whole = sel.from === sel.to;
    const from = whole ? 0 : sel.from;
    const to = whole ? text.length : sel.to;
    try {
      const outcome = await formatSql(text.slice(from, to));
      if (outcome.ok) {
        setFormatError(null);
        if (outcome.text !== text.slice(from, to)) ed.replaceRange(from, to, outcome.text);
        return;
      }
      // The place is within the formatted part: in the whole text it moves by the part's start.
      const start = lineColumnOf(text, from);
      const place = {
        line: start.line + outcome.place.line - 1,
        column:
          outcome.place.line === 1 ? start.column + outcome.place.column - 1 : outcome.place.column,
      };
      setFormatError({ message: outcome.message, place });
      ed.setCursor(offsetOfLineColumn(text, place));
    } catch (err) {
      alertError(err);
    }
  };
  const runSelected = () => {
    setChosenSet(0);
    run(editor.current?.getSelectedText() ?? "");
  };
  const actions = useRef({ format, runStatement, runSelected });
  useEffect(() => {
    actions.current = { format, runStatement, runSelected };
  });
  useEffect(
    () =>
      offerQueryEditor(docId, {
        format: () => void actions.current.format(),
        runStatement: () => void actions.current.runStatement(),
        runSelection: () => actions.current.runSelected(),
      }),
    [docId],
  );
  // The selection when there is one, else the whole text.
  const explain = () => {
    const selected = editor.current?.getSelectedText() ?? "";
    void explainQuery(docId, selected.trim() ? selected : (editor.current?.getText() ?? doc.query));
  };
  const onEditorMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    const ed = editor.current;
    if (!ed) return;
    openContextMenu({
      ownerId: docId,
      itemId: "editor",
      x: e.clientX,
      y: e.clientY,
      entries: queryEditorMenu(docId, ed),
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
        <Button
          title="Run the statement under the cursor (Ctrl+Shift+Enter)"
          onClick={() => void runStatement()}
        >
          Run Statement
        </Button>
        <Button title="Format SQL (Ctrl+Shift+F)" onClick={() => void format()}>
          Format
        </Button>
        {doc.database_type === "postgres" ? <Button onClick={explain}>Explain</Button> : null}
        <ToolbarSpacer />
        <Button
          variant="ghost"
          aria-pressed={showHistory}
          title={showHistory ? "Hide the query history" : "Show the query history"}
          onClick={() => settingsActions.changeExtra({ showHistoryOnQueryView: !showHistory })}
        >
          History
        </Button>
      </Toolbar>
      {formatError ? (
        <div className="query-view__notice" role="alert" data-format-error>
          <span>
            {formatRefusedPrefix}
            {formatError.message} (line {formatError.place.line}, column {formatError.place.column})
          </span>
          <button
            type="button"
            className="query-view__notice-close"
            aria-label="Dismiss"
            onClick={() => setFormatError(null)}
          >
            ×
          </button>
        </div>
      ) : null}
      <div className="query-view__body">
        <div className="query-view__main">
          <div
            className="query-view__editor"
            style={{ height: Math.max(minEditorHeight, editorHeight + editorDrag) }}
          >
            {SqlEditor ? (
              <SqlEditor
                ref={editor}
                initialText={doc.query}
                initialSelection={savedCursor(docId)}
                dark={dark}
                showLineNumbers={config?.showLineNumbers ?? true}
                vimMode={config?.enableVimMode ?? false}
                complete={(text, pos, explicit) => completeAt(docId, text, pos, explicit)}
                onChange={(query) => layoutActions.updateDocument(docId, { query })}
                onSelectionChange={(anchor, head) => noteCursor(docId, anchor, head)}
                onRun={run}
                onRunStatement={() => void runStatement()}
                onFormat={() => void format()}
                onFocus={() => setActiveEditor(handle)}
                onContextMenu={onEditorMenu}
              />
            ) : editorCode.error ? (
              <div className="query-view__load-error" role="alert">
                {editorCode.error}
              </div>
            ) : null}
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
              onPick={(item) => {
                historyItemText(item).then(
                  (text) => editor.current?.setText(text),
                  (err: unknown) =>
                    showAlert("Error", err instanceof Error ? err.message : String(err)),
                );
              }}
            />
          </>
        ) : null}
        {sessionOpen ? null : <div className="query-view__closed">{connectionClosedText}</div>}
      </div>
    </div>
  );
}

/**
 * Completion for a query document from its session's schema, read while the user types. Columns
 * the server information does not carry are fetched once per table; meanwhile the editor stays
 * free to type in.
 */
function completeAt(docId: string, text: string, pos: number, explicit: boolean): CompletionAnswer {
  const doc = useLayoutStore.getState().documents.find((d) => d.id === docId);
  if (doc?.type !== DocumentType.Query) return null;
  const sessionId = doc.sessionId;
  const model = schemaModel(useConnectionStore.getState().serverInfo[sessionId]);
  const plan = () =>
    completionPlan(
      text,
      pos,
      model,
      doc.database_type,
      (t) => cachedColumns(sessionId, t),
      explicit,
    );
  const first = plan();
  if (!first || first.missing.length === 0) return first;
  return Promise.all(first.missing.map((t) => fetchColumns(sessionId, t))).then(plan);
}
