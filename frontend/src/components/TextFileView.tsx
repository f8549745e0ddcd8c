import type { DocumentViewProps } from "./DocumentView";

/** A text document, read-only until the code editor takes this place. */
export function TextFileView({ doc }: DocumentViewProps) {
  if (doc.state === "loading") return <div className="document-pending">Loading…</div>;
  if (doc.state === "error") {
    return <div className="document-error">{String(doc.errorMessage ?? "")}</div>;
  }
  return (
    <pre className="text-file" data-file-path={String(doc.filePath ?? "")}>
      {String(doc.fileContents ?? "")}
    </pre>
  );
}
