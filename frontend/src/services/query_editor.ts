import { DocumentType } from "../entities/document_types";
import { activeDocument } from "../store/layout_store";

// The editor actions of the open query views, by document, so that commands from the palette or
// a key binding act on the query document in front.

export interface QueryEditorActions {
  format(): void;
  runStatement(): void;
  /** Runs the selected text. */
  runSelection(): void;
}

const views = new Map<string, QueryEditorActions>();

/** A query view offers its actions; the returned function withdraws them. */
export function offerQueryEditor(documentId: string, actions: QueryEditorActions): () => void {
  views.set(documentId, actions);
  return () => {
    if (views.get(documentId) === actions) views.delete(documentId);
  };
}

/** The actions of the query view of a document. */
export function queryEditorOf(documentId: string): QueryEditorActions | null {
  return views.get(documentId) ?? null;
}

/** The actions of the active document when it is a query document. */
export function activeQueryEditor(): QueryEditorActions | null {
  const doc = activeDocument();
  if (doc?.type !== DocumentType.Query) return null;
  return views.get(doc.id) ?? null;
}
