import type { MouseEvent as ReactMouseEvent } from "react";
import { useEffect, useMemo, useRef } from "react";
import type { DocumentViewProps, TextFileDocument } from "../entities/document";
import type { EditorHandle } from "../services/active_editor";
import { releaseActiveEditor, setActiveEditor } from "../services/active_editor";
import { textEditorMenu } from "../services/context_menus";
import { lossyText, readOnlyText, saveTextDocument, setTextModified } from "../services/text_files";
import { openContextMenu } from "../services/ui_actions";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { paneOfDocument } from "../store/pane_tree";
import { useSettingsStore } from "../store/settings_store";
import type { TextEditorHandle } from "./editor/TextEditor";
import { moduleLoader, useLoadedModule } from "./module_loader";
import "./editor/text_editor.css";

// A text document: "Loading file..." while it loads, the error in a box, else the editor.

/** The text editor's code, which the page loads only when a text is first shown. */
const textEditorCode = moduleLoader(() => import("./editor/TextEditor"));
export const loadTextEditor = () => textEditorCode.load();

export const loadingFileText = "Loading file...";

export function TextFileView({ doc }: DocumentViewProps<TextFileDocument>) {
  if (doc.state === "loading") return <LoadingFile />;
  if (doc.state === "error") {
    return (
      <div className="document-error text-file-error" role="alert">
        <h2>Error</h2>
        <p>{doc.errorMessage ?? ""}</p>
      </div>
    );
  }
  return <TextFileEditor doc={doc} />;
}

/** While the file is read, the editor's code is fetched, so that the text opens as it arrives. */
function LoadingFile() {
  useEffect(() => {
    // A failure shows when the editor itself is loaded.
    loadTextEditor().catch(() => {});
  }, []);
  return <div className="document-pending">{loadingFileText}</div>;
}

function TextFileEditor({ doc }: { doc: TextFileDocument }) {
  const docId = doc.id;
  const config = useSettingsStore((s) => s.userConfig);
  const visible = useLayoutStore(
    (s) => paneOfDocument(s.layout.root, docId)?.activeDocumentId === docId,
  );
  const editor = useRef<TextEditorHandle>(null);
  const editorCode = useLoadedModule(textEditorCode);
  const TextEditor = editorCode.module?.TextEditor;

  const handle = useMemo<EditorHandle>(
    () => ({
      getText: () => editor.current?.getText() ?? "",
      setText: (text) => editor.current?.setText(text),
      undo: () => editor.current?.undo(),
      redo: () => editor.current?.redo(),
    }),
    [],
  );

  // The visible editor is the one undo, redo and the extensions act on.
  useEffect(() => {
    if (visible) setActiveEditor(handle);
    else releaseActiveEditor(handle);
  }, [visible, handle]);
  useEffect(() => () => releaseActiveEditor(handle), [handle]);

  const onMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    const ed = editor.current;
    if (!ed) return;
    openContextMenu({
      ownerId: docId,
      itemId: "editor",
      x: e.clientX,
      y: e.clientY,
      entries: textEditorMenu(ed),
    });
  };

  const note = doc.readOnly ? readOnlyText : doc.lossy ? lossyText : "";
  return (
    <div className="text-file-view" data-file-path={doc.filePath}>
      {note ? (
        <div className="text-file-view__note" role="note">
          {note}
        </div>
      ) : null}
      <div className="text-file-view__editor">
        {TextEditor ? (
          <TextEditor
            ref={editor}
            initialText={doc.fileContents}
            savedText={doc.savedContents ?? doc.fileContents}
            mode={doc.fileMode}
            dark={config?.theme === "dark"}
            showLineNumbers={config?.showLineNumbers ?? true}
            vimMode={config?.enableVimMode ?? false}
            readOnly={doc.readOnly === true}
            onModified={(modified) => setTextModified(docId, modified)}
            onTextSettled={(fileContents) => layoutActions.updateDocument(docId, { fileContents })}
            onSave={(text) => void saveTextDocument(docId, text)}
            onFocus={() => setActiveEditor(handle)}
            onContextMenu={onMenu}
          />
        ) : editorCode.error ? (
          <div className="document-error" role="alert">
            <p>{editorCode.error}</p>
          </div>
        ) : null}
      </div>
    </div>
  );
}
