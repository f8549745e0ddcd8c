import { accentColor } from "../entities/connection_colors";
import type { ReactNode } from "react";
import { useEffect, useRef, useState } from "react";
import {
  ChevronDownIcon,
  CloseIcon,
  DebugIcon,
  DocumentIcon,
  FileIcon,
  HelpIcon,
  HomeIcon,
  IconButton,
  QueryIcon,
  SettingsIcon,
  TableIcon,
} from "../designerui";
import type { AnyDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import type { Pane } from "../entities/pane";
import { tabListMenu, tabMenu } from "../services/context_menus";
import { closeDocument } from "../services/documents";
import { openContextMenu } from "../services/ui_actions";
import { useConnectionStore } from "../store/connection_store";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { useSettingsStore } from "../store/settings_store";
import { extraBool } from "../store/user_config";
import { beginTabPointer } from "./tab_drag";
import { tabAccent, tabWidth, tabsOverflow } from "./tab_layout";

const kindIcons: Partial<Record<string, ReactNode>> = {
  [DocumentType.Query]: <QueryIcon size={14} />,
  [DocumentType.TextFile]: <FileIcon size={14} />,
  [DocumentType.TableData]: <TableIcon size={14} />,
  [DocumentType.Settings]: <SettingsIcon size={14} />,
  [DocumentType.Debug]: <DebugIcon size={14} />,
  [DocumentType.Help]: <HelpIcon size={14} />,
  [DocumentType.Welcome]: <HomeIcon size={14} />,
};

function useWidth<T extends HTMLElement>(): [React.RefObject<T | null>, number] {
  const ref = useRef<T>(null);
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    // The observer reports the first size as well, after the page's own layout: reading it here
    // instead would force a layout of a page still being built (a restored start's many tabs).
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

export function TabBar({ pane }: { pane: Pane }) {
  const documents = useLayoutStore((s) => s.documents);
  const sessions = useConnectionStore((s) => s.sessions.length);
  const accentsOnlyMultiple = useSettingsStore((s) =>
    extraBool(s.userConfig, "showTabAccentsOnMultipleConnections"),
  );
  const [ref, barWidth] = useWidth<HTMLDivElement>();
  const width = tabWidth(barWidth, pane.documentIds.length);

  const tabs = pane.documentIds
    .map((id) => documents.find((d) => d.id === id))
    .filter((d): d is AnyDocument => d !== undefined);
  const overflow = barWidth > 0 && tabsOverflow(barWidth, tabs.length);

  // The active tab stays in sight when the tabs are wider than the bar.
  const stripRef = useRef<HTMLDivElement>(null);
  // Only then: scrolling into view forces a layout of the page just changed.
  useEffect(() => {
    if (!overflow) return;
    stripRef.current
      ?.querySelector(".tab.is-active")
      ?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [pane.activeDocumentId, tabs.length, overflow]);

  const openTabList = (e: React.MouseEvent<HTMLButtonElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    openContextMenu({
      ownerId: pane.id,
      itemId: "tab-list",
      x: r.left,
      y: r.bottom + 2,
      entries: tabListMenu(pane.id, tabs),
    });
  };

  return (
    <div className="tabbar" ref={ref}>
      <div className="tabbar__tabs" ref={stripRef} role="tablist">
        {tabs.map((doc) => {
          const accent = tabAccent(doc, accentsOnlyMultiple, sessions);
          const active = doc.id === pane.activeDocumentId;
          return (
            <div
              key={doc.id}
              role="tab"
              aria-selected={active}
              title={doc.caption}
              className={`tab${active ? " is-active" : ""}`}
              style={{
                width,
                ...(accent ? { boxShadow: `inset 0 2px 0 ${accentColor(accent)}` } : {}),
              }}
              data-tab-doc={doc.id}
              data-tab-pane={pane.id}
              onMouseDown={(e) => {
                if (e.button === 0) layoutActions.activateTab(pane.id, doc.id);
              }}
              onPointerDown={(e) => beginTabPointer(e.nativeEvent, doc.id, pane.id)}
              onAuxClick={(e) => {
                if (e.button === 1) closeDocument(doc.id);
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                openContextMenu({
                  ownerId: doc.id,
                  itemId: "tab",
                  x: e.clientX,
                  y: e.clientY,
                  entries: tabMenu(pane.id, doc.id),
                });
              }}
            >
              <span className="tab__icon">{kindIcons[doc.type] ?? <DocumentIcon size={14} />}</span>
              <span className="tab__caption">{doc.caption}</span>
              <IconButton
                label="Close"
                className="tab__close"
                onPointerDown={(e) => e.stopPropagation()}
                onMouseDown={(e) => e.stopPropagation()}
                onClick={() => closeDocument(doc.id)}
              >
                <CloseIcon size={12} />
              </IconButton>
            </div>
          );
        })}
        <div className="tabbar__end" data-tabbar-end={pane.id} />
      </div>
      {overflow ? (
        <IconButton
          label="All tabs"
          className="tabbar__list"
          aria-haspopup="menu"
          onClick={openTabList}
        >
          <ChevronDownIcon size={12} />
        </IconButton>
      ) : null}
    </div>
  );
}
