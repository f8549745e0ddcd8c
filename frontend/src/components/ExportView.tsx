import { useState } from "react";
import { Button, Select, TextInput } from "../designerui";
import type { DocumentViewProps, ExportDocument } from "../entities/document";
import { pickFile } from "../services/pickers";
import { openTextFile } from "../services/documents";
import {
  cancelExport,
  dateTimeText,
  defaultExportPath,
  exportFailure,
  startExport,
} from "../services/export";
import { useConnectionStore } from "../store/connection_store";
import { useSettingsStore } from "../store/settings_store";
import { useUiStore } from "../store/ui_store";
import { formatExecutionTime } from "../utils/time_format";
import { ConnectionClosed } from "./DatabaseInfoView";

// The export view: the form, the running export with its progress, and the result.

export const exportingText = "Exporting table...";

export function ExportView({ doc }: DocumentViewProps<ExportDocument>) {
  const open = useConnectionStore((s) => s.sessions.some((x) => x.sessionId === doc.sessionId));
  return (
    <div className="utility-view export-view" data-export>
      <div className="utility-view__inner">
        {open ? null : <ConnectionClosed />}
        {doc.state === "loading" ? (
          <Running doc={doc} />
        ) : doc.exportResult && doc.exportResult.success ? (
          <Result doc={doc} />
        ) : (
          <Form doc={doc} />
        )}
      </div>
    </div>
  );
}

function Form({ doc }: { doc: ExportDocument }) {
  const [path, setPath] = useState(() => {
    if (doc.filePath) return doc.filePath;
    const dir = useSettingsStore.getState().userConfig?.defaultExportDirectory ?? "";
    const home = useUiStore.getState().workspaceInfo?.userHomeDirectory ?? "";
    return defaultExportPath(dir, home, doc.tableName, new Date());
  });
  const [format, setFormat] = useState("csv");
  const failure = doc.exportResult ? exportFailure(doc.exportResult) : null;
  const browse = async () => {
    const picked = await pickFile({ title: "Output File", initialPath: path, save: true });
    if (picked) setPath(picked);
  };
  return (
    <form
      className="form-grid"
      onSubmit={(e) => {
        e.preventDefault();
        void startExport(doc.id, path, format);
      }}
    >
      {failure ? (
        <div
          className="error-text export-view__failure"
          role="alert"
          style={{ gridColumn: "1 / -1" }}
        >
          {failure}
        </div>
      ) : null}
      <label htmlFor={doc.id + "-table"}>Table</label>
      <div id={doc.id + "-table"}>
        <Select
          ariaLabel="Table"
          value={doc.tableName}
          options={[{ value: doc.tableName, label: doc.tableName }]}
          onChange={() => {}}
        />
      </div>
      <label>File format</label>
      <div>
        <Select
          ariaLabel="File format"
          value={format}
          options={[{ value: "csv", label: "CSV" }]}
          onChange={setFormat}
        />
      </div>
      <label htmlFor={doc.id + "-path"}>Output File</label>
      <div className="form-grid__wide">
        <TextInput
          id={doc.id + "-path"}
          aria-label="Output File"
          value={path}
          spellCheck={false}
          onChange={(e) => setPath(e.target.value)}
        />
        <Button onClick={() => void browse()}>Browse</Button>
      </div>
      <span />
      <div>
        <Button type="submit" variant="primary">
          Export
        </Button>
      </div>
    </form>
  );
}

function Running({ doc }: { doc: ExportDocument }) {
  const rows = doc.rowsWritten ?? 0;
  return (
    <div className="busy-block" role="status">
      <span className="spinner" aria-hidden />
      <div>
        <div>{exportingText}</div>
        <div className="settings__note" data-export-progress>
          {rows > 0 ? `${rows.toLocaleString("en-US")} rows written` : "Reading the table..."}
        </div>
      </div>
      <Button disabled={doc.cancelling || !doc.queryId} onClick={() => void cancelExport(doc.id)}>
        {doc.cancelling ? "Cancelling..." : "Cancel"}
      </Button>
    </div>
  );
}

function Result({ doc }: { doc: ExportDocument }) {
  const r = doc.exportResult!;
  const target = r.filePath || doc.filePath || "";
  const rows: [string, React.ReactNode][] = [
    ["Database", "-"],
    ["Table", doc.tableName],
    ["Type", "-"],
    [
      "Target file",
      <a
        href="#"
        onClick={(e) => {
          e.preventDefault();
          void openTextFile(target);
        }}
      >
        {target}
      </a>,
    ],
    ["Rows", String(r.totalRows)],
    ["Export start time", dateTimeText(r.startTime)],
    ["Export finish time", dateTimeText(r.endTime)],
    ["Total time", formatExecutionTime(r.totalTime)],
  ];
  return (
    <>
      <h1 className="export-view__heading">Table Export Result</h1>
      <table className="result-table">
        <tbody>
          {rows.map(([k, v]) => (
            <tr key={k}>
              <th scope="row">{k}</th>
              <td>{v}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </>
  );
}
