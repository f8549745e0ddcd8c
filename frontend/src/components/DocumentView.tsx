import type { ComponentType } from "react";
import type { AnyDocument } from "../entities/document";
import { DocumentType, GenericDocType } from "../entities/document_types";
import { useLayoutStore } from "../store/layout_store";
import { EditConnectionView, NewConnectionView } from "./ConnectionForms";
import { TableDataView } from "./TableDataView";
import { TerminalView } from "./TerminalView";
import { QueryView } from "./QueryView";
import { TextFileView } from "./TextFileView";
import { WelcomeView } from "./WelcomeView";

export type DocumentViewProps = { doc: AnyDocument };

const views: Partial<Record<string, ComponentType<DocumentViewProps>>> = {
  [DocumentType.Welcome]: WelcomeView,
  [DocumentType.TextFile]: TextFileView,
  [DocumentType.NewConnection]: NewConnectionView,
  [DocumentType.EditConnection]: EditConnectionView,
};

/** Views of further kinds register here as they are built. */
export function registerDocumentView(type: string, view: ComponentType<DocumentViewProps>): void {
  views[type] = view;
}

registerDocumentView(DocumentType.TableData, TableDataView);
registerDocumentView(DocumentType.Query, QueryView);

/** Views of the generic document's sub-kinds, by `docType`. */
const genericViews: Partial<Record<string, ComponentType<DocumentViewProps>>> = {
  [GenericDocType.Terminal]: TerminalView,
};

export function registerGenericView(docType: string, view: ComponentType<DocumentViewProps>): void {
  genericViews[docType] = view;
}

function GenericView({ doc }: DocumentViewProps) {
  const View = genericViews[String(doc.docType ?? "")] ?? PendingView;
  return <View doc={doc} />;
}
registerDocumentView(DocumentType.Generic, GenericView);

/** The view of one open document, chosen by its kind. */
export function DocumentView({ documentId }: { documentId: string }) {
  const doc = useLayoutStore((s) => s.documents.find((d) => d.id === documentId));
  if (!doc) return null;
  const View = views[doc.type] ?? PendingView;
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
