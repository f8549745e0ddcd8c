import { copyText as writeClipboard } from "../utils/clipboard";
import { showAlert } from "./ui_actions";

// Copying texts for the user: a failure is shown, not thrown.

export const copyFailedText = "Copying to the clipboard failed: ";

export async function copyText(text: string): Promise<void> {
  try {
    await writeClipboard(text);
  } catch (err) {
    showAlert("Error", copyFailedText + (err instanceof Error ? err.message : String(err)));
  }
}
