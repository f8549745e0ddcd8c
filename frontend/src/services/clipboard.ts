import { showAlert } from "./ui_actions";

// Copying texts for the user. The asynchronous clipboard is missing in pages that are not a
// secure context; there the old copy command of a hidden text area still works.

export const copyFailedText = "Copying to the clipboard failed: ";

function copyWithTextArea(text: string): boolean {
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  try {
    return document.execCommand("copy");
  } finally {
    area.remove();
  }
}

export async function copyText(text: string): Promise<void> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return;
    }
    if (!copyWithTextArea(text)) throw new Error("the browser refused");
  } catch (err) {
    showAlert("Error", copyFailedText + (err instanceof Error ? err.message : String(err)));
  }
}
