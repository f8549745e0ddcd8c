import { createRoot } from "react-dom/client";
import { Api, connectorFailedText } from "./api/api";
import type { ConnectionStatus } from "./api/connector";
import { DesktopConnector } from "./api/desktop_connector";
import { IPCConnector } from "./api/ipc_connector";
import { WebSocketsConnector, webSocketUrl } from "./api/ws_connector";
import { App } from "./components/App";
import { setApi } from "./services/api_instance";
import { installClient } from "./install";
import { runMenuAction } from "./services/menu_actions";
import { routePush } from "./services/push_router";
import { readLayoutEarly } from "./services/session_restore";
import { readConfigFilesEarly, readUserConfigEarly } from "./services/startup";
import { showAbout, showAlert } from "./services/ui_actions";
import { useUiStore } from "./store/ui_store";
import "./designerui/theme.css";
import "./designerui/designerui.css";
import "./components/app.css";

// Booting the page: choose the connector, initialise the API, hand-shake, then show the frame.

const rootMissingText = "Root Element not found";

function waitConnected(): Promise<void> {
  return new Promise((resolve) => {
    if (useUiStore.getState().wsConnectionStatus === "connected") return resolve();
    const unsubscribe = useUiStore.subscribe((s) => {
      if (s.wsConnectionStatus === "connected") {
        unsubscribe();
        resolve();
      }
    });
  });
}

async function boot(): Promise<void> {
  const rootElement = document.getElementById("root");
  if (!rootElement) {
    window.alert(rootMissingText);
    return;
  }
  const api = new Api({
    onStatus: (status: ConnectionStatus) => useUiStore.setState({ wsConnectionStatus: status }),
    // A connector that cannot start is said by the connection notice while the page waits for
    // the back end; an alert would only be seen after the connection had succeeded.
    alert: (message) =>
      message === connectorFailedText
        ? useUiStore.setState({ connectorError: message })
        : showAlert("Error", message),
    reload: () => window.location.reload(),
    showAbout,
    onMenuItem: runMenuAction,
    routePush,
  });
  setApi(api);
  installClient();
  createRoot(rootElement).render(<App />);

  const ipc = window.ipc;
  const desktop = window.taluDesktop;
  if (ipc) await api.init("ipc", () => new IPCConnector(ipc));
  else if (window.location.hostname.includes("desktop") && desktop) {
    await api.init("desktop", () => new DesktopConnector(desktop));
  } else {
    const url = webSocketUrl(window.location, import.meta.env.DEV);
    await api.init("websockets", (onStatus) => new WebSocketsConnector(url, onStatus));
  }

  // A page opened while the back end is down waits for the socket instead of losing its
  // handshake; the connection notice covers the page meanwhile.
  await waitConnected();
  // The settings and the saved layout are read while the handshake and the frame's start go on.
  readUserConfigEarly();
  readLayoutEarly();
  try {
    const info = await api.handshake();
    useUiStore.setState({
      workspaceInfo: { ...info, favoriteFolders: info.favoriteFolders ?? [] },
    });
    // Where the settings live is known now: the key bindings are read while the frame renders.
    readConfigFilesEarly();
  } catch (err) {
    showAlert("Error", err instanceof Error ? err.message : String(err));
  }
  useUiStore.setState({ booted: true });
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", () => void boot());
} else {
  void boot();
}
