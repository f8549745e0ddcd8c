import { lazy, Suspense } from "react";
import type { DocumentViewProps, GenericDocument } from "../entities/document";

/** The terminal emulator's code, loaded when the first terminal opens instead of at start. */
export const loadTerminalView = () => import("./TerminalView");
const TerminalView = lazy(async () => ({ default: (await loadTerminalView()).TerminalView }));

/** A terminal document; its view appears once the emulator's code has loaded. */
export function TerminalDocumentView(props: DocumentViewProps<GenericDocument>) {
  return (
    <Suspense fallback={null}>
      <TerminalView {...props} />
    </Suspense>
  );
}
