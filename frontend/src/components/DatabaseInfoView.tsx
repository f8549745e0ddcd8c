import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { Button } from "../designerui";
import type { DatabaseInfoDocument, DocumentViewProps } from "../entities/document";
import { dbInfoLines, logoOf, structureRows } from "../services/db_info";
import { openNewQuery } from "../services/documents";
import { openTableData } from "../services/table_data";
import { findSession, useConnectionStore } from "../store/connection_store";

// The database information view: general lines, health, a New Query button and the tables of
// the first database, largest first.

export const connectionClosedText = "Connection closed";
const rowHeight = 24;
const overscan = 10;

export function ConnectionClosed() {
  return (
    <div className="warning-block" role="alert">
      {connectionClosedText}
    </div>
  );
}

export function DatabaseInfoView({ doc }: DocumentViewProps<DatabaseInfoDocument>) {
  const open = useConnectionStore((s) => s.sessions.some((x) => x.sessionId === doc.sessionId));
  const lines = dbInfoLines(doc.databaseType, doc.serverInfo);
  const logo = logoOf(doc.databaseType);
  return (
    <div className="utility-view db-info" data-db-info>
      <div className="utility-view__inner db-info__inner">
        {open ? null : <ConnectionClosed />}
        <div className="db-info__columns">
          <section>
            <h2 className="utility-view__section">General Information</h2>
            <img
              src={logo.src}
              width={logo.width}
              alt={doc.databaseType}
              className="db-info__logo"
            />
            {lines.general.map((l) => (
              <div key={l} className="db-info__line">
                {l}
              </div>
            ))}
          </section>
          <section>
            <h2 className="utility-view__section">Database Health</h2>
            {lines.health.map((l) => (
              <div key={l} className="db-info__line">
                {l}
              </div>
            ))}
          </section>
          <section>
            <h2 className="utility-view__section">Additional Options</h2>
            <Button onClick={() => openNewQuery(doc.sessionId)}>New Query</Button>
          </section>
        </div>
        {doc.serverInfo ? (
          <section className="db-info__structure">
            <h2 className="utility-view__section">Database Structure</h2>
            <StructureGrid doc={doc} />
          </section>
        ) : null}
      </div>
    </div>
  );
}

function StructureGrid({ doc }: { doc: DatabaseInfoDocument }) {
  const info = doc.serverInfo;
  const rows = useMemo(() => structureRows(info), [info]);
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 400 });
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el && el.clientHeight > 0) setView({ top: el.scrollTop, height: el.clientHeight });
  }, []);
  const first = Math.max(0, Math.floor(view.top / rowHeight) - overscan);
  const last = Math.min(rows.length, Math.ceil((view.top + view.height) / rowHeight) + overscan);
  const openTable = (name: string) => {
    const session = findSession(doc.sessionId);
    if (session) openTableData(session, name, true);
  };
  return (
    <div
      ref={scroller}
      className="db-info__grid"
      role="grid"
      aria-label="Database Structure"
      aria-rowcount={rows.length + 1}
      onScroll={(e) =>
        setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })
      }
    >
      <div className="db-info__row db-info__row--header" role="row" aria-rowindex={1}>
        <span role="columnheader">Table name</span>
        <span role="columnheader">Size</span>
      </div>
      <div style={{ height: rows.length * rowHeight, position: "relative" }}>
        {rows.slice(first, last).map((r, i) => (
          <div
            key={first + i}
            className="db-info__row"
            role="row"
            aria-rowindex={first + i + 2}
            style={{ top: (first + i) * rowHeight }}
            onDoubleClick={() => openTable(r.name)}
          >
            <span role="gridcell" title={r.name}>
              {r.name}
            </span>
            <span role="gridcell">{r.size}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
