import type { MouseEvent as ReactMouseEvent } from "react";
import { useState } from "react";
import { BookIcon, Button, PlugIcon, SettingsIcon, Switch } from "../designerui";
import type { Connection, SessionInfo } from "../api/messages";
import { connectionMenu, sessionMenu, setupSampleDatabase } from "../services/connection_actions";
import { helpIndexPath, openHelp, openNewConnection, openSettings } from "../services/documents";
import { connect, errorText } from "../services/sessions";
import { openContextMenu, showAlert } from "../services/ui_actions";
import { useConnectionStore } from "../store/connection_store";
import { settingsActions, useSettingsStore } from "../store/settings_store";
import { useUiStore } from "../store/ui_store";
import { useUpdateStore } from "../store/update_store";
import { showUpdateInfo } from "../services/updates";
import { extraBool } from "../store/user_config";
import { accentColor } from "../entities/connection_colors";
import type { DocumentViewProps, WelcomeDocument } from "../entities/document";

const dbImages: Record<string, string> = {
  sqlite: "sqlite.png",
  postgres: "postgres.png",
  mssql: "sql-server.png",
};

function two(n: number): string {
  return String(n).padStart(2, "0");
}

/** "Last connection" time of a card: year-day-month hours:minutes, local time. */
export function lastConnectionText(seconds: number | undefined): string {
  if (!seconds) return "Never";
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${two(d.getDate())}-${two(d.getMonth() + 1)} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

async function setupSample(): Promise<void> {
  try {
    await setupSampleDatabase();
  } catch (err) {
    showAlert("Error", errorText(err));
  }
}

function showCardMenu(
  connection: Connection,
  session: SessionInfo | undefined,
  e: ReactMouseEvent,
) {
  e.preventDefault();
  const target = { connectionId: connection.id, sessionId: session?.sessionId ?? "", name: "" };
  openContextMenu({
    ownerId: "welcome",
    itemId: connection.id,
    x: e.clientX,
    y: e.clientY,
    // A connected card acts on its session like the session node of the tree, Query included.
    entries: session ? sessionMenu("", target) : connectionMenu(target),
  });
}

/** The start page: saved connections, first steps and the version. */
export function WelcomeView(_: DocumentViewProps<WelcomeDocument>) {
  const connections = useConnectionStore((s) => s.connections);
  const sessions = useConnectionStore((s) => s.sessions);
  const showOnStart = useSettingsStore((s) => extraBool(s.userConfig, "showWelcomeScreen"));
  const version = useUiStore((s) => s.workspaceInfo?.versionInfo?.version ?? "");
  const updateKnown = useUpdateStore((s) => s.release !== null);

  return (
    <div className="welcome" data-welcome>
      <div className="welcome__inner">
        <header className="welcome__header">
          <img src="/app_assets/images/talu-128.png" width={32} height={32} alt="" />
          <h1>Talu</h1>
        </header>

        <section className="welcome__section">
          <h2>Connections</h2>
          {connections.length === 0 ? (
            <div className="welcome__empty">
              <span>No connections found</span>
              <SetupSampleLink />
            </div>
          ) : (
            <div className="welcome__cards">
              {connections.map((c) => (
                <ConnectionCard
                  key={c.id}
                  connection={c}
                  session={sessions.find((s) => s.connectionId === c.id)}
                />
              ))}
            </div>
          )}
        </section>

        <section className="welcome__section">
          <h2>Discover</h2>
          <div className="welcome__discover">
            <Button icon={<PlugIcon />} onClick={openNewConnection}>
              Setup a new database connection
            </Button>
            <Button icon={<BookIcon />} onClick={() => void openHelp(helpIndexPath)}>
              Help
            </Button>
            <Button icon={<SettingsIcon />} onClick={openSettings}>
              Customize settings
            </Button>
          </div>
        </section>

        <footer className="welcome__footer">
          <Switch
            label="Show welcome screen on startup"
            checked={showOnStart}
            onChange={(v) => settingsActions.changeExtra({ showWelcomeScreen: v })}
          />
          <span className="welcome__version">
            {"v" + version}
            {updateKnown ? (
              <>
                {" - "}
                <a
                  href="#"
                  className="welcome__update"
                  onClick={(e) => {
                    e.preventDefault();
                    showUpdateInfo();
                  }}
                >
                  Update available
                </a>
              </>
            ) : null}
          </span>
        </footer>
      </div>
    </div>
  );
}

function SetupSampleLink() {
  const [busy, setBusy] = useState(false);
  return (
    <button
      type="button"
      className="link-button"
      disabled={busy}
      onClick={() => {
        setBusy(true);
        void setupSample().finally(() => setBusy(false));
      }}
    >
      Setup sample database
    </button>
  );
}

function ConnectionCard({
  connection,
  session,
}: {
  connection: Connection;
  session: SessionInfo | undefined;
}) {
  const image = dbImages[connection.database_type] ?? "redis.png";
  const connected = session !== undefined;
  const accent = connection.color ? accentColor(connection.color) : undefined;
  return (
    <div
      className="welcome-card"
      title={connection.id}
      data-accent={connection.color ? "" : undefined}
      style={accent ? { borderLeft: `4px solid ${accent}` } : undefined}
      onDoubleClick={() => void connect(connection.id)}
      onContextMenu={(e) => showCardMenu(connection, session, e)}
    >
      <img src={`/app_assets/images/${image}`} width={24} alt="" />
      <div className="welcome-card__text">
        <div className="welcome-card__name">{connection.name}</div>
        <div className="welcome-card__status">
          {connected ? (
            <>
              <span className="lamp" /> Connected
            </>
          ) : (
            "Last connection: " + lastConnectionText(connection.last_connected_at)
          )}
        </div>
      </div>
    </div>
  );
}
