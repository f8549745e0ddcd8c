import type { DocumentViewProps, GenericDocument } from "../entities/document";
import { GenericDocType } from "../entities/document_types";
import type { DocumentViewComponent } from "./DocumentView";
import { TerminalView } from "./TerminalView";

// The generic document shows the view of its sub-kind, chosen by `docType`.

const views: Partial<Record<string, DocumentViewComponent<GenericDocument>>> = {
  [GenericDocType.Terminal]: TerminalView,
};

export function GenericView({ doc }: DocumentViewProps<GenericDocument>) {
  const View = views[doc.docType];
  if (!View) {
    return (
      <div className="document-pending">
        <h2>{doc.caption}</h2>
        <p>This view has no content yet.</p>
      </div>
    );
  }
  return <View doc={doc} />;
}
