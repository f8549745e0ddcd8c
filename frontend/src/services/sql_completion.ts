// Completion for the SQL editor, as pure functions: what the cursor stands in (a table name after
// FROM or JOIN, a column after SELECT or WHERE, a column after "alias.", a table after "schema.")
// and the candidates ranked for that place. The schema comes from the session's server
// information; columns a table's record does not carry are named as missing, for the editor to
// fetch once and ask again.

export type CompletionKind = "keyword" | "table" | "view" | "column" | "schema" | "function";

export interface Completion {
  label: string;
  type: CompletionKind;
  /** Higher ranks first (-99..99). */
  boost?: number;
  detail?: string;
  /** The text inserted, when it differs from the label (a name that must be quoted). */
  apply?: string;
}

export interface SchemaTable {
  /** The name as the tree shows it: "schema.table" outside the default schema. */
  name: string;
  kind: "table" | "view";
  /** Column names; null when the server information did not carry them. */
  columns: string[] | null;
}

export interface SchemaModel {
  tables: SchemaTable[];
  /** Lower-cased name (and, for "schema.table", the bare table name) to its table. */
  byName: Map<string, SchemaTable>;
  schemas: string[];
  /** Candidates of every table and view, built once per schema. */
  tableOptions: Completion[];
  schemaOptions: Completion[];
}

export const sqlKeywords: readonly string[] = [
  "SELECT",
  "FROM",
  "WHERE",
  "AND",
  "OR",
  "NOT",
  "NULL",
  "IS",
  "IN",
  "LIKE",
  "ILIKE",
  "BETWEEN",
  "EXISTS",
  "JOIN",
  "INNER",
  "LEFT",
  "RIGHT",
  "FULL",
  "OUTER",
  "CROSS",
  "ON",
  "USING",
  "AS",
  "GROUP",
  "BY",
  "ORDER",
  "HAVING",
  "LIMIT",
  "OFFSET",
  "ASC",
  "DESC",
  "DISTINCT",
  "UNION",
  "ALL",
  "INTERSECT",
  "EXCEPT",
  "CASE",
  "WHEN",
  "THEN",
  "ELSE",
  "END",
  "INSERT",
  "INTO",
  "VALUES",
  "UPDATE",
  "SET",
  "DELETE",
  "CREATE",
  "TABLE",
  "VIEW",
  "INDEX",
  "DROP",
  "ALTER",
  "ADD",
  "COLUMN",
  "PRIMARY",
  "KEY",
  "FOREIGN",
  "REFERENCES",
  "UNIQUE",
  "DEFAULT",
  "CHECK",
  "CONSTRAINT",
  "WITH",
  "RECURSIVE",
  "RETURNING",
  "BEGIN",
  "COMMIT",
  "ROLLBACK",
  "TRUE",
  "FALSE",
  "EXPLAIN",
  "ANALYZE",
  "IF",
  "CAST",
  "TRUNCATE",
];

const commonFunctions = [
  "count",
  "sum",
  "avg",
  "min",
  "max",
  "coalesce",
  "nullif",
  "lower",
  "upper",
  "length",
  "trim",
  "ltrim",
  "rtrim",
  "replace",
  "substr",
  "round",
  "abs",
  "cast",
];
const dialectFunctions: Record<string, string[]> = {
  postgres: [
    "now",
    "current_date",
    "current_timestamp",
    "date_trunc",
    "extract",
    "to_char",
    "to_date",
    "to_timestamp",
    "string_agg",
    "array_agg",
    "json_agg",
    "jsonb_agg",
    "generate_series",
    "concat",
    "concat_ws",
    "position",
    "substring",
    "split_part",
    "regexp_replace",
    "greatest",
    "least",
    "age",
    "row_number",
    "rank",
    "dense_rank",
    "lag",
    "lead",
    "pg_size_pretty",
  ],
  sqlite: [
    "ifnull",
    "iif",
    "instr",
    "printf",
    "format",
    "group_concat",
    "date",
    "time",
    "datetime",
    "julianday",
    "strftime",
    "random",
    "typeof",
    "total",
    "hex",
    "quote",
    "json_extract",
    "row_number",
    "rank",
    "dense_rank",
    "lag",
    "lead",
  ],
};

const keywordSet = new Set(sqlKeywords);

/** The text that names an identifier in SQL: as it is when plain, else in double quotes. */
export function quoteName(name: string): string {
  if (/^[A-Za-z_][A-Za-z0-9_$]*$/.test(name) && !keywordSet.has(name.toUpperCase())) return name;
  return `"${name.replaceAll('"', '""')}"`;
}

function quoteQualified(name: string): string {
  const dot = name.indexOf(".");
  if (dot <= 0) return quoteName(name);
  return `${quoteName(name.slice(0, dot))}.${quoteName(name.slice(dot + 1))}`;
}

interface InfoShape {
  databases?:
    | {
        tables?: { name?: unknown; fields?: { name?: unknown }[] | null }[] | null;
        views?: { name?: unknown; fields?: { name?: unknown }[] | null }[] | null;
      }[]
    | null;
}

const models = new WeakMap<object, SchemaModel>();

/** The schema of a session's server information (the first database), built once per record. */
export function schemaModel(serverInfo: unknown): SchemaModel {
  if (serverInfo && typeof serverInfo === "object") {
    const known = models.get(serverInfo);
    if (known) return known;
  }
  const db = (serverInfo as InfoShape | null)?.databases?.[0];
  const tables: SchemaTable[] = [];
  const add = (
    list: { name?: unknown; fields?: { name?: unknown }[] | null }[] | null | undefined,
    kind: "table" | "view",
  ) => {
    for (const t of list ?? []) {
      if (typeof t.name !== "string") continue;
      const fields = t.fields ?? [];
      const columns = fields.flatMap((f) => (typeof f.name === "string" ? [f.name] : []));
      tables.push({ name: t.name, kind, columns: columns.length > 0 ? columns : null });
    }
  };
  add(db?.tables, "table");
  add(db?.views, "view");
  const model = buildModel(tables);
  if (serverInfo && typeof serverInfo === "object") models.set(serverInfo, model);
  return model;
}

export function buildModel(tables: SchemaTable[]): SchemaModel {
  const byName = new Map<string, SchemaTable>();
  const schemas = new Set<string>();
  for (const t of tables) {
    byName.set(t.name.toLowerCase(), t);
    const dot = t.name.indexOf(".");
    if (dot > 0) {
      schemas.add(t.name.slice(0, dot));
      const bare = t.name.slice(dot + 1).toLowerCase();
      if (!byName.has(bare)) byName.set(bare, t);
    }
  }
  const tableOptions = tables.map((t): Completion => ({
    label: t.name,
    type: t.kind,
    detail: t.kind,
    ...(quoteQualified(t.name) !== t.name ? { apply: quoteQualified(t.name) } : {}),
  }));
  const schemaOptions = [...schemas].map((s): Completion => ({
    label: s,
    type: "schema",
    detail: "schema",
  }));
  return { tables, byName, schemas: [...schemas], tableOptions, schemaOptions };
}

// ---- reading the statement around the cursor ----

type TokenKind = "word" | "quoted" | "string" | "number" | "punct";
interface Token {
  kind: TokenKind;
  /** Words upper-cased; quoted names without their quotes. */
  text: string;
  /** The name as written (without quotes). */
  raw: string;
}

/** Tokens of a piece of SQL; `open` is true when the piece ends inside a string or comment. */
function tokenize(sql: string): { tokens: Token[]; open: boolean } {
  const tokens: Token[] = [];
  let i = 0;
  while (i < sql.length) {
    const c = sql[i]!;
    if (/\s/.test(c)) {
      i++;
    } else if (c === "-" && sql[i + 1] === "-") {
      const nl = sql.indexOf("\n", i);
      if (nl === -1) return { tokens, open: true };
      i = nl + 1;
    } else if (c === "/" && sql[i + 1] === "*") {
      const close = sql.indexOf("*/", i + 2);
      if (close === -1) return { tokens, open: true };
      i = close + 2;
    } else if (c === "'") {
      let j = i + 1;
      for (;;) {
        const close = sql.indexOf("'", j);
        if (close === -1) return { tokens, open: true };
        if (sql[close + 1] === "'") {
          j = close + 2;
          continue;
        }
        i = close + 1;
        break;
      }
      tokens.push({ kind: "string", text: "", raw: "" });
    } else if (c === '"' || c === "`") {
      const close = sql.indexOf(c, i + 1);
      if (close === -1) return { tokens, open: true };
      const inner = sql.slice(i + 1, close);
      tokens.push({ kind: "quoted", text: inner, raw: inner });
      i = close + 1;
    } else if (/[A-Za-z_]/.test(c)) {
      let j = i + 1;
      while (j < sql.length && /[\w$]/.test(sql[j]!)) j++;
      const w = sql.slice(i, j);
      tokens.push({ kind: "word", text: w.toUpperCase(), raw: w });
      i = j;
    } else if (/[0-9]/.test(c)) {
      let j = i + 1;
      while (j < sql.length && /[\w.]/.test(sql[j]!)) j++;
      tokens.push({ kind: "number", text: sql.slice(i, j), raw: sql.slice(i, j) });
      i = j;
    } else {
      tokens.push({ kind: "punct", text: c, raw: c });
      i++;
    }
  }
  return { tokens, open: false };
}

/** A table named in the statement, with the alias it goes by. */
export interface ScopeTable {
  name: string;
  alias: string | null;
}

const tableListKeywords = new Set(["FROM", "JOIN", "UPDATE", "INTO", "TABLE"]);
/** Words that end a table reference (so they are no alias). */
const clauseWords = new Set([
  "WHERE",
  "GROUP",
  "ORDER",
  "HAVING",
  "LIMIT",
  "OFFSET",
  "JOIN",
  "INNER",
  "LEFT",
  "RIGHT",
  "FULL",
  "OUTER",
  "CROSS",
  "ON",
  "USING",
  "SET",
  "VALUES",
  "UNION",
  "EXCEPT",
  "INTERSECT",
  "RETURNING",
  "NATURAL",
  "WINDOW",
  "SELECT",
  "AS",
]);

function nameText(t: Token | undefined): string | null {
  if (!t) return null;
  if (t.kind === "quoted") return t.text;
  if (t.kind === "word" && !keywordSet.has(t.text)) return t.text;
  return null;
}

/** The tables that FROM, JOIN, UPDATE and INTO name in a statement, with their aliases. */
function tablesInScope(tokens: readonly Token[]): ScopeTable[] {
  const out: ScopeTable[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i]!;
    if (t.kind !== "word" || !tableListKeywords.has(t.text)) continue;
    let j = i + 1;
    for (;;) {
      const first = tokens[j];
      if (!first || nameText(first) === null) break;
      let name = first.raw;
      j++;
      while (tokens[j]?.text === "." && tokens[j + 1] && nameText(tokens[j + 1]) !== null) {
        name += "." + tokens[j + 1]!.raw;
        j += 2;
      }
      let alias: string | null = null;
      if (tokens[j]?.kind === "word" && tokens[j]!.text === "AS") j++;
      const a = tokens[j];
      if (a && (a.kind === "quoted" || (a.kind === "word" && !clauseWords.has(a.text)))) {
        if (nameText(a) !== null) {
          alias = a.raw;
          j++;
        }
      }
      out.push({ name, alias });
      if (t.text !== "FROM" || tokens[j]?.text !== ",") break;
      j++;
    }
  }
  return out;
}

export type CompletionPlace = "table" | "column" | "keyword";

export interface CompletionPlan {
  /** UTF-16 offset where the word being completed starts. */
  from: number;
  options: Completion[];
  /** Tables in scope whose columns are not known yet: fetch them and ask again. */
  missing: string[];
  place: CompletionPlace | "qualified";
}

/** The statement around `pos`: the text from the last ";" before it to the next ";" after it. */
function statementAround(text: string, pos: number): { before: string; after: string } {
  // A long script is read only near the cursor, so that typing stays fast.
  const windowSize = 20_000;
  const start = Math.max(0, pos - windowSize);
  const head = text.slice(start, pos);
  let cut = -1;
  let inSingle = false;
  let inDouble = false;
  for (let i = 0; i < head.length; i++) {
    const c = head[i];
    if (c === "'" && !inDouble) inSingle = !inSingle;
    else if (c === '"' && !inSingle) inDouble = !inDouble;
    else if (c === ";" && !inSingle && !inDouble) cut = i;
  }
  const tail = text.slice(pos, pos + windowSize);
  const end = tail.indexOf(";");
  return { before: head.slice(cut + 1), after: end === -1 ? tail : tail.slice(0, end) };
}

function columnsOf(
  model: SchemaModel,
  name: string,
  fetched: (table: string) => string[] | null,
): { table: SchemaTable | null; columns: string[] | null } {
  const table = model.byName.get(name.toLowerCase()) ?? null;
  if (!table) return { table: null, columns: null };
  return { table, columns: table.columns ?? fetched(table.name) };
}

function columnOptions(table: string, columns: string[], boost: number): Completion[] {
  return columns.map((c) => ({
    label: c,
    type: "column" as const,
    boost,
    detail: table,
    ...(quoteName(c) !== c ? { apply: quoteName(c) } : {}),
  }));
}

function functionOptions(dialect: string, boost: number): Completion[] {
  const names = [...commonFunctions, ...(dialectFunctions[dialect] ?? [])];
  return [...new Set(names)].map((f) => ({ label: f, type: "function" as const, boost }));
}

function keywordOptions(boost: number): Completion[] {
  return sqlKeywords.map((k) => ({ label: k, type: "keyword" as const, boost }));
}

/**
 * What to offer at `pos` of `text`: null inside a string or a comment and after a qualifier that
 * names nothing known. `fetched` gives the columns fetched earlier for a table (null when not).
 */
export function completionPlan(
  text: string,
  pos: number,
  model: SchemaModel,
  dialect: string,
  fetched: (table: string) => string[] | null = () => null,
  explicit = false,
): CompletionPlan | null {
  const { before, after } = statementAround(text, pos);
  const word = /[\w$]*$/.exec(before)![0];
  const from = pos - word.length;
  const head = before.slice(0, before.length - word.length);
  const lexed = tokenize(head);
  if (lexed.open) return null;
  if (!word && !explicit && !head.endsWith(".")) return null;
  const tokens = lexed.tokens;
  const rest = tokenize(word + after).tokens;
  const all = [...tokens, ...rest.slice(word ? 1 : 0)];
  const scope = tablesInScope(all);
  const missing = new Set<string>();
  const columnsFor = (name: string) => {
    const found = columnsOf(model, name, fetched);
    if (found.table && !found.columns) missing.add(found.table.name);
    return found;
  };

  // "qualifier." : the columns of an alias or a table, or the tables of a schema.
  const last = tokens[tokens.length - 1];
  if (last?.text === "." && tokens.length >= 2) {
    const qualifierToken = tokens[tokens.length - 2]!;
    const qualifier = qualifierToken.raw;
    const aliased = scope.find((s) => s.alias?.toLowerCase() === qualifier.toLowerCase());
    const tableName = aliased?.name ?? qualifier;
    const found = columnsFor(tableName);
    if (found.table) {
      return {
        from,
        options: columnOptions(found.table.name, found.columns ?? [], 50),
        missing: [...missing],
        place: "qualified",
      };
    }
    const schema = model.schemas.find((s) => s.toLowerCase() === qualifier.toLowerCase());
    if (schema) {
      const prefix = schema + ".";
      const options = model.tables
        .filter((t) => t.name.startsWith(prefix))
        .map((t): Completion => {
          const bare = t.name.slice(prefix.length);
          return {
            label: bare,
            type: t.kind,
            detail: t.kind,
            ...(quoteName(bare) !== bare ? { apply: quoteName(bare) } : {}),
          };
        });
      return { from, options, missing: [], place: "qualified" };
    }
    return null;
  }

  const place = placeOf(tokens);
  let options: Completion[];
  if (place === "table") {
    options = [
      ...model.tableOptions.map((o) => ({ ...o, boost: 50 })),
      ...model.schemaOptions.map((o) => ({ ...o, boost: 40 })),
      ...keywordOptions(0),
    ];
  } else if (place === "column") {
    const cols: Completion[] = [];
    for (const s of scope) {
      const found = columnsFor(s.name);
      if (found.table && found.columns)
        cols.push(...columnOptions(found.table.name, found.columns, 50));
    }
    const aliases = scope.flatMap((s): Completion[] =>
      s.alias ? [{ label: s.alias, type: "table", boost: 30, detail: `alias of ${s.name}` }] : [],
    );
    options = [
      ...cols,
      ...aliases,
      ...functionOptions(dialect, 20),
      ...keywordOptions(10),
      ...model.tableOptions.map((o) => ({ ...o, boost: -10 })),
    ];
  } else {
    options = [...keywordOptions(30), ...model.tableOptions, ...functionOptions(dialect, 0)];
  }
  return { from, options, missing: [...missing], place };
}

const columnClauses = new Set([
  "SELECT",
  "WHERE",
  "AND",
  "OR",
  "ON",
  "BY",
  "SET",
  "HAVING",
  "NOT",
  "WHEN",
  "THEN",
  "ELSE",
  "DISTINCT",
  "CASE",
  "RETURNING",
  "BETWEEN",
  "IN",
  "LIKE",
  "ILIKE",
  "IS",
]);
const operatorChars = new Set(["=", "<", ">", "(", "+", "-", "*", "/", "%", "|", "!"]);

/** What the word at the end of `tokens` stands in: a table, a column or a keyword. */
function placeOf(tokens: readonly Token[]): CompletionPlace {
  const prev = tokens[tokens.length - 1];
  if (!prev) return "keyword";
  if (prev.kind === "word" && tableListKeywords.has(prev.text)) return "table";
  if (prev.kind === "word" && columnClauses.has(prev.text)) return "column";
  if (prev.kind === "punct" && operatorChars.has(prev.text)) return "column";
  if (prev.text === ",") {
    // A comma continues the list of its clause.
    for (let i = tokens.length - 2; i >= 0; i--) {
      const t = tokens[i]!;
      if (t.kind !== "word") continue;
      if (t.text === "FROM") return "table";
      if (columnClauses.has(t.text) || t.text === "VALUES" || t.text === "INTO") return "column";
    }
    return "column";
  }
  return "keyword";
}
