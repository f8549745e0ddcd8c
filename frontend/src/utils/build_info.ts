// Values fixed when the client is built.

declare const __TALUFF__: Record<string, string>;
declare const __BUILDMODE__: string;
declare const __COMMITHASH__: string;
declare const __BUILDTIME__: string;
declare const __CLIENT_VERSION__: string;

export const buildFlags: Record<string, string> = __TALUFF__;
export const buildMode: string = __BUILDMODE__;
export const commitHash: string = __COMMITHASH__;
export const buildTime: string = __BUILDTIME__;
export const clientVersion: string = __CLIENT_VERSION__;

/** A flag is on only when its value is the text "true"; a missing flag is off. */
export function flagOn(flags: Record<string, string>, name: string): boolean {
  return flags[name] === "true";
}

export function buildInfoText(): string {
  return [
    "BUILDMODE=" + buildMode,
    "TALUFF=" + JSON.stringify(buildFlags),
    "COMMITHASH=" + commitHash,
    "BUILDTIME=" + buildTime,
  ].join("\n");
}
