import { DocumentType } from "../entities/document_types";

export const maxTabCaptionWidth = 200;

/** Width of each tab caption: the smaller of 200 and (bar width − 20) ÷ tab count, rounded down. */
export function tabWidth(barWidth: number, tabCount: number): number {
  if (tabCount <= 0) return maxTabCaptionWidth;
  return Math.max(0, Math.min(maxTabCaptionWidth, Math.floor((barWidth - 20) / tabCount)));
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
  doc: { type: string; color?: unknown },
  onlyWithMultipleSessions: boolean,
  openSessions: number,
): string | undefined {
  if (!accentKinds.has(doc.type)) return undefined;
  if (onlyWithMultipleSessions && openSessions <= 1) return undefined;
  return typeof doc.color === "string" && doc.color ? doc.color : undefined;
}
