import { useMemo, useState } from "react";
import { TextInput } from "../../designerui";
import { toggleHistoryStar } from "../../services/history";
import { showAlert } from "../../services/ui_actions";
import {
  executionTimeText,
  historyForPanel,
  lastExecutionText,
  useHistoryStore,
} from "../../store/history_store";

export const historyTexts = {
  title: "History",
  search: "Search history",
  starredOnly: "Starred only",
  star: "Star",
  unstar: "Remove star",
  empty: "No queries run on this connection yet",
  noMatch: "No query matches",
} as const;

/**
 * The recent queries of a connection beside the editor, most recent first, with a search box and
 * stars; a click on an item puts its text into the editor.
 */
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
  const [search, setSearch] = useState("");
  const [starredOnly, setStarredOnly] = useState(false);
  const items = useMemo(
    () => historyForPanel(all, connectionId, { search, starredOnly }),
    [all, connectionId, search, starredOnly],
  );
  const filtered = search.trim() !== "" || starredOnly;
  const toggleStar = (id: string) => {
    toggleHistoryStar(connectionId, id).catch((err: unknown) =>
      showAlert("Error", err instanceof Error ? err.message : String(err)),
    );
  };
  return (
    <aside className="query-history" style={{ width }} aria-label="Query history">
      <div className="query-history__title">{historyTexts.title}</div>
      <div className="query-history__filter">
        <TextInput
          type="search"
          aria-label={historyTexts.search}
          placeholder={historyTexts.search}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <button
          type="button"
          className={`query-history__star-filter${starredOnly ? " is-on" : ""}`}
          aria-pressed={starredOnly}
          aria-label={historyTexts.starredOnly}
          title={historyTexts.starredOnly}
          onClick={() => setStarredOnly((v) => !v)}
        >
          {starredOnly ? "★" : "☆"}
        </button>
      </div>
      <ul className="query-history__list">
        {items.map((item) => (
          <li key={item.id} className="query-history__entry" data-history-item={item.id}>
            <button
              type="button"
              className="query-history__item"
              title={item.queryExcerpt}
              onClick={() => onPick(item.queryContents)}
            >
              <span className="query-history__excerpt">{item.queryExcerpt}</span>
              <time
                className="query-history__time"
                dateTime={item.lastExecutionTime}
                title={executionTimeText(item.lastExecutionTime)}
              >
                {lastExecutionText(item.lastExecutionTime)}
              </time>
            </button>
            <button
              type="button"
              className={`query-history__star${item.isStarred ? " is-on" : ""}`}
              aria-pressed={item.isStarred}
              aria-label={item.isStarred ? historyTexts.unstar : historyTexts.star}
              title={item.isStarred ? historyTexts.unstar : historyTexts.star}
              onClick={() => toggleStar(item.id)}
            >
              {item.isStarred ? "★" : "☆"}
            </button>
          </li>
        ))}
      </ul>
      {items.length === 0 ? (
        <div className="query-history__empty">
          {filtered ? historyTexts.noMatch : historyTexts.empty}
        </div>
      ) : null}
    </aside>
  );
}
