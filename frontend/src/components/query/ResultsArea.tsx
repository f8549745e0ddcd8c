import type { ResultDocument } from "../../entities/document";
import { DocumentType } from "../../entities/document_types";
import { Button, Select, ToolbarSpacer } from "../../designerui";
import { formatExecutionTime } from "../../utils/time_format";
import { ResultGrid } from "./ResultGrid";
import { useResultRows } from "./use_result_rows";
import {
  resultArea,
  resultOf,
  resultSetLabels,
  resultStatus,
  shownSetIndex,
  showsFigures,
  truncationNotice,
} from "./result_view";

/** The results of the document's last run and, while there is a result, its toolbar. */
export function ResultsArea({
  doc,
  chosenSet,
  onChooseSet,
  onExplain,
}: {
  doc: ResultDocument;
  chosenSet: number;
  onChooseSet: (index: number) => void;
  onExplain: () => void;
}) {
  const area = resultArea(doc, chosenSet);
  const result = resultOf(doc);
  const labels = result ? resultSetLabels(result) : [];
  const shown = shownSetIndex(result, chosenSet);
  const status = result ? resultStatus(result, chosenSet) : null;
  const elapsed =
    doc.type === DocumentType.Query && doc.elapsedMs !== undefined
      ? doc.elapsedMs
      : (result?.executionTime ?? 0);
  // A large result's rows are still arriving after its first screen: the count grows meanwhile.
  const rows = useResultRows(area.kind === "grid" ? area.set.data : null);
  const cut = result && !rows.loading ? truncationNotice(result, chosenSet) : null;
  return (
    <div className="query-results">
      <div className="query-results__body">
        {area.kind === "error" ? (
          <div className="query-results__error" role="alert">
            <span className="query-results__error-icon" aria-hidden>
              !
            </span>
            <pre className="query-results__error-text">{area.message}</pre>
          </div>
        ) : area.kind === "message" ? (
          <div className="query-results__message">{area.text}</div>
        ) : area.kind === "cancelled" ? (
          <div className="query-results__message query-results__cancelled" role="status">
            {area.text}
          </div>
        ) : (
          <ResultGrid set={area.set} setIndex={area.index} />
        )}
      </div>
      {result && showsFigures(doc) ? (
        <div className="query-results__toolbar" role="toolbar" aria-label="Result">
          {labels.length > 1 ? (
            <Select
              ariaLabel="Result set"
              value={String(shown)}
              options={labels.map((label, i) => ({ value: String(i), label }))}
              onChange={(v) => onChooseSet(Number(v))}
            />
          ) : null}
          {status?.kind === "rows" ? (
            <span
              className="query-results__label"
              data-row-count={status.count}
              data-loading={rows.loading || undefined}
            >
              <b>{status.text}</b>
              {rows.loading ? " \u2026" : null}
            </span>
          ) : (
            <span className="query-results__label">
              Rows affected <b data-rows-affected>{status?.count ?? -1}</b>
            </span>
          )}
          {cut ? (
            <span className="query-results__label" data-truncated>
              {cut}
            </span>
          ) : null}
          <span className="query-results__label">
            Time <b data-execution-time>{formatExecutionTime(elapsed)}</b>
          </span>
          <ToolbarSpacer />
          {doc.type === DocumentType.Query && doc.database_type === "postgres" ? (
            <Button onClick={onExplain}>Explain</Button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
