import type { MouseEvent as ReactMouseEvent } from "react";
import { useEffect, useState } from "react";
import type { DocumentViewProps, GenericDocument } from "../../entities/document";
import {
  byteChar,
  bytesPerLine,
  controlByteChar,
  lineStarts,
  offsetText,
  selectedRange,
} from "./hex_view";
import "./redis.css";

// A byte sequence as lines of 32 bytes: the offset, the bytes in hexadecimal and the same bytes
// as characters. Pressing on a byte and moving over others selects the range between them, in
// both columns; a click on the free area below the lines clears it.

export function HexViewer({ doc }: DocumentViewProps<GenericDocument>) {
  const data = doc.data;
  const contents = Array.isArray(data.contents) ? (data.contents as string[]) : [];
  const [anchor, setAnchor] = useState<number | null>(null);
  const [current, setCurrent] = useState<number | null>(null);
  const [dragging, setDragging] = useState(false);
  const range = selectedRange(anchor, current);
  const selected = (i: number) => range !== null && i >= range[0] && i <= range[1];

  useEffect(() => {
    if (!dragging) return;
    const stop = () => setDragging(false);
    window.addEventListener("mouseup", stop);
    return () => window.removeEventListener("mouseup", stop);
  }, [dragging]);

  const press = (i: number) => (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    setAnchor(i);
    setCurrent(i);
    setDragging(true);
  };
  const enter = (i: number) => () => {
    if (dragging) setCurrent(i);
  };
  const clear = () => {
    setAnchor(null);
    setCurrent(null);
  };

  const cellProps = (i: number) => ({
    "data-index": i,
    "aria-selected": selected(i),
    onMouseDown: press(i),
    onMouseEnter: enter(i),
  });

  return (
    <div className="hex-view" role="grid" aria-label="Hex Viewer">
      {lineStarts(contents.length).map((start) => {
        const line = contents.slice(start, start + bytesPerLine);
        return (
          <div className="hex-view__line" role="row" key={start}>
            <span className="hex-view__offset">{offsetText(start)}</span>
            <span className="hex-view__hex">
              {line.map((hex, k) => (
                <span
                  key={k}
                  className={
                    "hex-view__byte" + (selected(start + k) ? " hex-view__byte--selected" : "")
                  }
                  {...cellProps(start + k)}
                >
                  {hex}
                </span>
              ))}
            </span>
            <span className="hex-view__chars">
              {line.map((hex, k) => {
                const ch = byteChar(hex);
                const cls =
                  "hex-view__char" +
                  (selected(start + k) ? " hex-view__char--selected" : "") +
                  (ch === controlByteChar ? " hex-view__control" : "");
                return (
                  <span key={k} className={cls} {...cellProps(start + k)}>
                    {ch}
                  </span>
                );
              })}
            </span>
          </div>
        );
      })}
      <div className="hex-view__free" data-hex-free onMouseDown={clear} />
    </div>
  );
}
