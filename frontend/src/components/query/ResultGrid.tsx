import { useMemo } from "react";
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
import { cellValue, columnHeader } from "./result_view";

export const copyCellValueCaption = "Copy cell value";

/** One result set, read-only. The grid shows cut texts; copying takes the cell's full text. */
export function ResultGrid({ set, setIndex }: { set: QueryResultItem; setIndex: number }) {
  const alternating = useSettingsStore((s) => extraBool(s.userConfig, "alternatingRowColors"));
  const columns = useMemo<GridColumn[]>(
    () =>
      (set.columns ?? []).map((_, c) => {
        const header = columnHeader(set, c);
        const type = set.columnTypes?.[c]?.databaseName ?? "";
        return { header, title: header, align: isNumericType(type) ? "right" : "left" };
      }),
    [set],
  );
  return (
    <DataGrid
      key={setIndex}
      className="query-results__grid"
      columns={columns}
      rowCount={set.data?.length ?? 0}
      cellText={(row, col) => shownCell(cellValue(set, row, col))}
      cellMuted={(row, col) => isNullCell(cellValue(set, row, col))}
      alternatingRows={alternating}
      onCellContextMenu={(row, col, e) => {
        e.preventDefault();
        openContextMenu({
          ownerId: "query-results",
          itemId: `${row}:${col}`,
          x: e.clientX,
          y: e.clientY,
          entries: [{ id: "copy", caption: copyCellValueCaption }],
          onSelect: () => {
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
