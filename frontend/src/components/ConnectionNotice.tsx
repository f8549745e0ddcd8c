import { useUiStore } from "../store/ui_store";

export const connectionLostLines = [
  "Connection to the backend is lost",
  "If you are connected over network, check your connection,",
  "If you are on localhost, check if the server process is running.",
] as const;

/** Blocks the page while the back end cannot be reached. */
export function ConnectionNotice() {
  const status = useUiStore((s) => s.wsConnectionStatus);
  const connectorError = useUiStore((s) => s.connectorError);
  // The connector's failure is said here, while it is true; once connected it is old news.
  if (status === "connected") return null;
  return (
    <div className="connection-notice" role="alertdialog" aria-live="assertive">
      <div className="connection-notice__box">
        <div className="connection-notice__spinner" aria-hidden="true" />
        <p className="connection-notice__title">{connectionLostLines[0]}</p>
        <p>{connectionLostLines[1]}</p>
        <p>{connectionLostLines[2]}</p>
        {connectorError ? <p className="connection-notice__error">{connectorError}</p> : null}
      </div>
    </div>
  );
}
