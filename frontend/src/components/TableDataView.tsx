import type React from "react";
import { useMemo, useState } from "react";
import type { GridColumn } from "../designerui";
import {
  Button,
  ChevronDownIcon,
  ChevronLeftIcon,
  ChevronRightIcon,
  ChevronsLeftIcon,
  ChevronsRightIcon,
  DataGrid,
  ExportIcon,
  IconButton,
  KeyIcon,
  PlusIcon,
  RefreshIcon,
  SearchIcon,
  Select,
  TextInput,
  Toolbar,
  ToolbarSpacer,
} from "../designerui";
import { binaryMarker, isNullCell, isNumericType } from "../api/cells";
import { cutCell, nullText } from "./grid_cells";
import type { TableDataDocument } from "../entities/table_data";
import { tablePageSizes } from "../entities/table_data";
import { browserMeasures, fittedColumnWidths } from "./column_widths";
import { copyText } from "../services/clipboard";
import { tableApplyMenu, tableCellMenu, tableHeaderMenu } from "../services/context_menus";
import { openExport } from "../services/documents";
import {
  addTableRecord,
  applyTableChanges,
  changePageSize,
  commitTableEdit,
  filterTable,
  discardTableChanges,
  goToPage,
  sortTable,
} from "../services/table_data";
import { openContextMenu } from "../services/ui_actions";
import { useConnectionStore } from "../store/connection_store";
import { useSettingsStore } from "../store/settings_store";
import { extraBool } from "../store/user_config";
import * as edits from "../store/table_edits";
import { cellValue } from "../utils/copy_forms";
import type { DocumentViewProps } from "../entities/document";
import { binaryCellBytes, hexContents } from "./redis/hex_view";

// The table data view: one page of a table in an editable grid, with the toolbars that page
// through it and save, preview or discard the pending changes.

export const tableTexts = {
  export: "Export...",
  addRecord: "Add Record",
  apply: "Apply changes",
  discard: "Discard Changes",
  loading: "Loading...",
  saving: "Saving changes...",
  connectionClosed: "Connection closed",
  noPrimaryKey: "Rows cannot be edited or deleted: the table has no primary key",
  filter: "Filter rows",
  filterPlaceholder: "WHERE condition, e.g. population > 1000000",
  clearFilter: "Clear filter",
  pageSize: "Rows per page",
  noMatches: "No rows match the filter",
} as const;

const rowClasses: Record<edits.RowKind, string> = {
  new: "table-row--new",
  edited: "table-row--edited",
  deleted: "table-row--deleted",
};

function displayText(text: string): string {
  // Binary cells carry a marker character that has no glyph; the byte list after it is shown.
  return text.startsWith(binaryMarker) ? text.slice(1) : text;
}

export function TableDataView({ doc }: DocumentViewProps<TableDataDocument>) {
  const connected = useConnectionStore((s) =>
    s.sessions.some((x) => x.sessionId === doc.sessionId),
  );
  const alternating = useSettingsStore((s) => extraBool(s.userConfig, "alternatingRowColors"));
  const pending = edits.hasPendingChanges(doc);
  const canChangeRows = doc.updatable && doc.primaryKeys.length > 0;
  const rowCount = doc.newRecordRows.length + doc.data.length;
  const appliedFilter = doc.filter ?? "";
  const [filterDraft, setFilterDraft] = useState({ applied: appliedFilter, text: appliedFilter });
  // A filter applied elsewhere (a restored document) shows in the box.
  if (filterDraft.applied !== appliedFilter) {
    setFilterDraft({ applied: appliedFilter, text: appliedFilter });
  }

  // Columns are sized to their header and the values of the first page read with them; later
  // pages keep those widths, so the grid does not jump while paging.
  const columnsKey = JSON.stringify([doc.headers, doc.columnTypes, doc.primaryKeys]);
  const [fitted, setFitted] = useState<{ key: string; widths: number[] }>({
    key: "",
    widths: [],
  });
  if (doc.state === "normal" && doc.headers.length > 0 && fitted.key !== columnsKey) {
    const heads = doc.headers.map((name, i) => ({
      name,
      typeName: doc.columnTypes[i]?.databaseName ?? "",
      isKey: doc.primaryKeys.includes(name),
    }));
    setFitted({
      key: columnsKey,
      widths: fittedColumnWidths(heads, doc.data, browserMeasures()),
    });
  }
  const widths = fitted.key === columnsKey ? fitted.widths : null;

  const columns = useMemo<GridColumn[]>(
    () =>
      doc.headers.map((name, i) => {
        const type = doc.columnTypes[i]?.databaseName ?? "";
        const sorted = doc.sortInfo.hasSortInfo && doc.sortInfo.columnName === name;
        const order = sorted ? doc.sortInfo.sortOrder : "";
        return {
          title: type ? `${name} ${type}` : name,
          width: widths?.[i],
          align: isNumericType(type) ? "right" : "left",
          sort: order === "ascending" || order === "descending" ? order : undefined,
          header: (
            <span className="table-header">
              {doc.primaryKeys.includes(name) ? (
                <span className="table-header__key">
                  <KeyIcon size={12} title="Primary key" />
                </span>
              ) : null}
              <span className="table-header__name">{name}</span>
              {type ? <small className="table-header__type">{type}</small> : null}
              {order === "ascending" ? <span className="table-header__sort">▲</span> : null}
              {order === "descending" ? <span className="table-header__sort">▼</span> : null}
            </span>
          ),
        };
      }),
    [doc.headers, doc.columnTypes, doc.primaryKeys, doc.sortInfo, widths],
  );

  const rawCell = (row: number, col: number) => edits.gridRowCells(doc, row)[col] ?? "";
  const cellText = (row: number, col: number) => {
    const cell = rawCell(row, col);
    if (isNullCell(cell)) return nullText;
    // New and edited rows show their whole values, even when marked for deletion.
    const whole = edits.rowKind(doc, row) === "new" || edits.isEditedRow(doc, row);
    return displayText(whole ? cell : cutCell(cell));
  };

  // Without a primary key an edited row cannot be addressed: only new rows take edits.
  const editText = doc.updatable
    ? (row: number, col: number) => {
        const kind = edits.rowKind(doc, row);
        if (kind === "deleted" || (kind !== "new" && !canChangeRows)) return null;
        const cell = rawCell(row, col);
        return isNullCell(cell) ? "" : cell;
      }
    : undefined;

  const onHeaderContextMenu = (col: number, e: React.MouseEvent) => {
    openContextMenu({
      ownerId: doc.id,
      itemId: "header",
      x: e.clientX,
      y: e.clientY,
      entries: tableHeaderMenu(doc.id, col, !pending),
    });
  };

  const onCellContextMenu = (row: number, col: number, e: React.MouseEvent) => {
    const cell = edits.gridRowCells(doc, row)[col] ?? "";
    const bytes = binaryCellBytes(cell);
    openContextMenu({
      ownerId: doc.id,
      itemId: "cell",
      x: e.clientX,
      y: e.clientY,
      entries: tableCellMenu(
        { documentId: doc.id, row, column: col },
        cellValue(cell),
        canChangeRows,
        bytes ? hexContents(bytes) : null,
      ),
    });
  };

  const onHeaderClick = (col: number) => {
    // Sorting reads the page again, which is not offered while changes are pending.
    if (pending || doc.state !== "normal") return;
    sortTable(doc.id, edits.nextSort(doc.sortInfo, doc.headers[col] ?? ""));
  };

  const openApplyMenu = (e: React.MouseEvent<HTMLButtonElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    openContextMenu({
      ownerId: doc.id,
      itemId: "apply",
      x: r.left,
      y: r.bottom + 2,
      entries: tableApplyMenu(doc.id),
    });
  };

  const busy = doc.state === "loading" || doc.state === "saving";
  // Another filter or page size reads other rows: not while changes of these rows are pending.
  const canChangePage = !pending && !busy && connected;
  const applyFilter = (text: string) => {
    if (!canChangePage) return;
    setFilterDraft({ applied: appliedFilter, text });
    filterTable(doc.id, text);
  };
  const pages = edits.pageButtons(doc);
  const pageButton = (
    label: string,
    target: edits.PageButton,
    icon: React.ReactNode,
    enabled = target.enabled,
  ) => (
    <IconButton
      label={label}
      disabled={!enabled || busy}
      onClick={() => goToPage(doc.id, target.offset)}
    >
      {icon}
    </IconButton>
  );

  return (
    <div className="table-view">
      <Toolbar label="Table">
        <Button
          variant="ghost"
          icon={<ExportIcon size={14} />}
          onClick={() => openExport(doc.sessionId, doc.tableName)}
        >
          {tableTexts.export}
        </Button>
        {doc.updatable ? (
          <Button
            variant="ghost"
            icon={<PlusIcon size={14} />}
            disabled={busy || doc.headers.length === 0}
            onClick={() => addTableRecord(doc.id)}
          >
            {tableTexts.addRecord}
          </Button>
        ) : null}
        <ToolbarSpacer />
        {pending ? (
          <>
            <span className="split-button">
              <Button
                variant="primary"
                disabled={busy || !connected}
                onClick={() => void applyTableChanges(doc.id)}
              >
                {tableTexts.apply}
              </Button>
              <Button
                variant="primary"
                className="split-button__more"
                aria-label="More apply options"
                aria-haspopup="menu"
                disabled={busy || !connected}
                onClick={openApplyMenu}
              >
                <ChevronDownIcon size={12} />
              </Button>
            </span>
            <Button disabled={busy} onClick={() => discardTableChanges(doc.id)}>
              {tableTexts.discard}
            </Button>
          </>
        ) : null}
      </Toolbar>
      <form
        className="table-view__filter"
        role="search"
        onSubmit={(e) => {
          e.preventDefault();
          applyFilter(filterDraft.text);
        }}
      >
        <span className="table-view__filter-where" aria-hidden>
          <SearchIcon size={14} />
          WHERE
        </span>
        <TextInput
          aria-label={tableTexts.filter}
          placeholder={tableTexts.filterPlaceholder}
          spellCheck={false}
          value={filterDraft.text}
          disabled={pending}
          title={pending ? "Apply or discard the changes first" : undefined}
          onChange={(e) => setFilterDraft({ applied: appliedFilter, text: e.target.value })}
          onKeyDown={(e) => {
            if (e.key === "Escape" && filterDraft.text !== appliedFilter) {
              e.preventDefault();
              setFilterDraft({ applied: appliedFilter, text: appliedFilter });
            }
          }}
        />
        <Button type="submit" disabled={!canChangePage}>
          Apply
        </Button>
        {appliedFilter || filterDraft.text ? (
          <Button variant="ghost" disabled={!canChangePage} onClick={() => applyFilter("")}>
            {tableTexts.clearFilter}
          </Button>
        ) : null}
      </form>
      {doc.filterError ? (
        <div className="table-view__filter-error" role="alert" data-filter-error>
          {doc.filterError}
        </div>
      ) : null}
      <div className="table-view__grid">
        {doc.headers.length > 0 ? (
          <DataGrid
            label={doc.tableName}
            columns={columns}
            rowCount={rowCount}
            cellText={cellText}
            cellMuted={(row, col) => isNullCell(rawCell(row, col))}
            rowClassName={(row) => {
              const kind = edits.rowKind(doc, row);
              return kind ? rowClasses[kind] : undefined;
            }}
            onHeaderClick={onHeaderClick}
            onHeaderContextMenu={onHeaderContextMenu}
            onCellContextMenu={onCellContextMenu}
            editText={editText}
            onCommitEdit={(row, col, text) => commitTableEdit(doc.id, row, col, text)}
            alternatingRows={alternating}
            copyValue={(row, col) => cellValue(rawCell(row, col))}
            onCopy={(text) => void copyText(text)}
          />
        ) : null}
        {doc.state === "normal" && appliedFilter && !doc.filterError && rowCount === 0 ? (
          <div className="table-view__empty">{tableTexts.noMatches}</div>
        ) : null}
        {busy ? (
          <div className="table-view__overlay" role="status">
            {doc.state === "saving" ? tableTexts.saving : tableTexts.loading}
          </div>
        ) : null}
        {!connected ? (
          <div className="table-view__overlay table-view__overlay--closed" role="alert">
            {tableTexts.connectionClosed}
          </div>
        ) : null}
      </div>
      <div className="table-view__footer" role="toolbar" aria-label="Pages">
        <span className="table-view__rows">{edits.rowsText(doc)}</span>
        {doc.updatable && doc.headers.length > 0 && doc.primaryKeys.length === 0 ? (
          <span className="table-view__note" role="note">
            {tableTexts.noPrimaryKey}
          </span>
        ) : null}
        {!pending ? (
          <span className="table-view__pager">
            {pageButton("First page", pages.first, <ChevronsLeftIcon size={14} />)}
            {pageButton("Previous page", pages.previous, <ChevronLeftIcon size={14} />)}
            {pageButton("Refresh", pages.refresh, <RefreshIcon size={14} />, true)}
            {pageButton("Next page", pages.next, <ChevronRightIcon size={14} />)}
            {pageButton("Last page", pages.last, <ChevronsRightIcon size={14} />)}
          </span>
        ) : null}
        <label className="table-view__page-size">
          <span>{tableTexts.pageSize}</span>
          <Select
            ariaLabel={tableTexts.pageSize}
            value={String(doc.limit)}
            disabled={!canChangePage}
            options={tablePageSizes.map((n) => ({ value: String(n), label: String(n) }))}
            onChange={(v) => changePageSize(doc.id, Number(v))}
          />
        </label>
      </div>
    </div>
  );
}
