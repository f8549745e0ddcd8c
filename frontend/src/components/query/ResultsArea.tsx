import type { ResultDocument } from "../../entities/document";
import { DocumentType } from "../../entities/document_types";
import { Button, Select, ToolbarSpacer } from "../../designerui";
import { formatExecutionTime } from "../../utils/time_format";
import { ResultGrid } from "./ResultGrid";
import {
  resultArea,
  resultOf,
  resultSetLabels,
  resultStatus,
  shownSetIndex,
  showsFigures,
} from "./result_view";

/**
 * "Explain" opens a query plan document, and there is no view for plans yet: the button stays
 * hidden until there is one.
 */
export const explainOffered: boolean = false;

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
            <span className="query-results__label" data-row-count={status.count}>
              <b>{status.text}</b>
            </span>
          ) : (
            <span className="query-results__label">
              Rows affected <b data-rows-affected>{status?.count ?? -1}</b>
            </span>
          )}
          <span className="query-results__label">
            Time <b data-execution-time>{formatExecutionTime(elapsed)}</b>
          </span>
          <ToolbarSpacer />
          {explainOffered && doc.type === DocumentType.Query && doc.database_type === "postgres" ? (
            <Button onClick={onExplain}>Explain</Button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
