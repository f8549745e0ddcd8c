import { log } from "../utils/log";
import { openHelp } from "./documents";

// Links of help pages: "help://" pages open in the help viewer, web addresses in the system's
// browser (a plain browser opens a tab; the desktop window hands them to the default browser).

export const helpScheme = "help://";

export type HelpLinkTarget = { kind: "help"; path: string } | { kind: "web"; url: string } | null;

export function helpLinkTarget(url: string): HelpLinkTarget {
  const u = url.trim();
  if (u.startsWith(helpScheme)) return { kind: "help", path: u };
  if (/^https?:\/\/[^\s]+$/i.test(u)) return { kind: "web", url: u };
  return null;
}

export function openHelpLink(url: string): void {
  const target = helpLinkTarget(url);
  if (!target) {
    log.warn("help link not followed", url);
    return;
  }
  if (target.kind === "help") void openHelp(target.path);
  else window.open(target.url, "_blank", "noopener,noreferrer");
}
