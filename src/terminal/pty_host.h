// PtyHost: interactive programs (the user's shell, a database's command-line client) running
// under pseudo-terminals, keyed by a terminal id the client chooses.
//
// Each terminal has two background tasks on the host's task runner: a reader that pushes the
// program's output to the client as "SCTerminalDataMessage" (coalesced into messages of up to
// about 64 KiB, a UTF-8 character split across reads carried whole into the next message) and
// a waiter that reaps the program, ends the reader and removes the terminal when the program
// ends. Stopping a terminal hangs up its process group, kills it after a grace period, and
// closes the pseudo-terminal only after its reader has ended.
//
// Thread-safety: every member may be called from any thread; the terminal table is guarded by
// one mutex that is never held across a read, a write to the client or a wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/client_sink.h"
#include "core/result.h"
#include "core/task_runner.h"

namespace talu::terminal {

// What a terminal runs. An empty `argv` means the user's shell: `SHELL`, else the login shell
// of the user's account, else "/bin/sh".
struct Command {
  std::vector<std::string> argv{};
  // Added to (or replacing in) the back end's environment.
  std::map<std::string, std::string> env{};
  // Working folder; empty means the user's home folder.
  std::string workingDirectory{};
};

// The body of "SCTerminalDataMessage" after the envelope.
struct TerminalOutput {
  std::string TerminalId;
  std::string Data;
};

struct PtyHostOptions {
  // How long a hung-up program may take to end before its process group is killed.
  std::chrono::milliseconds killGrace{2000};
  // Bound of one output message, and of the time spent gathering it.
  std::size_t maxChunk = 64 * 1024;
  std::chrono::milliseconds gatherTime{4};
};

class PtyHost {
 public:
  PtyHost(ClientSink& sink, std::shared_ptr<TaskRunner> runner, PtyHostOptions options = {});
  // Stops every terminal and waits (bounded) for their tasks.
  ~PtyHost();
  PtyHost(const PtyHost&) = delete;
  PtyHost& operator=(const PtyHost&) = delete;

  // Starts the user's shell under a new 24x80 pseudo-terminal. A running terminal with the
  // same id is stopped first. Fails, registering nothing, when the program cannot be found or
  // the pseudo-terminal cannot be made.
  Status StartTerminal(const std::string& terminalId);
  Status StartProgram(const std::string& terminalId, const Command& command);
  void ResizeTerminal(const std::string& terminalId, uint16_t rows, uint16_t cols);
  void StopTerminal(const std::string& terminalId);
  void WriteToTerminal(const std::string& terminalId, std::string_view bytes);

  // Shows `text` in the view of `terminalId` as if the terminal had written it (messages about a
  // program that could not be started).
  void Show(const std::string& terminalId, std::string_view text);

  // Running terminals.
  std::size_t Count() const;
  // Process id of a running terminal's program, or -1 (tests, diagnostics).
  int ProgramPid(const std::string& terminalId) const;
  // Stops every terminal and waits at most `limit` for their tasks to end; true when they did.
  bool StopAll(std::chrono::milliseconds limit);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Resolves `program` (a path, or a name looked up in PATH) to an executable file.
Result<std::string> FindProgram(const std::string& program);

// Length of an incomplete but so far valid UTF-8 sequence at the end of `bytes` (0 to 3).
std::size_t IncompleteUtf8Tail(std::string_view bytes);

}  // namespace talu::terminal
