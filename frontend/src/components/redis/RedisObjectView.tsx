import { useMemo, useState } from "react";
import type { ObjectResult } from "../../api/protocol";
import type { GridColumn } from "../../designerui";
import { Button, DataGrid, TextInput } from "../../designerui";
import { cutCell } from "../grid_cells";
import { showAlert } from "../../services/ui_actions";
import type { DocumentViewProps, RedisObjectDocument } from "../../entities/document";
import {
  noRowSelectedText,
  objectGrid,
  readOnlyNote,
  rowCountText,
  sizeText,
  ttlText,
  unknownTypeText,
} from "./redis_object_view";
import "./redis.css";

// One Redis key: its type, time to live and memory use above its contents, which are read once
// and never written back (the protocol has no write for Redis values).

const collectionTypes = new Set(["hash", "list", "set", "sortedset"]);

export const redisTexts = {
  loading: "Loading...",
  saveChanges: "Save changes",
  exportCaption: "Export...",
  save: "Save",
  content: "Content",
} as const;

export function RedisObjectView({ doc }: DocumentViewProps<RedisObjectDocument>) {
  const result = doc.objectResult;
  if (doc.state === "error") {
    return (
      <div className="redis-view">
        <div className="redis-view__message redis-view__message--error" role="alert">
          {doc.errorMessage || "Error"}
        </div>
      </div>
    );
  }
  if (!result) {
    return (
      <div className="redis-view">
        <div className="redis-view__message" role="status">
          {redisTexts.loading}
        </div>
      </div>
    );
  }
  return (
    <div className="redis-view" data-redis-key={doc.key}>
      <TopBar result={result} />
      <Contents result={result} />
    </div>
  );
}

function TopBar({ result }: { result: ObjectResult }) {
  return (
    <div className="redis-view__top" role="toolbar" aria-label="Key">
      <Label name="Type" value={result.objectType} />
      <Label name="TTL" value={ttlText(result.objectTTL)} />
      <Label name="Mem" value={sizeText(result.objectSize)} />
    </div>
  );
}

function Label({ name, value }: { name: string; value: string }) {
  return (
    <span className="redis-view__label" data-label={name}>
      <span className="redis-view__label-name">{name}</span>
      <span className="redis-view__label-value">{value}</span>
    </span>
  );
}

function Contents({ result }: { result: ObjectResult }) {
  if (result.objectType === "string") return <StringContents value={result.stringValue} />;
  if (!collectionTypes.has(result.objectType)) {
    return <div className="redis-view__message">{unknownTypeText + result.objectType}</div>;
  }
  return <CollectionContents result={result} />;
}

function StringContents({ value }: { value: string }) {
  return (
    <>
      <textarea
        className="redis-view__text"
        aria-label="Value"
        readOnly
        spellCheck={false}
        value={value}
      />
      <div className="redis-view__bottom" role="toolbar" aria-label="Value actions">
        <span className="redis-view__note">{readOnlyNote}</span>
        <Button disabled>{redisTexts.saveChanges}</Button>
      </div>
    </>
  );
}

function CollectionContents({ result }: { result: ObjectResult }) {
  const grid = useMemo(() => objectGrid(result)!, [result]);
  const [selected, setSelected] = useState<number | null>(null);
  const columns = useMemo<GridColumn[]>(
    () =>
      grid.columns.map((c, i) => ({
        header: c,
        title: c,
        width: grid.columns.length === 2 && i === 0 ? 220 : 480,
      })),
    [grid],
  );
  const row = selected !== null ? grid.rows[selected] : undefined;
  return (
    <>
      <div className="redis-view__body">
        <div className="redis-view__grid">
          <DataGrid
            label={result.key}
            columns={columns}
            rowCount={grid.rows.length}
            cellText={(r, c) => cutCell(grid.rows[r]?.[c] ?? "")}
            onFocusCell={(r) => setSelected(r)}
            alternatingRows
          />
        </div>
        <aside className="redis-view__side" aria-label="Selected row">
          {row ? (
            <>
              {grid.keyCaption ? (
                <label className="redis-view__side-field">
                  <span>{grid.keyCaption}</span>
                  <TextInput readOnly value={row[0] ?? ""} aria-label={grid.keyCaption} />
                </label>
              ) : null}
              <label className="redis-view__side-field redis-view__side-field--grow">
                <span>{redisTexts.content}</span>
                <textarea
                  readOnly
                  aria-label={redisTexts.content}
                  value={row[row.length - 1] ?? ""}
                  spellCheck={false}
                />
              </label>
              <p className="redis-view__note">{readOnlyNote}</p>
              <Button disabled>{redisTexts.save}</Button>
            </>
          ) : (
            <p className="redis-view__none">{noRowSelectedText}</p>
          )}
        </aside>
      </div>
      <div className="redis-view__bottom" role="toolbar" aria-label="Rows">
        <span className="redis-view__rows">{rowCountText(grid.rows.length)}</span>
        <Button onClick={() => showAlert(redisTexts.exportCaption, redisTexts.exportCaption)}>
          {redisTexts.exportCaption}
        </Button>
      </div>
    </>
  );
}
