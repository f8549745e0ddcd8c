import type { Extension } from "../api/messages";
import type { ExtensionMessage } from "../api/protocol";
import { newUuid } from "../api/uuid";
import type { TCommand } from "../entities/command";
import type { AnyDocument, ExtensionViewDocument, ExtensionViewNode } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { getActiveEditor } from "../services/active_editor";
import { getApi } from "../services/api_instance";
import { openHelp, openTextFile } from "../services/documents";
import { onPush } from "../services/push_router";
import { showAlert } from "../services/ui_actions";
import { useCommandStore } from "../store/command_store";
import { activeDocument, layoutActions, useLayoutStore } from "../store/layout_store";
import { log } from "../utils/log";

// The client side of extensions. The back end runs each enabled extension's script; the script
// asks the client for what it needs by posting messages ("SCExtensionMessage"), and the client
// answers with "CSExtensionMessage". Extensions are trusted code: through these requests a
// script can read and write its files, run shell commands and send any client message.

export const ExtensionMessageTypes = {
  Push: "SCExtensionMessage",
  Run: "CSRunExtensionScriptMsg",
  Send: "CSExtensionMessage",
  SetConfiguration: "CSSetExtensionConfigurationMsg",
} as const;

/** The placeholder tab list that "getTabs" answered before; real tabs are listed now. */
interface TabRecord {
  id: string;
  caption: string;
  type: string;
}

let extensions: Extension[] = [];
/** The extensions started by the last start or reload, by id. */
const started = new Map<string, Extension>();
/** Removes the palette entries that extensions registered. */
let commandRemovers: (() => void)[] = [];
/** Extension views that were open at the last look, to tell the script when one closes. */
let openViews = new Map<string, { extensionId: string; viewId: string }>();

export function loadedExtensions(): readonly Extension[] {
  return extensions;
}

function send(extensionId: string, message: Record<string, unknown>): void {
  getApi().post(ExtensionMessageTypes.Send, { extensionId, data: JSON.stringify(message) });
}

function reply(extensionId: string, request: Record<string, unknown>, data: unknown): void {
  send(extensionId, { type: "responseMessage", sourceMessageId: request.messageId ?? "", data });
}

function text(v: unknown): string {
  return typeof v === "string" ? v : v === undefined || v === null ? "" : String(v);
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** Starts every enabled extension (and, after a reload, again). */
export function startExtensionHost(): void {
  for (const remove of commandRemovers) remove();
  commandRemovers = [];
  started.clear();
  getApi()
    .getExtensionList()
    .then((list) => {
      extensions = list;
      for (const ext of list) {
        if (!ext.enabled) continue;
        started.set(ext.id, ext);
        getApi().post(ExtensionMessageTypes.Run, { extensionId: ext.id });
      }
    })
    .catch((err: unknown) => log.warn("extension list", err));
}

/** Runs a command that an extension registered: the extension receives it. */
export function runExtensionCommand(command: TCommand): void {
  const extensionId = command.commandData.extensionId ?? "";
  send(extensionId, { type: "command", commandId: command.id });
}

/** Sends a control's event to the extension that owns the view. */
export function sendViewEvent(doc: ExtensionViewDocument, event: Record<string, unknown>): void {
  send(doc.extensionId, { ...event, viewId: doc.viewId });
}

function extensionViews(): ExtensionViewDocument[] {
  return useLayoutStore
    .getState()
    .documents.filter((d): d is ExtensionViewDocument => d.type === DocumentType.ExtensionView);
}

function tabRecords(): TabRecord[] {
  return useLayoutStore
    .getState()
    .documents.map((d: AnyDocument) => ({ id: d.id, caption: d.caption, type: d.type }));
}

function registerExtensionCommand(extensionId: string, data: Record<string, unknown>): void {
  const id = text(data.id);
  const commandData: Record<string, string> = { extensionId };
  const extra = data.data;
  if (extra && typeof extra === "object")
    for (const [k, v] of Object.entries(extra as Record<string, unknown>)) commandData[k] = text(v);
  commandData.extensionId = extensionId;
  const command: TCommand = {
    id,
    name: text(data.commandName),
    commandType: "ExtensionCommand",
    commandData,
  };
  useCommandStore.setState((s) => ({ ...s, palette: [...s.palette, command] }));
  commandRemovers.push(() =>
    useCommandStore.setState((s) => ({ ...s, palette: s.palette.filter((c) => c !== command) })),
  );
}

async function handle(msg: ExtensionMessage): Promise<void> {
  const id = msg.extensionId ?? "";
  const data = msg.data ?? {};
  const api = getApi();
  switch (msg.type) {
    case "setStyleOption": {
      const root = document.getElementById("root") ?? document.documentElement;
      root.style.setProperty("--mode-" + text(data.mode) + "-" + text(data.name), text(data.value));
      return;
    }
    case "readFile":
      try {
        const contents = await api.openStaticFile("res://" + id + "/" + text(data.path));
        reply(id, data, { contents });
      } catch (err) {
        showAlert("Error", errorText(err));
      }
      return;
    case "writeFile":
      try {
        await api.saveStaticFile("res://" + id + "/" + text(data.path), text(data.contents));
      } catch (err) {
        showAlert("Error", errorText(err));
      }
      return;
    case "setActiveEditorContents":
      getActiveEditor()?.setText(text(data.value));
      return;
    case "getActiveEditorContents":
      reply(id, data, { value: getActiveEditor()?.getText() ?? "" });
      return;
    case "getActiveTextDocument":
      reply(id, data, { value: activeDocument() ?? null });
      return;
    case "shellExecute":
      try {
        const out = await api.request("CSShellExecuteMsg", { command: text(data.command) });
        reply(id, data, { stdout: out.stdout ?? "", stderr: out.stderr ?? "" });
      } catch (err) {
        reply(id, data, { stdout: errorText(err), stderr: "" });
      }
      return;
    case "sendCustomMessage":
      try {
        const parsed = JSON.parse(text(data.contents)) as Record<string, unknown>;
        const answer = await api.sendRaw(JSON.stringify({ ...parsed, messageId: newUuid() }));
        if (!answer.success) throw new Error(answer.errorMessage ?? "The request failed");
        reply(id, data, {});
      } catch (err) {
        showAlert("Error", errorText(err));
      }
      return;
    case "setConfiguration": {
      const configuration: Record<string, string> = {};
      const given = data.configuration;
      if (given && typeof given === "object")
        for (const [k, v] of Object.entries(given as Record<string, unknown>))
          configuration[k] = text(v);
      const ext = started.get(id) ?? extensions.find((e) => e.id === id);
      if (ext) ext.configuration = configuration;
      api.post(ExtensionMessageTypes.SetConfiguration, { extensionId: id, configuration });
      return;
    }
    case "getConfiguration": {
      const ext = started.get(id) ?? extensions.find((e) => e.id === id);
      reply(id, data, { configuration: ext?.configuration ?? {} });
      return;
    }
    case "getExtensions":
      reply(id, data, { extensions });
      return;
    case "getTabs":
      reply(id, data, { tabs: tabRecords() });
      return;
    case "createDocumentView": {
      const doc: ExtensionViewDocument = {
        id: newUuid(),
        type: DocumentType.ExtensionView,
        caption: text(data.caption),
        persisted: false,
        state: "normal",
        extensionId: id,
        viewId: text(data.id),
        viewContents: null,
      };
      layoutActions.addDocument(doc);
      return;
    }
    case "setViewContents": {
      const viewId = text(data.viewId);
      const doc = extensionViews().find((d) => d.viewId === viewId && d.extensionId === id);
      if (!doc) {
        console.warn("extension view not found", viewId);
        return;
      }
      layoutActions.updateDocument(doc.id, {
        viewContents: (data.viewContents ?? null) as ExtensionViewNode | null,
      });
      return;
    }
    case "registerCommand":
      registerExtensionCommand(id, data);
      return;
    case "openCompiledMarkdown":
      void openHelp(text(data.path));
      return;
    case "openStaticFile":
      void openTextFile(text(data.path));
      return;
    default:
      console.log("extension message", msg);
  }
}

/** Tells each extension about its views that were closed. */
function noticeClosedViews(): void {
  const now = new Map<string, { extensionId: string; viewId: string }>();
  for (const d of extensionViews()) now.set(d.id, { extensionId: d.extensionId, viewId: d.viewId });
  for (const [docId, view] of openViews)
    if (!now.has(docId)) send(view.extensionId, { type: "viewClosed", viewId: view.viewId });
  openViews = now;
}

/** Installs the handling of the scripts' messages; returns the uninstaller. */
export function installExtensionHost(): () => void {
  const removePush = onPush(ExtensionMessageTypes.Push, (msg) => {
    handle(msg).catch((err: unknown) => log.error("extension message", err));
  });
  const unsubscribe = useLayoutStore.subscribe((s, prev) => {
    if (s.documents !== prev.documents) noticeClosedViews();
  });
  return () => {
    removePush();
    unsubscribe();
    for (const remove of commandRemovers) remove();
    commandRemovers = [];
  };
}
