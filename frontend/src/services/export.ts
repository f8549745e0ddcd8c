import type { ExportProgressMessage, ExportResult, ExportResultMessage } from "../api/protocol";
import type { ExportDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { findDocument, layoutActions, useLayoutStore } from "../store/layout_store";
import { joinPath } from "../utils/path";
import { getApi } from "./api_instance";
import { EarlyPushes } from "./early_pushes";
import { onPush } from "./push_router";
import { showAlert } from "./ui_actions";

// Exporting a table to a CSV file from an export document. The start is answered with the
// export's query id; progress and the result come later as pushes naming that id.

export const selectFileText = "Please select output file";
export const exportFailedPrefix = "Export failed: ";
export const exportNotStartedPrefix = "The export could not be started: ";
export const replaceFileQuestion = (path: string) =>
  `The file "${path}" already exists. Replace it?`;

const early = new EarlyPushes<ExportResultMessage>("export results");

function two(n: number): string {
  return String(n).padStart(2, "0");
}

/** Local date and time as year-month-day hours:minutes:seconds. */
export function dateTimeText(ms: number): string {
  const d = new Date(ms);
  return (
    `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ` +
    `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
  );
}

/** The file name a new export starts with: table, date and time; no path separators. */
export function exportFileName(tableName: string, now: Date): string {
  const safe = tableName.replace(/[/\\:]/g, "_");
  const date = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  return `${safe}_${date}_${time}.csv`;
}

/** The start path: the export directory (the home folder when none is set) and the file name. */
export function defaultExportPath(
  exportDirectory: string,
  homeDirectory: string,
  tableName: string,
  now: Date,
): string {
  return joinPath(exportDirectory || homeDirectory, exportFileName(tableName, now));
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** True when a file (or anything else) is at the path already. */
async function pathExists(path: string): Promise<boolean> {
  try {
    const info = await getApi().getStaticFileInfo(path);
    return !!info && !!info.name;
  } catch {
    return false;
  }
}

function exportDoc(docId: string): ExportDocument | undefined {
  const doc = findDocument(docId);
  return doc?.type === DocumentType.Export ? doc : undefined;
}

/** Starts the export of the document's table into `filePath`. */
export async function startExport(
  docId: string,
  filePath: string,
  fileFormat = "csv",
): Promise<void> {
  const doc = exportDoc(docId);
  if (!doc || doc.state === "loading") return;
  const path = filePath.trim();
  if (!path) {
    showAlert("Error", selectFileText);
    return;
  }
  if ((await pathExists(path)) && !window.confirm(replaceFileQuestion(path))) return;
  layoutActions.updateDocument(docId, {
    state: "loading",
    filePath: path,
    queryId: "",
    exportResult: null,
    rowsWritten: 0,
    cancelling: false,
    errorMessage: "",
  });
  try {
    const reply = await early.request(() =>
      getApi().request("CSExportTableDataMsg", {
        sessionId: doc.sessionId,
        tableName: doc.tableName,
        filePath: path,
        fileFormat,
        showInFileExplorerAfterExport: false,
      }),
    );
    if (!reply.queryId) throw new Error("no export was started");
    layoutActions.updateDocument(docId, { queryId: reply.queryId });
    const msg = early.take(reply.queryId);
    if (msg) deliverResult(msg);
  } catch (err) {
    // A refused start returns to the form.
    layoutActions.updateDocument(docId, { state: "normal" });
    showAlert("Error", exportNotStartedPrefix + errorText(err));
  } finally {
    early.dropStray();
  }
}

/** Asks the back end to stop the running export; its result reports how it ended. */
export async function cancelExport(docId: string): Promise<void> {
  const doc = exportDoc(docId);
  if (!doc || doc.state !== "loading" || !doc.queryId) return;
  layoutActions.updateDocument(docId, { cancelling: true });
  try {
    const reply = await getApi().call("CSCancelQueryMsg", {
      sessionId: doc.sessionId,
      queryId: doc.queryId,
    });
    if (!reply.success) throw new Error(reply.errorMessage ?? "");
  } catch (err) {
    layoutActions.updateDocument(docId, { cancelling: false });
    showAlert("Error", "The export could not be cancelled: " + errorText(err));
  }
}

function docForQuery(queryId: string): ExportDocument | undefined {
  if (!queryId) return undefined;
  return useLayoutStore
    .getState()
    .documents.find(
      (d): d is ExportDocument => d.type === DocumentType.Export && d.queryId === queryId,
    );
}

/** The result as the document keeps it: a failure also when the envelope says so. */
function resultOf(msg: ExportResultMessage): ExportResult {
  const r = msg.exportResult;
  if (msg.success || !r.success) return r;
  return { ...r, success: false, message: r.message || msg.errorMessage || "" };
}

function deliverResult(msg: ExportResultMessage): boolean {
  const doc = docForQuery(msg.exportResult?.queryId ?? "");
  if (!doc) return false;
  layoutActions.updateDocument(doc.id, {
    state: "normal",
    exportResult: resultOf(msg),
    cancelling: false,
  });
  return true;
}

export function onExportResult(msg: ExportResultMessage): void {
  if (!msg.exportResult) return;
  if (deliverResult(msg)) return;
  early.hold(msg.exportResult.queryId, msg);
}

export function onExportProgress(msg: ExportProgressMessage): void {
  const doc = docForQuery(msg.queryId);
  if (doc && doc.state === "loading") {
    layoutActions.updateDocument(doc.id, { rowsWritten: Number(msg.rowsWritten) || 0 });
  }
}

/** Whether an export result tells of a failure, and its text. */
export function exportFailure(result: ExportResult): string | null {
  if (result.success) return null;
  return exportFailedPrefix + (result.message || "unknown error");
}

export function registerExportPushes(): () => void {
  const removers = [
    onPush("SCExportResultMsg", onExportResult),
    onPush("SCExportProgressMsg", onExportProgress),
  ];
  return () => {
    for (const remove of removers) remove();
  };
}
