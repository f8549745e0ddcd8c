// Completions offered to a query editor bound to a session: the tables of the first database in
// that session's server information.

export interface Completion {
  label: string;
  type: "table";
}

interface ServerInfoShape {
  databases?: { tables?: { name?: unknown }[] | null }[] | null;
}

export function tableCompletions(serverInfo: unknown): Completion[] {
  const tables = (serverInfo as ServerInfoShape | null)?.databases?.[0]?.tables ?? [];
  return tables.flatMap((t) =>
    typeof t.name === "string" ? [{ label: t.name, type: "table" as const }] : [],
  );
}
