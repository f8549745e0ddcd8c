import { useEffect, useMemo, useRef, useState } from "react";
import type { MenuEntry } from "../designerui";
import { MenuList } from "../designerui";
import type { MenuItemContent } from "../entities/menu";
import { commandEnabled, hasCommand } from "../services/commands";
import { menuWithEnablement, menuWithHotkeys, menuWithoutMissing } from "../services/frame_actions";
import { runMenuAction } from "../services/menu_actions";
import { useCommandStore } from "../store/command_store";
import { useLayoutStore } from "../store/layout_store";
import { useUiStore } from "../store/ui_store";
import { isMacBrowser } from "../utils/platform";

function toEntries(items: MenuItemContent[]): MenuEntry[] {
  return items.map((i) => ({
    key: String(i.id),
    caption: i.caption,
    hotkey: i.hotkey,
    enabled: i.enabled,
    children: i.children ? toEntries(i.children) : undefined,
  }));
}

/**
 * The client's own menu bar. A click on a top entry opens or closes its menu; while one is open,
 * hovering another opens that one; Left and Right move between top entries, Escape closes, and a
 * mouse release outside the bar closes.
 */
export function MenuBar() {
  const bindings = useUiStore((s) => s.keyBindings);
  // Enablement follows the registered commands and the conditions they name.
  const commands = useCommandStore((s) => s.entries);
  const documentOpen = useLayoutStore((s) => s.documents.length > 0);
  const menu = useMemo(
    () =>
      menuWithEnablement(
        menuWithoutMissing(menuWithHotkeys(bindings, isMacBrowser()), hasCommand),
        commandEnabled,
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- what the enablement reads
    [bindings, commands, documentOpen],
  );
  const [open, setOpen] = useState(-1);
  const barRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (open < 0) return;
    const onUp = (e: PointerEvent) => {
      if (!barRef.current?.contains(e.target as Node)) setOpen(-1);
    };
    document.addEventListener("pointerup", onUp);
    return () => document.removeEventListener("pointerup", onUp);
  }, [open]);

  const n = menu.length;
  const run = (key: string) => {
    setOpen(-1);
    runMenuAction(Number(key));
  };

  return (
    <div className="menubar" ref={barRef} role="menubar">
      {menu.map((top, i) => (
        <div key={top.id} className="menubar__top">
          <button
            type="button"
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={open === i}
            className={`menubar__button${open === i ? " is-open" : ""}`}
            onClick={() => setOpen(open === i ? -1 : i)}
            onMouseEnter={() => open >= 0 && open !== i && setOpen(i)}
          >
            {top.caption}
          </button>
          {open === i ? (
            <MenuList
              className="menubar__dropdown"
              entries={toEntries(top.children ?? [])}
              onSelect={run}
              autoFocus
              onClose={() => setOpen(-1)}
              onKeyOut={(key) => {
                if (key === "ArrowRight") setOpen((i + 1) % n);
                else if (key === "ArrowLeft") setOpen((i - 1 + n) % n);
                else if (key === "Escape") setOpen(-1);
                else return false;
                return true;
              }}
            />
          ) : null}
        </div>
      ))}
    </div>
  );
}
