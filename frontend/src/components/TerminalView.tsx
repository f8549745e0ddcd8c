import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef } from "react";
import { attachTerminalView, sendTerminalInput, sendTerminalResize } from "../services/terminal";
import type { DocumentViewProps, GenericDocument } from "../entities/document";

/**
 * A terminal document: the terminal emulator sized to its pane. Keystrokes go to the program,
 * its output is written here, and every change of the fitted size is sent to the back end so
 * that the program lays out its screen for the size shown.
 */
export function TerminalView({ doc }: DocumentViewProps<GenericDocument>) {
  const host = useRef<HTMLDivElement>(null);
  const id = doc.id;

  useEffect(() => {
    const element = host.current;
    if (!element) return;
    const term = new Terminal({
      cursorBlink: true,
      fontFamily: "ui-monospace, 'DejaVu Sans Mono', monospace",
      fontSize: 13,
      scrollback: 5000,
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(element);
    let rows = 0;
    let cols = 0;
    const refit = () => {
      if (element.clientWidth === 0 || element.clientHeight === 0) return;
      fit.fit();
      if (term.rows !== rows || term.cols !== cols) {
        rows = term.rows;
        cols = term.cols;
        sendTerminalResize(id, rows, cols);
      }
    };
    const detach = attachTerminalView(doc, (data) => term.write(data));
    const input = term.onData((data) => sendTerminalInput(id, data));
    const observer = new ResizeObserver(() => refit());
    observer.observe(element);
    refit();
    return () => {
      observer.disconnect();
      input.dispose();
      detach();
      term.dispose();
    };
    // The view belongs to one document for its whole life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  return <div className="terminal-view" data-terminal-id={id} ref={host} />;
}
