/*
 * Builds the argument list and environment that start a database's command-line client for a saved
 * connection. SQLite gets its file as an argument; PostgreSQL gets every setting through PG
 * environment variables; Redis gets flags with its password in the environment; any other type, or
 * a non-SQLite connection using an SSH tunnel, fails with a message.
 */
#include "terminal/db_client.h"

namespace talu::terminal {

Result<Command> DbClientCommand(const Connection& c) {
  Command cmd;
  if (c.DatabaseType == "sqlite") {
    std::string path = c.InitialDatabase;
    if (path.empty()) return Fail("the connection names no database file");
    // A file named "-x.db" becomes "./-x.db", so sqlite3 reads it as a file name.
    if (path.front() == '-') path = "./" + path;  // never read as an option
    cmd.argv = {"sqlite3", path};
    return cmd;
  }
  // Checked after the SQLite branch, so a local file connection is never refused for its tunnel
  // setting.
  if (c.EnableSSHTunnelling)
    return Fail("the command-line client cannot reach a database through an SSH tunnel");
  if (c.DatabaseType == "postgres") {
    cmd.argv = {"psql"};
    auto set = [&](const char* name, const std::string& value) {
      // An empty field is left unset rather than set to an empty value.
      if (!value.empty()) cmd.env[name] = value;
    };
    set("PGHOST", c.Hostname);
    set("PGPORT", c.Port);
    set("PGUSER", c.Username);
    set("PGDATABASE", c.InitialDatabase);
    set("PGPASSWORD", c.Password);
    set("PGSSLMODE", c.SSLMode);
    set("PGAPPNAME", "talu");
    return cmd;
  }
  if (c.DatabaseType == "redis") {
    cmd.argv = {"redis-cli"};
    if (!c.Hostname.empty()) cmd.argv.insert(cmd.argv.end(), {"-h", c.Hostname});
    if (!c.Port.empty()) cmd.argv.insert(cmd.argv.end(), {"-p", c.Port});
    if (!c.Username.empty()) cmd.argv.insert(cmd.argv.end(), {"--user", c.Username});
    if (!c.InitialDatabase.empty()) cmd.argv.insert(cmd.argv.end(), {"-n", c.InitialDatabase});
    // The password goes into the environment only, never into argv.
    if (!c.Password.empty()) cmd.env["REDISCLI_AUTH"] = c.Password;
    return cmd;
  }
  return Fail("no command-line client is known for {} databases", c.DatabaseType);
}

}  // namespace talu::terminal
