import type { Connection } from "../api/messages";
import type { ConnectionFormValues, FormField } from "../entities/connection_form";
import { flagOn } from "../utils/build_info";

// The values of the New and Edit Connection forms, their validation, the connection-string
// import and the connection records built from them. Pure, so that the views stay thin.

export type { ConnectionFormValues, FormField } from "../entities/connection_form";

export const defaultPort = "5432";
export const defaultRedisPort = "6379";
export const defaultSshPort = "22";
export const sslModes = ["disable", "allow", "prefer", "require", "verify-ca", "verify-full"];
export const invalidConnectionStringText = "Invalid connection string.";
export const createSqliteQuestion = "The file does not exist. Create a new database?";

/** Connection-string schemes and the database types they stand for. */
const schemeTypes: Record<string, string> = {
  postgres: "postgres",
  postgresql: "postgres",
  sqlite: "sqlite",
};

export function unsupportedSchemeText(scheme: string): string {
  return `Connection strings of the kind "${scheme}://" are not supported; use postgresql:// or sqlite://.`;
}

/** Why a connection string cannot be imported, or null when it can. */
export function connectionStringError(text: string): string | null {
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//.exec(text.trim())?.[1];
  if (scheme && !(scheme.toLowerCase() in schemeTypes)) return unsupportedSchemeText(scheme);
  return parseConnectionString(text) ? null : invalidConnectionStringText;
}

export const emptyForm: ConnectionFormValues = {
  database_type: "postgres",
  name: "",
  color: "",
  hostname: "",
  port: defaultPort,
  username: "",
  password: "",
  initial_database: "",
  ssl_mode: "",
  parent_group_id: "",
  enable_ssh_tunnelling: false,
  ssh_hostname: "",
  ssh_port: defaultSshPort,
  ssh_username: "",
  ssh_password: "",
  ssh_private_key: "",
  ssh_pass_phrase: "",
};

/** The database types the forms offer; the build decides about SQL Server and Redis. */
export function databaseTypes(
  flags: Record<string, string>,
  edit: boolean,
): { value: string; label: string }[] {
  const types = [
    { value: "postgres", label: "Postgresql" },
    { value: "sqlite", label: "SQLite" },
  ];
  // A stored Redis connection keeps its type in the Edit form.
  if (!edit && flagOn(flags, "mssql")) types.push({ value: "mssql", label: "MS SQL Server" });
  if (flagOn(flags, "redis")) types.push({ value: "redis", label: "Redis" });
  return types;
}

/**
 * The form after the database type changed: a port still at the other type's default follows
 * the new type (Redis listens on 6379, PostgreSQL on 5432).
 */
export function withDatabaseType(f: ConnectionFormValues, type: string): ConnectionFormValues {
  const defaults = [defaultPort, defaultRedisPort, ""];
  if (!defaults.includes(f.port.trim())) return { ...f, database_type: type };
  return { ...f, database_type: type, port: type === "redis" ? defaultRedisPort : defaultPort };
}

/** The form's start values for a stored connection. */
export function formFromConnection(c: Connection): ConnectionFormValues {
  const ssh = c.ssh_tunnel_info;
  return {
    database_type: c.database_type,
    name: c.name,
    color: c.color,
    hostname: c.hostname,
    port: c.port,
    username: c.username,
    password: c.password,
    initial_database: c.initial_database,
    ssl_mode: c.ssl_mode,
    parent_group_id: c.parent_group_id,
    enable_ssh_tunnelling: c.enable_ssh_tunnelling,
    ssh_hostname: ssh?.hostname ?? "",
    ssh_port: ssh?.port || defaultSshPort,
    ssh_username: ssh?.username ?? "",
    ssh_password: ssh?.password ?? "",
    ssh_private_key: ssh?.private_key ?? "",
    ssh_pass_phrase: ssh?.pass_phrase ?? "",
  };
}

/**
 * Reads scheme "://" [user [":" password] "@"] host [":" port] ["/" path] ["?" parameters].
 * Returns the fields it fills, or null when the text has another form.
 */
export function parseConnectionString(text: string): Partial<Connection> | null {
  const m = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/(.*)$/s.exec(text.trim());
  if (!m) return null;
  const scheme = m[1] ?? "";
  const rest = m[2] ?? "";
  const databaseType = schemeTypes[scheme.toLowerCase()];
  if (!databaseType) return null;
  const beforeQuery = rest.split("?")[0]!;
  const at = beforeQuery.lastIndexOf("@");
  const userInfo = at >= 0 ? beforeQuery.slice(0, at) : "";
  const location = at >= 0 ? beforeQuery.slice(at + 1) : beforeQuery;
  const slash = location.indexOf("/");
  const hostPort = slash >= 0 ? location.slice(0, slash) : location;
  const path = slash >= 0 ? location.slice(slash + 1) : "";
  const hp = /^([^:/]+)(?::(\d{1,5}))?$/.exec(hostPort);
  if (!hp) return null;
  const colon = userInfo.indexOf(":");
  return {
    database_type: databaseType,
    hostname: hp[1],
    port: String(hp[2] ? Number(hp[2]) : Number(defaultPort)),
    username: colon >= 0 ? userInfo.slice(0, colon) : userInfo,
    password: colon >= 0 ? userInfo.slice(colon + 1) : "",
    initial_database: path,
    ssl_mode: "",
    dsn: text,
  };
}

/** Database types whose forms offer an SSH tunnel. */
export function offersTunnel(databaseType: string): boolean {
  return databaseType === "postgres" || databaseType === "mssql" || databaseType === "redis";
}

/** Tunnel fields that must be filled while the tunnel is on: where to log in, and as whom. */
function invalidTunnelFields(f: ConnectionFormValues): FormField[] {
  if (!f.enable_ssh_tunnelling || !offersTunnel(f.database_type)) return [];
  const needed: FormField[] = ["ssh_hostname", "ssh_username"];
  return needed.filter((k) => !String(f[k]).trim());
}

/**
 * Fields of the New form that stop it from being saved. A password is not one of them: servers
 * that take a login without one (trust or peer logins) exist, and "Test" accepts them too.
 */
export function invalidNewFields(f: ConnectionFormValues): FormField[] {
  const needed: FormField[] = ["name"];
  if (f.database_type === "postgres") needed.push("hostname", "username");
  if (f.database_type === "redis") needed.push("hostname");
  return [...needed.filter((k) => !String(f[k]).trim()), ...invalidTunnelFields(f)];
}

/** Fields of the Edit form that stop it from being saved (a password is not needed, as above). */
export function invalidEditFields(f: ConnectionFormValues): FormField[] {
  const needed: FormField[] = ["name"];
  // A Redis server needs neither a user nor a password (AUTH is sent only with a password).
  if (f.database_type === "redis") needed.push("hostname");
  else if (f.database_type !== "sqlite") needed.push("hostname", "username");
  return [...needed.filter((k) => !String(f[k]).trim()), ...invalidTunnelFields(f)];
}

/** The tunnel part of a record: the switch, and the tunnel's settings while it is on. */
function withTunnel(record: Connection, f: ConnectionFormValues): Connection {
  const on = f.enable_ssh_tunnelling && offersTunnel(f.database_type);
  const out: Connection = { ...record, enable_ssh_tunnelling: on };
  delete out.ssh_tunnel_info;
  if (on) {
    out.ssh_tunnel_info = {
      hostname: f.ssh_hostname.trim(),
      port: portText(f.ssh_port) || defaultSshPort,
      username: f.ssh_username,
      password: f.ssh_password,
      pass_phrase: f.ssh_pass_phrase,
      private_key: f.ssh_private_key.trim(),
    };
  }
  return out;
}

/** The record a New form saves or tests: no id, no group; the tunnel as the form shows it. */
export function newConnectionRecord(f: ConnectionFormValues): Connection {
  return withTunnel(
    {
      id: "",
      name: f.name,
      database_type: f.database_type,
      hostname: f.hostname,
      port: portText(f.port),
      username: f.username,
      password: f.password,
      dsn: "",
      initial_database: f.initial_database,
      ssl_mode: f.ssl_mode,
      color: f.color,
      enable_ssh_tunnelling: false,
      parent_group_id: "",
    },
    f,
  );
}

/** The record an Edit form saves; what the form does not show keeps its stored value. */
export function editedConnectionRecord(stored: Connection, f: ConnectionFormValues): Connection {
  const record: Connection = {
    ...stored,
    name: f.name,
    database_type: f.database_type,
    hostname: f.hostname,
    // The Edit form shows the port of a Redis connection only.
    port: f.database_type === "redis" ? portText(f.port) : stored.port,
    username: f.username,
    password: f.password,
    dsn: "",
    initial_database: f.initial_database,
    ssl_mode: f.ssl_mode,
    color: f.color,
    parent_group_id: f.parent_group_id,
    enable_ssh_tunnelling: f.enable_ssh_tunnelling,
  };
  return withTunnel(record, f);
}

/** A port as decimal text; what is not a number is sent as typed for the back end to refuse. */
function portText(port: string): string {
  const t = port.trim();
  return /^\d+$/.test(t) ? String(Number(t)) : t;
}

/** The DSN line of the Edit form; the password is never shown. */
export function dsnDisplay(f: ConnectionFormValues): string {
  const mask = f.password ? "******" : "";
  return `${f.database_type}://${f.username}:${mask}@${f.hostname}:5432/${f.initial_database}`;
}
