import type { KeyboardEvent as ReactKeyboardEvent } from "react";
import { useEffect, useRef, useState } from "react";
import { ChevronRightIcon } from "./icons";

// A vertical menu: entries, separators ("-"), greyed disabled entries and submenus. Arrow keys
// move, Enter or Space chooses, Right opens a submenu and Left or Escape leaves it.

export interface MenuEntry {
  key: string;
  caption: string;
  hotkey?: string;
  enabled?: boolean;
  children?: MenuEntry[];
}

export const separatorCaption = "-";

export interface MenuListProps {
  entries: MenuEntry[];
  onSelect: (key: string) => void;
  /** Called on Escape or Left in a menu without a parent menu. */
  onClose?: () => void;
  /** Keys the parent wants to handle itself (for the menu bar's Left and Right). */
  onKeyOut?: (key: string) => boolean;
  autoFocus?: boolean;
  className?: string;
}

function selectable(e: MenuEntry): boolean {
  return e.caption !== separatorCaption && e.enabled !== false;
}

export function MenuList({
  entries,
  onSelect,
  onClose,
  onKeyOut,
  autoFocus,
  className,
}: MenuListProps) {
  const [active, setActive] = useState(-1);
  const [openSub, setOpenSub] = useState(-1);
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (autoFocus) ref.current?.focus();
  }, [autoFocus]);

  const move = (delta: number) => {
    const n = entries.length;
    if (n === 0) return;
    let i = active;
    for (let step = 0; step < n; step++) {
      i = (((i + delta) % n) + n) % n;
      if (selectable(entries[i]!)) {
        setActive(i);
        return;
      }
    }
  };

  const choose = (i: number) => {
    const e = entries[i];
    if (!e || !selectable(e)) return;
    if (e.children?.length) {
      setOpenSub(i);
      return;
    }
    onSelect(e.key);
  };

  const onKeyDown = (ev: ReactKeyboardEvent) => {
    if (ev.target !== ref.current) return;
    switch (ev.key) {
      case "ArrowDown":
        move(1);
        break;
      case "ArrowUp":
        move(-1);
        break;
      case "Enter":
      case " ":
        choose(active);
        break;
      case "ArrowRight":
        if (entries[active]?.children?.length) setOpenSub(active);
        else if (!onKeyOut?.(ev.key)) return;
        break;
      case "ArrowLeft":
      case "Escape":
        if (onKeyOut?.(ev.key)) break;
        onClose?.();
        break;
      default:
        return;
    }
    ev.preventDefault();
    ev.stopPropagation();
  };

  return (
    <div
      ref={ref}
      role="menu"
      tabIndex={-1}
      className={`dui-menu ${className ?? ""}`}
      onKeyDown={onKeyDown}
    >
      {entries.map((e, i) =>
        e.caption === separatorCaption ? (
          <div key={`${e.key}-${i}`} role="separator" className="dui-menu__separator" />
        ) : (
          <div
            key={`${e.key}-${i}`}
            role="menuitem"
            aria-disabled={e.enabled === false || undefined}
            aria-haspopup={e.children?.length ? "menu" : undefined}
            className={`dui-menu__item${i === active ? " is-active" : ""}${
              e.enabled === false ? " is-disabled" : ""
            }`}
            onMouseEnter={() => {
              setActive(selectable(e) ? i : -1);
              setOpenSub(e.children?.length ? i : -1);
            }}
            onClick={() => choose(i)}
          >
            <span className="dui-menu__caption">{e.caption}</span>
            {e.hotkey ? <span className="dui-menu__hotkey">{e.hotkey}</span> : null}
            {e.children?.length ? (
              <span className="dui-menu__arrow">
                <ChevronRightIcon size={12} />
              </span>
            ) : null}
            {openSub === i && e.children?.length ? (
              <MenuList
                className="dui-menu--sub"
                entries={e.children}
                onSelect={onSelect}
                autoFocus
                onClose={() => {
                  setOpenSub(-1);
                  ref.current?.focus();
                }}
              />
            ) : null}
          </div>
        ),
      )}
    </div>
  );
}
