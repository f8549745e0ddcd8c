import type { AnyDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { useConnectionStore } from "../store/connection_store";
import { connect } from "../services/sessions";
import { closeDocument } from "../services/documents";
import {
  clearReconnectError,
  reconnectFailedPrefix,
  useReconnectStore,
} from "../services/session_restore";
import { Button } from "../designerui/Button";

// The bar of a document brought back from the last run while its connection is not open.

export const connectToRestoreCaption = "Connect to restore";
export const connectionGoneText =
  "The connection of this document no longer exists; its text is kept here.";
export const reconnectingText = "Reconnecting to ";

export function RestoreNotice({ doc }: { doc: AnyDocument }) {
  const connectionId = doc.connectionId ?? "";
  const connection = useConnectionStore((s) => s.connections.find((c) => c.id === connectionId));
  const reconnecting = useReconnectStore((s) => s.reconnecting[connectionId] === true);
  const error = useReconnectStore((s) => s.errors[connectionId]);
  const isQuery = doc.type === DocumentType.Query;
  const className = isQuery ? "restore-bar" : "restore-panel";
  if (reconnecting) {
    return (
      <div className={className} data-restore-notice role="status">
        <span>
          {reconnectingText}
          <b>{connection?.name ?? ""}</b>…
        </span>
      </div>
    );
  }
  return (
    <div className={className} data-restore-notice>
      {connection ? (
        <>
          {error !== undefined ? (
            <span className="restore-error" role="alert">
              {reconnectFailedPrefix}
              <b>{connection.name}</b>: {error}
            </span>
          ) : (
            <span>
              {isQuery ? "Not connected to " : `${doc.caption} needs the connection `}
              <b>{connection.name}</b>
              {isQuery ? "." : " to be open."}
            </span>
          )}
          <Button
            onClick={() => {
              clearReconnectError(connection.id);
              void connect(connection.id);
            }}
          >
            {connectToRestoreCaption}
          </Button>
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
