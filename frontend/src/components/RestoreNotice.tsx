import type { AnyDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { useConnectionStore } from "../store/connection_store";
import { connect } from "../services/sessions";
import { closeDocument } from "../services/documents";
import { Button } from "../designerui/Button";

// The bar of a document brought back from the last run while its connection is not open.

export const connectToRestoreCaption = "Connect to restore";
export const connectionGoneText =
  "The connection of this document no longer exists; its text is kept here.";

export function RestoreNotice({ doc }: { doc: AnyDocument }) {
  const connection = useConnectionStore((s) =>
    s.connections.find((c) => c.id === doc.connectionId),
  );
  const isQuery = doc.type === DocumentType.Query;
  return (
    <div className={isQuery ? "restore-bar" : "restore-panel"} data-restore-notice>
      {connection ? (
        <>
          <span>
            {isQuery ? "Not connected to " : `${doc.caption} needs the connection `}
            <b>{connection.name}</b>
            {isQuery ? "." : " to be open."}
          </span>
          <Button onClick={() => void connect(connection.id)}>{connectToRestoreCaption}</Button>
        </>
      ) : (
        <>
          <span>{connectionGoneText}</span>
          {!isQuery && <Button onClick={() => closeDocument(doc.id)}>Close</Button>}
        </>
      )}
    </div>
  );
}
