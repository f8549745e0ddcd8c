import { Button, IconButton, TextInput } from "../designerui";
import type { DocumentViewProps, TableSchemaDocument } from "../entities/document";
import {
  loadingSchemaText,
  previewSchemaSql,
  removeColumn,
  renameColumn,
} from "../services/table_schema";
import { layoutActions } from "../store/layout_store";

// The table schema view: the table's columns with editable names, removable rows, and the SQL
// that the edits amount to. Applying the change is not offered: the preview is the product.

function TrashIcon() {
  return (
    <svg
      width={14}
      height={14}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.3}
      aria-hidden
    >
      <path d="M2.5 4h11M6 4V2.5h4V4M4 4l.7 9.5h6.6L12 4M6.5 6.5v5M9.5 6.5v5" />
    </svg>
  );
}

export function TableSchemaView({ doc }: DocumentViewProps<TableSchemaDocument>) {
  if (doc.state === "loading") {
    return (
      <div className="utility-view">
        <div className="busy-block utility-view__inner" role="status">
          <span className="spinner" aria-hidden />
          {loadingSchemaText}
        </div>
      </div>
    );
  }
  return (
    <div className="table-schema" data-table-schema>
      <div className="table-schema__body">
        {doc.state === "error" ? (
          <div className="error-text" role="alert">
            {doc.errorMessage}
          </div>
        ) : null}
        <label className="table-schema__name">
          <span>Table Name</span>
          <TextInput
            value={doc.editedTableName}
            onChange={(e) =>
              layoutActions.updateDocument(doc.id, { editedTableName: e.target.value })
            }
          />
        </label>
        <table className="table-schema__columns">
          <thead>
            <tr>
              <th>Column Name</th>
              <th>Type</th>
              <th>Default</th>
              <th>Constraints</th>
              <th aria-label="Remove" />
            </tr>
          </thead>
          <tbody>
            {doc.editedColumns.map((c) => (
              <tr key={c.id} data-column={c.id}>
                <td>
                  <TextInput
                    aria-label={"Name of column " + c.name}
                    value={c.name}
                    onChange={(e) => renameColumn(doc.id, c.id, e.target.value)}
                  />
                </td>
                <td>
                  <TextInput aria-label="Type" value={c.type} readOnly />
                </td>
                <td>
                  <TextInput aria-label="Default" value={c.defaultValue} readOnly />
                </td>
                <td>
                  <TextInput aria-label="Constraints" value="" readOnly />
                </td>
                <td>
                  <IconButton
                    label={"Remove column " + c.name}
                    onClick={() => removeColumn(doc.id, c.id)}
                  >
                    <TrashIcon />
                  </IconButton>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="table-schema__toolbar">
        <Button onClick={() => void previewSchemaSql(doc.id)}>Preview SQL</Button>
      </div>
    </div>
  );
}
