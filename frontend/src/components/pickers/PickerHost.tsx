import { useEffect } from "react";
import { cancelPicker, installPickerWatch } from "../../services/pickers";
import { usePickerStore } from "../../store/picker_store";
import { DialogId, useUiStore } from "../../store/ui_store";
import { FilePickerDialog } from "./FilePickerDialog";
import { FolderPickerDialog } from "./FolderPickerDialog";
import "./pickers.css";

/** The open picker. Escape cancels it unless an alert over it takes the key first. */
export function PickerHost() {
  const request = usePickerStore((s) => s.request);

  useEffect(() => installPickerWatch(), []);

  useEffect(() => {
    if (!request) return;
    const onKey = (e: KeyboardEvent) => {
      if (
        e.key !== "Escape" ||
        e.defaultPrevented ||
        useUiStore.getState().activeDialog !== DialogId.None
      )
        return;
      e.preventDefault();
      cancelPicker();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [request]);

  if (!request) return null;
  return request.kind === "file" ? (
    <FilePickerDialog key={request.id} request={request} />
  ) : (
    <FolderPickerDialog key={request.id} request={request} />
  );
}
