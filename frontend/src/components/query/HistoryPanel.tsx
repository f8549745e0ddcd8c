import { useMemo } from "react";
import { historyForPanel, lastExecutionText, useHistoryStore } from "../../store/history_store";

/** The recent queries of a connection beside the editor; a click puts one into the editor. */
export function HistoryPanel({
  connectionId,
  width,
  onPick,
}: {
  connectionId: string;
  width: number;
  onPick: (queryContents: string) => void;
}) {
  const all = useHistoryStore((s) => s.items);
  const items = useMemo(() => historyForPanel(all, connectionId), [all, connectionId]);
  return (
    <aside className="query-history" style={{ width }} aria-label="Query history">
      <div className="query-history__title">History</div>
      <ul className="query-history__list">
        {items.map((item) => (
          <li key={item.id}>
            <button
              type="button"
              className="query-history__item"
              title={item.queryExcerpt}
              onClick={() => onPick(item.queryContents)}
            >
              <span className="query-history__excerpt">{item.queryExcerpt}</span>
              <span className="query-history__time">
                {lastExecutionText(item.lastExecutionTime)}
              </span>
            </button>
          </li>
        ))}
      </ul>
    </aside>
  );
}
