// Writing text to the system clipboard. The asynchronous clipboard needs a secure page; the
// desktop page and loopback addresses are, other hosts may not be, so the old copy command is
// the fallback.

function copyWithSelection(text: string): boolean {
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

/** Copies `text`; rejects when neither way reached the clipboard. */
export async function copyText(text: string): Promise<void> {
  try {
    if (navigator.clipboard) {
      await navigator.clipboard.writeText(text);
      return;
    }
  } catch {
    // Falls through to the copy command.
  }
  if (!copyWithSelection(text)) throw new Error("the clipboard cannot be written from this page");
}

/** Reads the clipboard's text; rejects when the page may not read it. */
export async function pasteText(): Promise<string> {
  if (!navigator.clipboard) throw new Error("the clipboard cannot be read from this page");
  return navigator.clipboard.readText();
}
