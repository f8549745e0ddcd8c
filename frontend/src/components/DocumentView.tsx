import type { ReactNode } from "react";
import type {
  AnyDocument,
  DocumentOf,
  DocumentViewProps,
  GenericDocument,
} from "../entities/document";
import type { DocumentTypeId } from "../entities/document_types";
import { DocumentType } from "../entities/document_types";
import { useLayoutStore } from "../store/layout_store";
import { RestoreNotice } from "./RestoreNotice";

/** A view component of one kind of document. */
export type DocumentViewComponent<D extends AnyDocument> = (
  props: DocumentViewProps<D>,
) => ReactNode;

/** The view of each kind of document; `registerDocumentView` pairs a kind with its own view. */
const views: Partial<Record<DocumentTypeId, DocumentViewComponent<never>>> = {};

/** The view of a kind of document; the returned function removes it again. */
export function registerDocumentView<T extends DocumentTypeId>(
  type: T,
  view: DocumentViewComponent<DocumentOf<T>>,
): () => void {
  views[type] = view;
  return () => {
    if (views[type] === view) delete views[type];
  };
}

/** Views of the generic document's sub-kinds, chosen by its `docType`. */
const genericViews: Partial<Record<string, DocumentViewComponent<GenericDocument>>> = {};

/** The view of a sub-kind of the generic document; the returned function removes it again. */
export function registerGenericView(
  docType: string,
  view: DocumentViewComponent<GenericDocument>,
): () => void {
  genericViews[docType] = view;
  return () => {
    if (genericViews[docType] === view) delete genericViews[docType];
  };
}

/** The view of one open document, chosen by its kind. */
export function DocumentView({ documentId }: { documentId: string }) {
  const doc = useLayoutStore((s) => s.documents.find((d) => d.id === documentId));
  if (!doc) return null;
  const generic = doc.type === DocumentType.Generic ? genericViews[doc.docType] : undefined;
  // The table pairs each kind with its own view, so the view takes this document.
  const View = (generic ?? views[doc.type] ?? PendingView) as DocumentViewComponent<typeof doc>;
  // A text brought back from the last run that is still being read: the editor waits for it.
  if (doc.pendingTextKey !== undefined) return <PendingView doc={{ ...doc, state: "loading" }} />;
  if (doc.restorePending && doc.connectionId !== undefined) {
    // A query's text is shown and editable while it waits; other documents need their data.
    if (doc.type !== DocumentType.Query) return <RestoreNotice doc={doc} />;
    return (
      <div className="document-restoring">
        <RestoreNotice doc={doc} />
        <View doc={doc} />
      </div>
    );
  }
  return <View doc={doc} />;
}

function PendingView({ doc }: DocumentViewProps) {
  return (
    <div className="document-pending">
      <h2>{doc.caption}</h2>
      <p>{doc.state === "loading" ? "Loading…" : "This view has no content yet."}</p>
    </div>
  );
}
