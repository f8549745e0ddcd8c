import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { MenuEntry } from "../designerui";
import { MenuList } from "../designerui";
import type { ContextMenuEntry } from "../entities/menu";
import { contextEntryEnabled, runContextEntry } from "../services/commands";
import { closeContextMenu } from "../services/ui_actions";
import { useUiStore } from "../store/ui_store";

// An entry's key is its path: its index, after the indexes of the submenus it is in.
function toEntries(items: ContextMenuEntry[], prefix = ""): MenuEntry[] {
  return items.map((item, i) => ({
    key: prefix + i,
    caption: item.caption,
    enabled: contextEntryEnabled(item),
    children: "children" in item ? toEntries(item.children, `${prefix}${i}.`) : undefined,
  }));
}

function entryAt(items: ContextMenuEntry[], key: string): ContextMenuEntry | undefined {
  let entry: ContextMenuEntry | undefined;
  let list: ContextMenuEntry[] = items;
  for (const index of key.split(".")) {
    entry = list[Number(index)];
    list = entry && "children" in entry ? entry.children : [];
  }
  return entry;
}

/** The one open context menu, at the pointer, kept inside the window. */
export function ContextMenuHost() {
  const menu = useUiStore((s) => s.contextMenu);
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x: 0, y: 0 });

  useLayoutEffect(() => {
    if (!menu) return;
    const r = ref.current?.getBoundingClientRect();
    const w = r?.width ?? 0;
    const h = r?.height ?? 0;
    setPos({
      x: Math.max(0, Math.min(menu.x, window.innerWidth - w - 4)),
      y: Math.max(0, Math.min(menu.y, window.innerHeight - h - 4)),
    });
  }, [menu]);

  useEffect(() => {
    if (!menu) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) closeContextMenu();
    };
    document.addEventListener("mousedown", onDown, true);
    return () => document.removeEventListener("mousedown", onDown, true);
  }, [menu]);

  if (!menu) return null;
  return (
    <div ref={ref} className="context-menu" style={{ left: pos.x, top: pos.y }}>
      <MenuList
        entries={toEntries(menu.entries)}
        autoFocus
        onClose={closeContextMenu}
        onSelect={(key) => {
          closeContextMenu();
          const entry = entryAt(menu.entries, key);
          if (entry) runContextEntry(entry);
        }}
      />
    </div>
  );
}
