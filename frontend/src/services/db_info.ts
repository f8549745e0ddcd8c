import type { ServerInfo } from "../api/messages";
import { sizeText } from "../utils/size_text";

// What the database information view shows, worked out from the server information.

/** A server-information value as text; a missing value is empty, a record is its JSON. */
export function paramText(v: unknown): string {
  if (v === undefined || v === null) return "";
  if (typeof v === "string") return v;
  if (typeof v === "number" || typeof v === "boolean" || typeof v === "bigint") return String(v);
  try {
    return JSON.stringify(v) ?? "";
  } catch {
    return "";
  }
}

/** A non-zero number or a non-empty text. */
export function paramPresent(v: unknown): boolean {
  if (typeof v === "number") return v !== 0 && !Number.isNaN(v);
  return typeof v === "string" && v !== "";
}

/** A size value (a number, or a text holding a number of bytes) in the size text. */
export function paramSizeText(v: unknown): string {
  const n = typeof v === "number" ? v : Number(paramText(v).trim());
  return Number.isFinite(n) ? sizeText(Math.round(n)) : paramText(v);
}

export function logoOf(databaseType: string): { src: string; width: number } {
  const dir = "/app_assets/images/";
  switch (databaseType) {
    case "sqlite":
      return { src: dir + "sqlite.png", width: 32 };
    case "redis":
      return { src: dir + "redis.png", width: 32 };
    case "mssql":
      return { src: dir + "sql-server.png", width: 48 };
    default:
      return { src: dir + "postgres.png", width: 32 };
  }
}

export interface DbInfoLines {
  general: string[];
  health: string[];
}

export function dbInfoLines(databaseType: string, info: ServerInfo | null): DbInfoLines {
  const p = info?.exParams ?? {};
  const general = [
    "Database Name: " + paramText(p.CurrentDatabase),
    "Database Type: " + databaseType,
    "Connection Status: active",
  ];
  if (paramPresent(p.ConnectionCount)) {
    general.push(
      "Connections: " + paramText(p.ConnectionCount) + " / " + paramText(p.MaxConnections),
    );
  }
  general.push("Version: " + paramText(p.Version));
  const health = ["Server start: " + paramText(p.ServerBootTime)];
  if (paramPresent(p.DatabaseSize)) health.push("Database Size: " + paramSizeText(p.DatabaseSize));
  return { general, health };
}

export interface StructureRow {
  name: string;
  size: string;
}

/** The tables of the first database, largest first (equal sizes keep their order). */
export function structureRows(info: ServerInfo | null): StructureRow[] {
  const tables = [...(info?.databases?.[0]?.tables ?? [])];
  const size = (n: unknown) => (typeof n === "number" && Number.isFinite(n) ? n : 0);
  tables.sort((a, b) => size(b.tableSizeBytes) - size(a.tableSizeBytes));
  return tables.map((t) => ({ name: t.name, size: sizeText(size(t.tableSizeBytes)) }));
}
