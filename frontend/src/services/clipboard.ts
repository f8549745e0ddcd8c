import { copyText as writeClipboard } from "../utils/clipboard";
import { showAlert } from "./ui_actions";

// Copying texts for the user: a failure is shown, not thrown.

export const copyFailedText = "Copying to the clipboard failed: ";

/** Copies `text`; resolves false (after showing why) when the clipboard could not be written. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await writeClipboard(text);
    return true;
  } catch (err) {
    showAlert("Error", copyFailedText + (err instanceof Error ? err.message : String(err)));
    return false;
  }
}
