import { nullMarker } from "../api/cells";
import type { CommandTargets, TargetedCommandId, TextEditorTarget } from "../entities/command";
import { DocumentType } from "../entities/document_types";
import type { ContextMenuEntry, TargetedMenuEntry } from "../entities/menu";
import { menuSeparator } from "../entities/menu";
import type { TableDataDocument } from "../entities/table_data";
import { layoutActions, findDocument, useLayoutStore } from "../store/layout_store";
import { allPanes } from "../store/pane_tree";
import * as edits from "../store/table_edits";
import { pasteText } from "../utils/clipboard";
import type { RowCopyForm } from "../utils/copy_forms";
import { columnAsJson, columnAsLines, columnNames, copyRow } from "../utils/copy_forms";
import { copyText } from "./clipboard";
import { registerCommand, registerTargetedCommand } from "./commands";
import { closeAllInPane, closeDocument, openHexViewer } from "./documents";
import { queryEditorOf } from "./query_editor";
import { commitTableEdit, markRowForDeletion, showTableChangesSql, sortTable } from "./table_data";
import { resetSidebarWidth, showAlert } from "./ui_actions";

// The context menus of the panes, tabs, editors and grids as data: every entry names a command
// registered here and carries the item it acts on (the resource tree's menus are built by
// connection_actions). A view opens a menu with the entries of one of these functions.

/** One entry running `command` on `target`. */
export function entry<K extends TargetedCommandId>(
  caption: string,
  command: K,
  target: CommandTargets[K],
  enabled?: boolean,
): TargetedMenuEntry<K> {
  // The mapped entry type resolves to this record for a single command id.
  const made: TargetedMenuEntry<K> = { caption, command, target, enabled };
  return made;
}

export const resetSidebarWidthCommand = "reset-sidebar-width";

export function paneMenu(paneId: string): ContextMenuEntry[] {
  return [
    entry("Split vertical", "pane.split-vertical", { paneId }),
    entry("Split horizontal", "pane.split-horizontal", { paneId }),
    entry("Close Pane", "pane.close", { paneId }),
  ];
}

export const splitRatios: [caption: string, ratio: number][] = [
  ["30/70", 0.3],
  ["40/60", 0.4],
  ["50/50", 0.5],
  ["60/40", 0.6],
  ["70/30", 0.7],
];

/** The menu of the resizer between the two halves of a split. */
export function splitMenu(groupId: string): ContextMenuEntry[] {
  return [
    ...splitRatios.map(([caption, ratio]) => entry(caption, "split.set-ratio", { groupId, ratio })),
    menuSeparator,
    entry("Merge neighbour panes", "split.merge", { groupId }),
  ];
}

export function sidebarResizerMenu(): ContextMenuEntry[] {
  return [{ caption: "Reset position", command: resetSidebarWidthCommand }];
}

export function tabMenu(paneId: string, documentId: string): ContextMenuEntry[] {
  return [
    entry("Close", "tab.close", { documentId }),
    entry("Close All", "tab.close-all-in-pane", { paneId }),
  ];
}

/** The list of a pane's tabs, for a tab bar too narrow to show them all. */
export function tabListMenu(
  paneId: string,
  documents: readonly { id: string; caption: string }[],
): ContextMenuEntry[] {
  return documents.map((d) => entry(d.caption, "tab.activate", { paneId, documentId: d.id }));
}

export function textEditorMenu(editor: TextEditorTarget): ContextMenuEntry[] {
  return [
    entry("Cut", "editor.cut", { editor }),
    entry("Copy", "editor.copy", { editor }),
    entry("Paste", "editor.paste", { editor }),
  ];
}

export function queryEditorMenu(documentId: string, editor: TextEditorTarget): ContextMenuEntry[] {
  return [
    ...textEditorMenu(editor),
    entry("Execute selected", "query.run-selection", { documentId }),
  ];
}

/** A column header of a table page; sorting reads the page again, not offered with changes. */
export function tableHeaderMenu(
  documentId: string,
  column: number,
  sortable: boolean,
): ContextMenuEntry[] {
  const copy = (caption: string, form: CommandTargets["table.copy-column"]["form"]) =>
    entry(caption, "table.copy-column", { documentId, column, form });
  return [
    entry("Sort ascending", "table.sort", { documentId, column, order: "ascending" }, sortable),
    entry("Sort descending", "table.sort", { documentId, column, order: "descending" }, sortable),
    copy("Copy column names", "names"),
    copy("Copy column as lines of text", "lines"),
    copy("Copy column as JSON", "json"),
  ];
}

export const rowCopyForms: [RowCopyForm, string][] = [
  ["lines", "Copy row as lines of text"],
  ["jsonArray", "Copy row as JSON Array"],
  ["jsonObject", "Copy row as JSON Object"],
  ["csv", "Copy row as CSV"],
  ["tsv", "Copy row as TSV"],
  ["xml", "Copy row as XML"],
];

export const openInHexViewerCaption = "Open in hex viewer";
export const copyCellValueCaption = "Copy cell value";

/** The hex viewer's entry for a cell holding bytes, as the texts the viewer keeps. */
function hexEntries(hexContents: string[] | null): ContextMenuEntry[] {
  return hexContents ? [entry(openInHexViewerCaption, "open-hex-viewer", { hexContents })] : [];
}

/** A cell of a table page: `value` is the text it copies, `hexContents` its bytes if any. */
export function tableCellMenu(
  cell: { documentId: string; row: number; column: number },
  value: string,
  canChangeRows: boolean,
  hexContents: string[] | null,
): ContextMenuEntry[] {
  const { documentId, row } = cell;
  return [
    entry("Set NULL", "table.set-null", cell, canChangeRows),
    entry(copyCellValueCaption, "copy-value", { text: value }),
    {
      caption: "Copy row",
      children: rowCopyForms.map(([form, caption]) =>
        entry(caption, "table.copy-row", { documentId, row, form }),
      ),
    },
    entry("Delete Row", "table.delete-row", { documentId, row }, canChangeRows),
    ...hexEntries(hexContents),
  ];
}

export const showSqlCaption = "Show SQL code";

/** The menu beside a table's apply button. */
export function tableApplyMenu(documentId: string): ContextMenuEntry[] {
  return [entry(showSqlCaption, "table.show-changes-sql", { documentId })];
}

/** A cell of a query result. */
export function resultCellMenu(value: string, hexContents: string[] | null): ContextMenuEntry[] {
  return [entry(copyCellValueCaption, "copy-value", { text: value }), ...hexEntries(hexContents)];
}

// ---- the commands ----

function alertError(err: unknown): void {
  showAlert("Error", err instanceof Error ? err.message : String(err));
}

function tableDocument(id: string): TableDataDocument | null {
  const doc = findDocument(id);
  return doc?.type === DocumentType.TableData ? doc : null;
}

function columnCells(doc: TableDataDocument, column: number): string[] {
  const rows = doc.newRecordRows.length + doc.data.length;
  return Array.from({ length: rows }, (_, r) => edits.gridRowCells(doc, r)[column] ?? "");
}

function copyColumn({ documentId, column, form }: CommandTargets["table.copy-column"]): void {
  const doc = tableDocument(documentId);
  if (!doc) return;
  const text =
    form === "names"
      ? columnNames(doc.headers)
      : form === "lines"
        ? columnAsLines(columnCells(doc, column))
        : columnAsJson(columnCells(doc, column));
  void copyText(text);
}

function cut({ editor }: { editor: TextEditorTarget }): void {
  void copyText(editor.getSelectedText()).then((copied) => {
    if (copied) editor.replaceSelection("");
  });
}

function paste({ editor }: { editor: TextEditorTarget }): void {
  pasteText()
    .then((text) => editor.replaceSelection(text))
    .catch(alertError);
}

/** Registers the commands of these menus; the returned function removes them again. */
export function registerContextMenuCommands(): () => void {
  const removers = [
    registerCommand({
      id: resetSidebarWidthCommand,
      name: "Reset sidebar width",
      action: resetSidebarWidth,
      showInPalette: false,
    }),
    registerTargetedCommand({
      id: "pane.split-vertical",
      name: "Split pane vertically",
      run: ({ paneId }) => layoutActions.splitPane(paneId, "Vertical"),
    }),
    registerTargetedCommand({
      id: "pane.split-horizontal",
      name: "Split pane horizontally",
      run: ({ paneId }) => layoutActions.splitPane(paneId, "Horizontal"),
    }),
    registerTargetedCommand({
      id: "pane.close",
      name: "Close pane",
      run: ({ paneId }) => layoutActions.closePane(paneId),
    }),
    registerTargetedCommand({
      id: "split.set-ratio",
      name: "Set split ratio",
      run: ({ groupId, ratio }) => layoutActions.setGroupSize(groupId, ratio),
    }),
    registerTargetedCommand({
      id: "split.merge",
      name: "Merge neighbour panes",
      run: ({ groupId }) => layoutActions.mergeGroup(groupId),
    }),
    registerTargetedCommand({
      id: "tab.activate",
      name: "Activate tab",
      run: ({ paneId, documentId }) => layoutActions.activateTab(paneId, documentId),
    }),
    registerTargetedCommand({
      id: "tab.close",
      name: "Close tab",
      run: ({ documentId }) => closeDocument(documentId),
    }),
    registerTargetedCommand({
      id: "tab.close-all-in-pane",
      name: "Close all tabs of the pane",
      run: ({ paneId }) => {
        const pane = allPanes(useLayoutStore.getState().layout.root).find((p) => p.id === paneId);
        if (pane) closeAllInPane([...pane.documentIds]);
      },
    }),
    registerTargetedCommand({ id: "editor.cut", name: "Cut", run: cut }),
    registerTargetedCommand({
      id: "editor.copy",
      name: "Copy",
      run: ({ editor }) => void copyText(editor.getSelectedText()),
    }),
    registerTargetedCommand({ id: "editor.paste", name: "Paste", run: paste }),
    registerTargetedCommand({
      id: "query.run-selection",
      name: "Execute selected",
      run: ({ documentId }) => queryEditorOf(documentId)?.runSelection(),
    }),
    registerTargetedCommand({
      id: "table.sort",
      name: "Sort table",
      run: ({ documentId, column, order }) => {
        const columnName = tableDocument(documentId)?.headers[column];
        if (columnName !== undefined) {
          sortTable(documentId, { hasSortInfo: true, columnName, sortOrder: order });
        }
      },
    }),
    registerTargetedCommand({ id: "table.copy-column", name: "Copy column", run: copyColumn }),
    registerTargetedCommand({
      id: "table.set-null",
      name: "Set NULL",
      run: ({ documentId, row, column }) => commitTableEdit(documentId, row, column, nullMarker),
    }),
    registerTargetedCommand({
      id: "table.copy-row",
      name: "Copy row",
      run: ({ documentId, row, form }) => {
        const doc = tableDocument(documentId);
        if (doc) void copyText(copyRow(form, doc.headers, edits.gridRowCells(doc, row)));
      },
    }),
    registerTargetedCommand({
      id: "table.delete-row",
      name: "Delete row",
      run: ({ documentId, row }) => markRowForDeletion(documentId, row),
    }),
    registerTargetedCommand({
      id: "table.show-changes-sql",
      name: "Show SQL code",
      run: ({ documentId }) => void showTableChangesSql(documentId),
    }),
    registerTargetedCommand({
      id: "copy-value",
      name: "Copy value",
      run: ({ text }) => void copyText(text),
    }),
    registerTargetedCommand({
      id: "open-hex-viewer",
      name: openInHexViewerCaption,
      run: ({ hexContents }) => openHexViewer(hexContents),
    }),
  ];
  return () => {
    for (const remove of removers.reverse()) remove();
  };
}
