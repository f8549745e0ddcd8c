import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { MenuEntry } from "../designerui";
import { MenuList } from "../designerui";
import { closeContextMenu } from "../services/ui_actions";
import type { ContextMenuEntry } from "../store/ui_store";
import { useUiStore } from "../store/ui_store";

function toEntries(items: ContextMenuEntry[]): MenuEntry[] {
  return items.map((i) => ({
    key: i.id,
    caption: i.caption,
    enabled: i.enabled,
    children: i.children ? toEntries(i.children) : undefined,
  }));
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
          menu.onSelect(key);
        }}
      />
    </div>
  );
}
