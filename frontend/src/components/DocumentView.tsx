import type { ReactNode } from "react";
import type {
  AnyDocument,
  DocumentOf,
  DocumentViewProps,
  GenericDocument,
} from "../entities/document";
import type { DocumentTypeId } from "../entities/document_types";
import { DocumentType, GenericDocType } from "../entities/document_types";
import { useLayoutStore } from "../store/layout_store";
import { EditConnectionView, NewConnectionView } from "./ConnectionForms";
import { TableDataView } from "./TableDataView";
import { TerminalView } from "./TerminalView";
import { QueryView } from "./QueryView";
import { TextFileView } from "./TextFileView";
import { WelcomeView } from "./WelcomeView";

/** A view component of one kind of document. */
export type DocumentViewComponent<D extends AnyDocument> = (
  props: DocumentViewProps<D>,
) => ReactNode;

/** The view of each kind of document; `registerDocumentView` pairs a kind with its own view. */
const views: Partial<Record<DocumentTypeId, DocumentViewComponent<never>>> = {};

/** Views of further kinds register here as they are built; the returned function removes it. */
export function registerDocumentView<T extends DocumentTypeId>(
  type: T,
  view: DocumentViewComponent<DocumentOf<T>>,
): () => void {
  views[type] = view;
  return () => {
    if (views[type] === view) delete views[type];
  };
}

registerDocumentView(DocumentType.Welcome, WelcomeView);
registerDocumentView(DocumentType.TextFile, TextFileView);
registerDocumentView(DocumentType.NewConnection, NewConnectionView);
registerDocumentView(DocumentType.EditConnection, EditConnectionView);
registerDocumentView(DocumentType.TableData, TableDataView);
registerDocumentView(DocumentType.Query, QueryView);

/** Views of the generic document's sub-kinds, by `docType`. */
const genericViews: Partial<Record<string, DocumentViewComponent<GenericDocument>>> = {
  [GenericDocType.Terminal]: TerminalView,
};

export function registerGenericView(
  docType: string,
  view: DocumentViewComponent<GenericDocument>,
): void {
  genericViews[docType] = view;
}

function GenericView({ doc }: DocumentViewProps<GenericDocument>) {
  const View = genericViews[doc.docType] ?? PendingView;
  return <View doc={doc} />;
}
registerDocumentView(DocumentType.Generic, GenericView);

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
