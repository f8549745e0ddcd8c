import { DocumentType } from "../entities/document_types";

export const maxTabCaptionWidth = 200;

/** Tabs never shrink below this; more tabs than fit scroll, and the overflow list reaches them. */
export const minTabCaptionWidth = 130;

/**
 * Width of each tab caption: the smaller of 200 and (bar width − 20) ÷ tab count, rounded down,
 * but never narrower than a caption stays readable.
 */
export function tabWidth(barWidth: number, tabCount: number): number {
  if (tabCount <= 0) return maxTabCaptionWidth;
  const share = Math.floor((barWidth - 20) / tabCount);
  return Math.max(minTabCaptionWidth, Math.min(maxTabCaptionWidth, share));
}

/** Whether the tabs are wider together than the bar (then the overflow list is offered). */
export function tabsOverflow(barWidth: number, tabCount: number): boolean {
  return tabCount * tabWidth(barWidth, tabCount) > barWidth - 20;
}

const accentKinds: ReadonlySet<string> = new Set([
  DocumentType.Query,
  DocumentType.TableData,
  DocumentType.Export,
  DocumentType.DatabaseInfo,
  DocumentType.NewConnection,
  DocumentType.EditConnection,
]);

/** The accent colour of a tab, or none. */
export function tabAccent(
  doc: { type: string; color?: unknown; connection?: unknown },
  onlyWithMultipleSessions: boolean,
  openSessions: number,
): string | undefined {
  if (!accentKinds.has(doc.type)) return undefined;
  if (onlyWithMultipleSessions && openSessions <= 1) return undefined;
  // The Edit Connection form holds its colour in the connection record it edits.
  const color =
    doc.type === DocumentType.EditConnection && !doc.color
      ? (doc.connection as { color?: unknown } | undefined)?.color
      : doc.color;
  return typeof color === "string" && color ? color : undefined;
}
