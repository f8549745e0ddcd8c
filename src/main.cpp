#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters/mssql/tds_conn.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  // Before any thread starts: nothing in the environment may redirect a SQL Server connection
  // (and the password sent on it) or dump its traffic.
  talu::mssql::ClearTdsEnvironment();
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = talu::app::Main(args);
  // The run modes have stopped their background work; a task that ignored its stop past the
  // shutdown grace may still be running, so the process ends here without running static
  // destructors under it. The log is already closed.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
