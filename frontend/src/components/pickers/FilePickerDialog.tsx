import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { FileInfo } from "../../api/messages";
import { Button, FileIcon, FolderIcon, HomeIcon, IconButton, TextInput } from "../../designerui";
import { finishPicker, listFolder, toggleFavorite } from "../../services/pickers";
import { getApi } from "../../services/api_instance";
import { showAlert } from "../../services/ui_actions";
import type { FilePickerRequest } from "../../store/picker_store";
import { useUiStore } from "../../store/ui_store";
import { modifiedText, permissionsTooltip } from "../../utils/file_text";
import { baseName, isAbsolutePath, joinPaths, parentPath, pathParts } from "../../utils/path";
import { sizeText } from "../../utils/size_text";

// The file picker: browses the back end's folders (hidden entries included), keeps favourite
// folders, and ends with the chosen folder joined with the name in the "File Name" box.

export const loadingFolderText = "Loading directory contents...";
export const replaceQuestion = (name: string) => `"${name}" already exists. Replace it?`;
export const rowHeight = 24;
/**
 * The listing draws its rows in blocks: the rows on screen and half a block more on either side,
 * so that scrolling redraws nothing until a block boundary is passed, and then a block at a time.
 */
const blockRows = 24;

/** How long after the last scroll step the rows take the pointer again. */
const scrollSettleMs = 150;

/** The rows to draw for a scroll position: the block on screen with its margins. */
export function rowWindow(
  scrollTop: number,
  viewHeight: number,
  count: number,
): { first: number; last: number } {
  const block = Math.floor(Math.max(0, scrollTop) / (rowHeight * blockRows));
  const onScreen = Math.ceil(viewHeight / rowHeight);
  const first = Math.max(0, block * blockRows - blockRows / 2);
  const last = Math.min(count, (block + 1) * blockRows + onScreen + blockRows / 2);
  return { first, last };
}

/** The most rows `rowWindow` draws at once for a view of this height. */
export function windowRows(viewHeight: number): number {
  return 2 * blockRows + Math.ceil(viewHeight / rowHeight);
}

/** A row of the listing: ".." or an entry of the folder. */
interface Row {
  name: string;
  info: FileInfo | null;
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** Folders first, each group in the back end's order (by name). */
function rowsOf(folder: string, entries: readonly FileInfo[]): Row[] {
  const rows: Row[] = parentPath(folder) === folder ? [] : [{ name: "..", info: null }];
  for (const e of entries) if (e.type === "directory") rows.push({ name: e.name, info: e });
  for (const e of entries) if (e.type !== "directory") rows.push({ name: e.name, info: e });
  return rows;
}

/** Where the picker starts: the start value's folder and name, else the home folder. */
export function startOf(initialPath: string, home: string): { folder: string; name: string } {
  if (!initialPath) return { folder: home || "/", name: "" };
  if (!isAbsolutePath(initialPath)) return { folder: home || "/", name: initialPath };
  if (initialPath.endsWith("/") || initialPath.endsWith("\\")) {
    return { folder: initialPath.length > 1 ? initialPath.replace(/[\\/]$/, "") : "/", name: "" };
  }
  return { folder: parentPath(initialPath), name: baseName(initialPath) };
}

interface EntryRowProps {
  row: Row;
  top: number;
  selected: boolean;
  onClick: (row: Row) => void;
  onOpen: (row: Row) => void;
}

const EntryRow = memo(function EntryRow({ row, top, selected, onClick, onOpen }: EntryRowProps) {
  const info = row.info;
  const isFile = info !== null && info.type !== "directory";
  return (
    <div
      role="listitem"
      aria-label={row.name}
      data-name={row.name}
      className={`file-picker__row${selected ? " is-selected" : ""}`}
      style={{ top }}
      onClick={() => onClick(row)}
      onDoubleClick={() => onOpen(row)}
    >
      <span className="file-picker__icon">
        {isFile ? <FileIcon size={14} /> : <FolderIcon size={14} />}
      </span>
      <span className="file-picker__name">{row.name}</span>
      <span>{info ? modifiedText(info.modification_time) : ""}</span>
      <span title={info ? permissionsTooltip(info.permissions) : undefined}>
        {info?.permissions ?? ""}
      </span>
      <span className="file-picker__size">
        {info === null ? "" : isFile ? sizeText(info.size) : "-"}
      </span>
    </div>
  );
});

interface EntryListProps {
  rows: readonly Row[];
  /** Changes with every listing shown: the list goes back to its top. */
  listing: number;
  loading: boolean;
  /** Whether a listing has been shown yet. */
  shown: boolean;
  selected: string | null;
  onClick: (row: Row) => void;
  onOpen: (row: Row) => void;
}

/**
 * The entries of the folder, drawn as the blocks of rows around the scroll position: scrolling
 * renders again only when it passes into another block, and the dialog around it not at all.
 */
const EntryList = memo(function EntryList({
  rows,
  listing,
  loading,
  shown,
  selected,
  onClick,
  onOpen,
}: EntryListProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const [viewHeight, setViewHeight] = useState(400);
  const [scrollTop, setScrollTop] = useState(0);
  const { first, last } = rowWindow(scrollTop, viewHeight, rows.length);
  /** More than the rows ever drawn at once, so that their places never clash. */
  const slots = windowRows(viewHeight);

  // While the list scrolls, the rows ignore the pointer: the row under a resting pointer would
  // otherwise change its hover colour, and be repainted, at every step.
  const settleTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(settleTimer.current), []);
  const markScrolling = (el: HTMLElement) => {
    if (settleTimer.current === undefined) el.classList.add("is-scrolling");
    clearTimeout(settleTimer.current);
    settleTimer.current = setTimeout(() => {
      settleTimer.current = undefined;
      el.classList.remove("is-scrolling");
    }, scrollSettleMs);
  };

  useEffect(() => {
    const el = listRef.current;
    if (!el) return;
    const measure = () => setViewHeight(el.clientHeight || 400);
    measure();
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  // A new listing starts at its top.
  const [shownListing, setShownListing] = useState(listing);
  if (shownListing !== listing) {
    setShownListing(listing);
    setScrollTop(0);
  }
  useLayoutEffect(() => {
    if (listRef.current) listRef.current.scrollTop = 0;
  }, [listing]);

  return (
    <div
      ref={listRef}
      className="file-picker__rows"
      role="list"
      aria-label="Entries"
      aria-busy={loading}
      onScroll={(e) => {
        markScrolling(e.currentTarget);
        const top = e.currentTarget.scrollTop;
        // Within the same block the rows drawn are the same: nothing to render.
        const now = rowWindow(top, viewHeight, rows.length);
        if (now.first !== first || now.last !== last) setScrollTop(top);
      }}
    >
      {loading && !shown ? (
        <div className="file-picker__loading">{loadingFolderText}</div>
      ) : (
        <div className="file-picker__sizer" style={{ height: rows.length * rowHeight }}>
          {rows.slice(first, last).map((row, i) => (
            <EntryRow
              // Keyed by the place the row takes among the drawn ones: a row scrolled out of
              // sight gives its elements to one that comes in, which only changes their text.
              key={(first + i) % slots}
              row={row}
              top={(first + i) * rowHeight}
              selected={selected === row.name}
              onClick={onClick}
              onOpen={onOpen}
            />
          ))}
        </div>
      )}
      {loading && shown ? (
        <div className="file-picker__loading file-picker__loading--over">{loadingFolderText}</div>
      ) : null}
    </div>
  );
});

export function FilePickerDialog({ request }: { request: FilePickerRequest }) {
  const home = useUiStore((s) => s.workspaceInfo?.userHomeDirectory ?? "");
  const favorites = useUiStore((s) => s.workspaceInfo?.favoriteFolders ?? []);
  const start = useMemo(() => startOf(request.initialPath, home), [request.initialPath, home]);
  const [folder, setFolder] = useState<string | null>(null);
  const [entries, setEntries] = useState<FileInfo[]>([]);
  const [loading, setLoading] = useState(true);
  const [name, setName] = useState(start.name);
  const [selected, setSelected] = useState<string | null>(null);
  /** A new listing starts at its top. */
  const [listing, setListing] = useState(0);
  const nameRef = useRef<HTMLInputElement>(null);
  const seq = useRef(0);

  /** Shows `path`; a failure is shown and the current folder stays. */
  const show = async (path: string, atStart = false) => {
    const mine = ++seq.current;
    setLoading(true);
    try {
      const list = await listFolder(path, { includeHidden: true, onlyFolders: false });
      // An empty listing is also what a folder that cannot be read gives: ask what it is.
      if (list.length === 0) {
        const info = await getApi().getStaticFileInfo(path);
        if (info.type !== "directory") throw new Error("Not a folder: " + path);
      }
      if (mine !== seq.current) return;
      setEntries(list);
      setFolder(path);
      setSelected(null);
      setListing((n) => n + 1);
    } catch (err) {
      if (mine !== seq.current) return;
      if (atStart && path !== (home || "/")) {
        void show(home || "/", true);
        return;
      }
      showAlert("Error", errorText(err));
    } finally {
      if (mine === seq.current) setLoading(false);
    }
  };

  useEffect(() => {
    void show(start.folder, true);
    nameRef.current?.focus();
    // Runs once per picker request.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request.id]);

  const rows = useMemo(() => (folder === null ? [] : rowsOf(folder, entries)), [folder, entries]);
  const current = folder ?? start.folder;
  const favorite = favorites.includes(current);
  const chosenName = name.trim();

  const cancel = () => finishPicker(request.id, null);
  const select = () => {
    if (!chosenName) return;
    const dir = rows.find((r) => r.info?.type === "directory" && r.name === chosenName);
    if (dir && !isAbsolutePath(chosenName)) {
      // A folder's name in the box opens that folder.
      setName("");
      void show(joinPaths(current, chosenName));
      return;
    }
    const path = isAbsolutePath(chosenName) ? chosenName : joinPaths(current, chosenName);
    const exists = rows.some((r) => r.info && r.info.type !== "directory" && r.name === chosenName);
    if (request.save && exists && !window.confirm(replaceQuestion(chosenName))) return;
    finishPicker(request.id, path);
  };

  // The rows keep their handlers across renders, so that scrolling draws only the rows that came
  // into sight.
  const handlers = useRef({ onRow: (_: Row) => {}, onOpen: (_: Row) => {} });
  const onRow = useCallback((row: Row) => handlers.current.onRow(row), []);
  const onOpen = useCallback((row: Row) => handlers.current.onOpen(row), []);
  const openRow = (row: Row) => {
    if (row.info && row.info.type !== "directory" && selected === row.name) select();
  };
  const clickRow = (row: Row) => {
    if (row.info === null) void show(parentPath(current));
    else if (row.info.type === "directory") void show(joinPaths(current, row.name));
    else {
      setSelected(row.name);
      setName(row.name);
    }
  };

  useLayoutEffect(() => {
    handlers.current = { onRow: clickRow, onOpen: openRow };
  });

  return (
    <div className="dui-dialog-overlay picker-overlay">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={request.title}
        className="dui-dialog file-picker"
        style={{ width: 780, height: 530 }}
      >
        <header className="dui-dialog__header">{request.title}</header>
        <div className="file-picker__toolbar" role="toolbar" aria-label="Folder">
          <IconButton label="Home" onClick={() => void show(home || "/")}>
            <HomeIcon />
          </IconButton>
          <Button onClick={() => void show(parentPath(current))}>Up</Button>
          <nav className="file-picker__parts" aria-label="Path">
            {pathParts(current).map((p, i) => (
              <button
                key={p.path}
                type="button"
                className="file-picker__part"
                onClick={() => void show(p.path)}
                title={p.path}
              >
                {i > 1 ? <span aria-hidden>/</span> : null}
                {p.label}
              </button>
            ))}
          </nav>
          <IconButton
            label={favorite ? "Remove from favourites" : "Add to favourites"}
            aria-pressed={favorite}
            className={`file-picker__heart${favorite ? " is-on" : ""}`}
            onClick={() => toggleFavorite(current)}
          >
            <span aria-hidden>{favorite ? "\u2665" : "\u2661"}</span>
          </IconButton>
        </div>
        <div className="file-picker__body">
          <ul className="file-picker__favorites" aria-label="Favourites">
            {favorites.map((f) => (
              <li key={f}>
                <button type="button" title={f} onClick={() => void show(f)}>
                  <FolderIcon size={14} />
                  <span>{baseName(f) || f}</span>
                </button>
              </li>
            ))}
          </ul>
          <div className="file-picker__listing">
            <div className="file-picker__row file-picker__head" role="row">
              <span />
              <span>Name</span>
              <span>Date Modified</span>
              <span>Permissions</span>
              <span>Size</span>
            </div>
            <EntryList
              rows={rows}
              listing={listing}
              loading={loading}
              shown={folder !== null}
              selected={selected}
              onClick={onRow}
              onOpen={onOpen}
            />
          </div>
        </div>
        <footer className="dui-dialog__footer file-picker__footer">
          <label className="file-picker__name-box">
            <span>File Name</span>
            <TextInput
              ref={nameRef}
              value={name}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  select();
                }
              }}
            />
          </label>
          <Button variant="primary" disabled={!chosenName} onClick={select}>
            Select
          </Button>
          <Button onClick={cancel}>Cancel</Button>
        </footer>
      </div>
    </div>
  );
}
