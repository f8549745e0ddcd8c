#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = talu::app::Main(args);
  // Background tasks (a late query result, a history refresh) may still be running; the process
  // ends here without running static destructors under them. The log is already closed.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
