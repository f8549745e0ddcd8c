import { useUiStore } from "../store/ui_store";

export const connectionLostLines = [
  "Connection to the backend is lost",
  "If you are connected over network, check your connection,",
  "If you are on localhost, check if the server process is running.",
] as const;

/** Blocks the page while the back end cannot be reached. */
export function ConnectionNotice() {
  const status = useUiStore((s) => s.wsConnectionStatus);
  if (status === "connected") return null;
  return (
    <div className="connection-notice" role="alertdialog" aria-live="assertive">
      <div className="connection-notice__box">
        <div className="connection-notice__spinner" aria-hidden="true" />
        <p className="connection-notice__title">{connectionLostLines[0]}</p>
        <p>{connectionLostLines[1]}</p>
        <p>{connectionLostLines[2]}</p>
      </div>
    </div>
  );
}
