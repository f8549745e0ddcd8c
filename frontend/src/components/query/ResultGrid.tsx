import { useMemo, useState } from "react";
import type { QueryResultItem } from "../../api/query_messages";
import type { GridColumn } from "../../designerui/DataGrid";
import { DataGrid } from "../../designerui/DataGrid";
import { isNullCell, isNumericType } from "../../api/cells";
import { shownCell } from "../grid_cells";
import { showAlert, openContextMenu } from "../../services/ui_actions";
import { useSettingsStore } from "../../store/settings_store";
import { extraBool } from "../../store/user_config";
import { copyText } from "../../utils/clipboard";
import { cellValue as copiedValue } from "../../utils/copy_forms";
import { openHexViewer } from "../../services/documents";
import { binaryCellBytes, hexContents, openInHexViewerCaption } from "../redis/hex_view";
import { cellValue, columnHeader } from "./result_view";
import type { SortDirection } from "./client_sort";
import { sortedOrder } from "./client_sort";
import { useResultRows } from "./use_result_rows";

export const copyCellValueCaption = "Copy cell value";

function alertError(err: unknown): void {
  showAlert("Error", err instanceof Error ? err.message : String(err));
}

/**
 * One result set, read-only. The grid shows cut texts; copying takes the cell's full text. A
 * header click sorts the rows in the client (again: the other way); Shift selects a rectangle
 * and Ctrl+C copies it as tab-separated lines.
 */
export function ResultGrid({ set, setIndex }: { set: QueryResultItem; setIndex: number }) {
  const alternating = useSettingsStore((s) => extraBool(s.userConfig, "alternatingRowColors"));
  const [sortState, setSort] = useState<{
    set: QueryResultItem;
    col: number;
    dir: SortDirection;
  } | null>(null);
  // A new result starts unsorted.
  const sort = sortState?.set === set ? sortState : null;
  // Rows of a large result arrive after its first screen; it is sorted once they are all in.
  const { count: rowCount, loading } = useResultRows(set.data);
  const order = useMemo(
    () =>
      sort && !loading ? sortedOrder(rowCount, (r) => cellValue(set, r, sort.col), sort.dir) : null,
    [set, sort, rowCount, loading],
  );
  const dataRow = (row: number) => (order ? (order[row] ?? row) : row);
  const columns = useMemo<GridColumn[]>(
    () =>
      (set.columns ?? []).map((_, c) => {
        const name = columnHeader(set, c);
        const type = set.columnTypes?.[c]?.databaseName ?? "";
        const dir = sort?.col === c ? sort.dir : undefined;
        const mark = dir === "ascending" ? " \u25B2" : dir === "descending" ? " \u25BC" : "";
        return {
          header: name + mark,
          title: name,
          align: isNumericType(type) ? "right" : "left",
          ...(dir ? { sort: dir } : {}),
        };
      }),
    [set, sort],
  );
  return (
    <DataGrid
      key={setIndex}
      onHeaderClick={(col) =>
        setSort({
          set,
          col,
          dir: sort?.col === col && sort.dir === "ascending" ? "descending" : "ascending",
        })
      }
      copyValue={(row, col) => copiedValue(cellValue(set, dataRow(row), col))}
      onCopy={(text) => copyText(text).catch(alertError)}
      className="query-results__grid"
      columns={columns}
      rowCount={rowCount}
      cellText={(row, col) => shownCell(cellValue(set, dataRow(row), col))}
      cellMuted={(row, col) => isNullCell(cellValue(set, dataRow(row), col))}
      alternatingRows={alternating}
      onCellContextMenu={(shownRow, col, e) => {
        e.preventDefault();
        const row = dataRow(shownRow);
        const type = set.columnTypes?.[col]?.databaseName ?? "";
        const bytes = binaryCellBytes(cellValue(set, row, col), type);
        openContextMenu({
          ownerId: "query-results",
          itemId: `${row}:${col}`,
          x: e.clientX,
          y: e.clientY,
          entries: [
            { id: "copy", caption: copyCellValueCaption },
            ...(bytes ? [{ id: "hex", caption: openInHexViewerCaption }] : []),
          ],
          onSelect: (id) => {
            if (id === "hex" && bytes) {
              openHexViewer(hexContents(bytes));
              return;
            }
            // A NULL is copied as an empty text, as the table view does.
            copyText(copiedValue(cellValue(set, row, col))).catch((err: unknown) =>
              showAlert("Error", err instanceof Error ? err.message : String(err)),
            );
          },
        });
      }}
    />
  );
}
