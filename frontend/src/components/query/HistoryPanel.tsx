import { useEffect, useMemo, useState } from "react";
import type { HistoryItem } from "../../api/query_messages";
import { TextInput } from "../../designerui";
import type { HistoryPage } from "../../services/history";
import { searchHistory, toggleHistoryStar } from "../../services/history";
import { showAlert } from "../../services/ui_actions";
import {
  executionTimeText,
  historyForPanel,
  historyPanelLimit,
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
  more: "Show older queries",
  shown: (shown: number, total: number) => `${shown} of ${total}`,
  narrow: "Search to find older queries",
  failed: (message: string) => `The history could not be searched: ${message}`,
} as const;

/** The most items the panel asks the back end for. */
const maxPanelItems = 1000;

/**
 * The queries run on a connection beside the editor, most recent first, with a search box and
 * stars. The back end searches the connection's whole history (starred items and older ones
 * included) and answers a page at a time; until its answer arrives the panel shows what the
 * client's list holds. A click on an item puts its whole text into the editor.
 */
export function HistoryPanel({
  connectionId,
  width,
  onPick,
}: {
  connectionId: string;
  width: number;
  onPick: (item: HistoryItem) => void;
}) {
  const all = useHistoryStore((s) => s.items);
  const [search, setSearch] = useState("");
  const [starredOnly, setStarredOnly] = useState(false);
  // What the panel asks for; a longer list is asked for the same filter only.
  const filterKey = JSON.stringify([connectionId, search.trim(), starredOnly]);
  const [more, setMore] = useState({ key: filterKey, limit: historyPanelLimit });
  const limit = more.key === filterKey ? more.limit : historyPanelLimit;
  const [found, setFound] = useState<{ key: string; page: HistoryPage } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  // Asked again whenever the client's list changes: a query ran or a star was toggled.
  useEffect(() => {
    let live = true;
    const key = JSON.stringify([connectionId, search.trim(), starredOnly]);
    const timer = setTimeout(
      () => {
        searchHistory(connectionId, { search, starredOnly }, limit).then(
          (page) => {
            if (!live) return;
            setFound({ key, page });
            setFailure(null);
          },
          (err: unknown) => {
            if (live) setFailure(err instanceof Error ? err.message : String(err));
          },
        );
      },
      search.trim() === "" ? 0 : 150,
    );
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [connectionId, search, starredOnly, limit, all]);

  const local = useMemo(
    () => historyForPanel(all, connectionId, { search, starredOnly }),
    [all, connectionId, search, starredOnly],
  );
  const page = found?.key === filterKey ? found.page : null;
  const items = page ? page.items : local;
  const filtered = search.trim() !== "" || starredOnly;
  const toggleStar = (id: string) => {
    toggleHistoryStar(connectionId, id).catch((err: unknown) =>
      showAlert("Error", err instanceof Error ? err.message : String(err)),
    );
  };
  const hidden = page ? page.total - page.items.length : 0;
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
              onClick={() => onPick(item)}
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
      {items.length === 0 && !failure ? (
        <div className="query-history__empty">
          {filtered ? historyTexts.noMatch : historyTexts.empty}
        </div>
      ) : null}
      {failure ? (
        <div className="query-history__error" role="alert">
          {historyTexts.failed(failure)}
        </div>
      ) : null}
      {page && hidden > 0 ? (
        <div className="query-history__more">
          <span className="query-history__count">
            {historyTexts.shown(page.items.length, page.total)}
          </span>
          {limit < maxPanelItems ? (
            <button
              type="button"
              onClick={() =>
                setMore({
                  key: filterKey,
                  limit: Math.min(maxPanelItems, limit + historyPanelLimit),
                })
              }
            >
              {historyTexts.more}
            </button>
          ) : (
            <span>{historyTexts.narrow}</span>
          )}
        </div>
      ) : null}
    </aside>
  );
}
