// The client's console log. Every line is also recorded so that a debug view can show it; debug
// and warning lines reach the console only in development builds.

const recorded: string[] = [];
const maxRecorded = 2000;
const toConsole = import.meta.env.DEV && import.meta.env.MODE !== "test";

function record(level: string, parts: unknown[]): string {
  const line = `${level} ${parts.map((p) => (typeof p === "string" ? p : safeJson(p))).join(" ")}`;
  recorded.push(line);
  if (recorded.length > maxRecorded) recorded.shift();
  return line;
}

function safeJson(v: unknown): string {
  if (v instanceof Error) return v.message;
  try {
    return JSON.stringify(v);
  } catch {
    return String(v);
  }
}

export const log = {
  debug(...parts: unknown[]): void {
    record("DEBUG", parts);
    if (toConsole) console.debug(...parts);
  },
  warn(...parts: unknown[]): void {
    record("WARN", parts);
    if (toConsole) console.warn(...parts);
  },
  error(...parts: unknown[]): void {
    record("ERROR", parts);
    if (import.meta.env.MODE !== "test") console.error(...parts);
  },
  lines(): readonly string[] {
    return recorded;
  },
};
