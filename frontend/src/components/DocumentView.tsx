import type { ReactNode } from "react";
import type { AnyDocument, DocumentOf, DocumentViewProps } from "../entities/document";
import type { DocumentTypeId } from "../entities/document_types";
import { useLayoutStore } from "../store/layout_store";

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

/** The view of one open document, chosen by its kind. */
export function DocumentView({ documentId }: { documentId: string }) {
  const doc = useLayoutStore((s) => s.documents.find((d) => d.id === documentId));
  if (!doc) return null;
  // The table pairs each kind with its own view, so the view takes this document.
  const View = (views[doc.type] ?? PendingView) as DocumentViewComponent<typeof doc>;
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
