// Child processes started by the back end: a program run to its end with its output captured,
// and a program started and left to run on its own. Programs are found through the executable
// search path and get their arguments as a list; no shell is involved unless the program is
// one. Stateless and thread-safe.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"

namespace talu::process {

struct Output {
  std::string Stdout;
  std::string Stderr;
  // Empty on exit status 0; otherwise "exit status N", "signal: N", or why it did not start.
  Status Run;
};

// Runs argv[0] with the arguments, standard input empty, working folder and environment those
// of the back end, and waits for it, capturing standard output and standard error whole.
Output Run(const std::vector<std::string>& argv);

// Starts argv[0] in a session of its own with standard streams on /dev/null and returns at
// once; the child is reaped in the background.
Status StartDetached(const std::vector<std::string>& argv);

}  // namespace talu::process
