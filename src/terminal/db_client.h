// The command that runs a database's own command-line client (psql, sqlite3, redis-cli) for a
// saved connection, in a terminal. Secrets go into the program's environment, which only the
// user can read, never onto its command line, which every user of the machine can read.
#pragma once

#include "core/records.h"
#include "core/result.h"
#include "terminal/pty_host.h"

namespace talu::terminal {

// Fails with a text for the user when the database kind has no client or the connection
// cannot be reached by one.
Result<Command> DbClientCommand(const Connection& connection);

}  // namespace talu::terminal
