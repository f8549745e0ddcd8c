import type { DocumentViewProps, TextFileDocument } from "../entities/document";

/** A text document, read-only until the code editor takes this place. */
export function TextFileView({ doc }: DocumentViewProps<TextFileDocument>) {
  if (doc.state === "loading") return <div className="document-pending">Loading…</div>;
  if (doc.state === "error") {
    return <div className="document-error">{doc.errorMessage ?? ""}</div>;
  }
  return (
    <pre className="text-file" data-file-path={doc.filePath}>
      {doc.fileContents}
    </pre>
  );
}
