import type { TextFileDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { findDocument, layoutActions } from "../store/layout_store";
import { useUiStore } from "../store/ui_store";
import { baseName, isPseudoPath } from "../utils/path";
import { getApi } from "./api_instance";
import { modeForFile } from "./mime_modes";
import { pickFile } from "./pickers";
import { showAlert } from "./ui_actions";

// Saving text documents and keeping their caption: the path, with "*" in front while the text
// differs from what was last loaded or saved.

export const readOnlyText = "This file is not text. It is shown read-only and cannot be saved.";
export const lossyText =
  "Some bytes of this file are not UTF-8 text and are shown as \uFFFD. Saving writes those characters in their place.";
export const lossySaveQuestion =
  "Some bytes of this file were not UTF-8 text and are shown as \uFFFD. Saving replaces them with that character. Save anyway?";
export const discardTextQuestion = (path: string) =>
  `"${path}" has changes that are not saved. Close it and discard them?`;

export function captionFor(path: string, modified: boolean): string {
  return (modified ? "*" : "") + path;
}

function textDocument(id: string): TextFileDocument | undefined {
  const doc = findDocument(id);
  return doc?.type === DocumentType.TextFile ? doc : undefined;
}

/** Records whether the document's text differs from the saved one; the caption follows. */
export function setTextModified(id: string, modified: boolean): void {
  const doc = textDocument(id);
  if (!doc || (doc.modified ?? false) === modified) return;
  layoutActions.updateDocument(id, { modified, caption: captionFor(doc.filePath, modified) });
}

/** A text that only the client knows, or a generated text that has no file to go back to. */
export function needsPath(doc: TextFileDocument): boolean {
  return doc.untitled === true || isPseudoPath(doc.filePath);
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/**
 * Saves the document's text (`text`, the editor's current one). A document without a file of its
 * own asks for a path with the file picker first; a read-only one is not saved; one whose bytes
 * were not all text asks first. Resolves true when the text was written.
 */
export async function saveTextDocument(id: string, text: string): Promise<boolean> {
  const doc = textDocument(id);
  if (!doc || doc.state === "saving") return false;
  if (doc.readOnly) {
    showAlert("Error", readOnlyText);
    return false;
  }
  if (doc.lossy && !window.confirm(lossySaveQuestion)) return false;
  let path = doc.filePath;
  if (needsPath(doc)) {
    const home = useUiStore.getState().workspaceInfo?.userHomeDirectory ?? "";
    const chosen = await pickFile({
      save: true,
      initialPath: home ? home + "/" + baseName(path) : baseName(path),
    });
    if (!chosen) return false;
    path = chosen;
  }
  layoutActions.updateDocument(id, { state: "saving", fileContents: text });
  try {
    await getApi().saveStaticFile(path, text);
  } catch (err) {
    layoutActions.updateDocument(id, { state: "normal" });
    showAlert("Error", errorText(err));
    return false;
  }
  const now = textDocument(id);
  if (!now) return true;
  const renamed = path !== now.filePath;
  layoutActions.updateDocument(id, {
    state: "normal",
    filePath: path,
    savedContents: text,
    untitled: false,
    lossy: false,
    // Text typed while the save was under way is still unsaved: the editor compares again.
    modified: false,
    caption: captionFor(path, false),
    ...(renamed ? { fileMode: modeForFile(useUiStore.getState().mimeModes, path) } : {}),
  });
  return true;
}
