import type { ReactNode } from "react";
import { useState } from "react";
import { Button, Select, Switch, TextInput } from "../designerui";
import type { DocumentViewProps, SettingsDocument } from "../entities/document";
import { getApi, hasApi } from "../services/api_instance";
import { openTextFile } from "../services/documents";
import { setUseNativeMenus } from "../services/frame_actions";
import { keymapFileName } from "../services/keymap";
import { pickExportDirectory, resetSettings } from "../services/settings_actions";
import { settingsActions, useSettingsStore } from "../store/settings_store";
import { useUiStore } from "../store/ui_store";
import { extraBool } from "../store/user_config";
import { defaultMaxResultRows, parseMaxResultRows } from "../store/shipped_config";
import { joinPath } from "../utils/path";

// The Settings view: every control acts at once and the whole configuration is saved.

export const mimeFileName = "mime.json5";
export const vimNote = "May need restart of the application to take effect.";
export const maxRowsNote = "0 means no limit. Applies to queries run after the change.";

const themeOptions = [
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
  { value: "system", label: "System" },
];

/** Native menus exist only where a host window runs the page (desktop window or IPC host). */
function nativeMenusOffered(): boolean {
  if (!hasApi()) return false;
  const type = getApi().connectorType;
  return type === "desktop" || type === "ipc";
}

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="settings__group" aria-label={title}>
      <h2>{title}</h2>
      {children}
    </section>
  );
}

function Row({ label, note, children }: { label?: string; note?: string; children: ReactNode }) {
  return (
    <div className="settings__row">
      {label ? <span className="settings__label">{label}</span> : null}
      <div className="settings__control">
        {children}
        {note ? <div className="settings__note">{note}</div> : null}
      </div>
    </div>
  );
}

export function SettingsView(_: DocumentViewProps<SettingsDocument>) {
  const config = useSettingsStore((s) => s.userConfig);
  const configDirectory = useUiStore((s) => s.workspaceInfo?.configDirectory ?? "");
  const extra = (key: string) => extraBool(config, key);
  const setExtra = (key: string) => (v: boolean) => settingsActions.changeExtra({ [key]: v });
  const storedRows = config?.maxResultRows ?? defaultMaxResultRows;
  // What the user is typing; the stored value shows again when the box loses focus.
  const [rowsDraft, setRowsDraft] = useState<string | null>(null);
  const rowsText = rowsDraft ?? String(storedRows);
  const rowsValid = parseMaxResultRows(rowsText) !== null;
  const exportDir = config?.defaultExportDirectory ?? "";

  return (
    <div className="settings" data-settings>
      <div className="settings__inner">
        <Group title="General Settings">
          <Row label="Language">
            {/* One language is available; the selector shows it and changes nothing. */}
            <Select
              ariaLabel="Language"
              value="en"
              options={[{ value: "en", label: "English" }]}
              onChange={() => {}}
              disabled
            />
          </Row>
          <Row>
            <Switch
              label="Show welcome screen on startup"
              checked={extra("showWelcomeScreen")}
              onChange={setExtra("showWelcomeScreen")}
            />
          </Row>
          <Row>
            <Switch
              label="Restore open tabs at start"
              checked={extra("restoreOpenTabs")}
              onChange={setExtra("restoreOpenTabs")}
            />
          </Row>
          <Row>
            <Switch
              label="Reconnect restored tabs that were connected"
              checked={extra("reconnectRestoredTabs")}
              onChange={setExtra("reconnectRestoredTabs")}
              disabled={!extra("restoreOpenTabs")}
            />
          </Row>
        </Group>

        <Group title="SQL Editor">
          <Row note={vimNote}>
            <Switch
              label="Use Vim mode on editors"
              checked={config?.enableVimMode ?? false}
              onChange={(v) => settingsActions.change({ enableVimMode: v })}
            />
          </Row>
          <Row>
            <Switch
              label="Show line numbers in editors"
              checked={config?.showLineNumbers ?? false}
              onChange={(v) => settingsActions.change({ showLineNumbers: v })}
            />
          </Row>
          <Row label="Maximum rows in a query result" note={maxRowsNote}>
            <TextInput
              aria-label="Maximum rows in a query result"
              inputMode="numeric"
              className="settings__number"
              aria-invalid={!rowsValid}
              value={rowsText}
              onChange={(e) => {
                setRowsDraft(e.target.value);
                const n = parseMaxResultRows(e.target.value);
                if (n !== null && n !== storedRows) settingsActions.change({ maxResultRows: n });
              }}
              onBlur={() => setRowsDraft(null)}
            />
          </Row>
        </Group>

        <Group title="UI">
          <Row label="Mode">
            <Select
              ariaLabel="Mode"
              value={config?.theme ?? "light"}
              options={themeOptions}
              onChange={(theme) => settingsActions.change({ theme })}
            />
          </Row>
          <Row>
            <Switch
              label="Close panes after the last tab is closed"
              checked={extra("destroyPaneAfterLastTab")}
              onChange={setExtra("destroyPaneAfterLastTab")}
            />
          </Row>
          <Row>
            <Switch
              label="Alternating row colors in tables"
              checked={extra("alternatingRowColors")}
              onChange={setExtra("alternatingRowColors")}
            />
          </Row>
          <Row>
            <Switch
              label="Only show tab accent colors when there are multiple connections"
              checked={extra("showTabAccentsOnMultipleConnections")}
              onChange={setExtra("showTabAccentsOnMultipleConnections")}
            />
          </Row>
        </Group>

        {nativeMenusOffered() ? (
          <Group title="Desktop">
            <Row>
              <Switch
                label="Use native menus"
                checked={config?.useNativeMenus ?? false}
                onChange={setUseNativeMenus}
              />
            </Row>
          </Group>
        ) : null}

        <Group title="Misc Settings">
          <Row label="Default export directory">
            <div className="settings__path">
              <TextInput
                aria-label="Default export directory"
                readOnly
                value={exportDir}
                placeholder="Your home folder"
                onDoubleClick={() => void pickExportDirectory()}
              />
              <Button
                aria-label="Choose default export directory"
                onClick={() => void pickExportDirectory()}
              >
                ...
              </Button>
            </div>
          </Row>
          {/* The update check always runs on its own schedule and no usage data is ever sent: these
              two switches show that state and cannot be changed. */}
          <Row>
            <Switch label="Check for updates automatically" checked onChange={() => {}} disabled />
          </Row>
          <Row>
            <Switch
              label="Send anonymous usage data"
              checked={false}
              onChange={() => {}}
              disabled
            />
          </Row>
          <div className="settings__buttons">
            <Button onClick={resetSettings}>Reset settings to defaults</Button>
            <Button onClick={() => void openTextFile(joinPath(configDirectory, mimeFileName))}>
              Edit mime type associations
            </Button>
            <Button onClick={() => void openTextFile(joinPath(configDirectory, keymapFileName))}>
              Edit key bindings
            </Button>
          </div>
        </Group>
      </div>
    </div>
  );
}
