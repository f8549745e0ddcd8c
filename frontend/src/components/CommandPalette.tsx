import type { KeyboardEvent as ReactKeyboardEvent } from "react";
import { useEffect, useMemo, useRef, useState } from "react";
import { SearchIcon } from "../designerui";
import { TextInput } from "../designerui";
import { runCommand } from "../services/commands";
import { filterPalette, moveSelection } from "../services/palette_match";
import { closePalette } from "../services/ui_actions";
import { useCommandStore } from "../store/command_store";
import { useUiStore } from "../store/ui_store";

export const palettePlaceholder = "Search for commands, tables, fields";

/** The command palette: type to filter, Up and Down to choose, Enter to run, Escape to close. */
export function CommandPalette() {
  const visible = useUiStore((s) => s.commandPaletteVisible);
  return visible ? <PaletteBox /> : null;
}

function PaletteBox() {
  const commands = useCommandStore((s) => s.palette);
  const [filter, setFilter] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const shown = useMemo(() => filterPalette(commands, filter), [commands, filter]);

  // The first match is selected whenever the selection would be empty or no longer matches.
  let index = shown.findIndex((c) => c.id === selectedId);
  if (index < 0 && shown.length > 0) index = 0;

  useEffect(() => inputRef.current?.focus(), []);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (!boxRef.current?.contains(e.target as Node)) closePalette();
    };
    document.addEventListener("mousedown", onDown, true);
    return () => document.removeEventListener("mousedown", onDown, true);
  }, []);

  const runAt = (i: number) => {
    const command = shown[i];
    closePalette();
    if (command) runCommand(command);
  };

  const onKeyDown = (e: ReactKeyboardEvent) => {
    switch (e.key) {
      case "ArrowDown":
      case "ArrowUp": {
        const next = moveSelection(index, e.key === "ArrowDown" ? 1 : -1, shown.length);
        setSelectedId(shown[next]?.id ?? null);
        break;
      }
      case "Enter":
        runAt(index);
        break;
      case "Escape":
        closePalette();
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  };

  return (
    <div className="palette" ref={boxRef} role="dialog" aria-label="Command palette">
      <div className="palette__search">
        <SearchIcon />
        <TextInput
          ref={inputRef}
          className="palette__input"
          placeholder={palettePlaceholder}
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
          onKeyDown={onKeyDown}
          aria-label={palettePlaceholder}
          spellCheck={false}
        />
      </div>
      {shown.length > 0 ? (
        <ul className="palette__list" role="listbox">
          {shown.map((c, i) => (
            <li
              key={c.id}
              role="option"
              aria-selected={i === index}
              className={`palette__item${i === index ? " is-selected" : ""}`}
              onMouseMove={() => c.id !== selectedId && setSelectedId(c.id)}
              onClick={() => runAt(i)}
            >
              {c.name}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
