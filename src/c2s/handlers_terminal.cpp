// Terminals: open, resize and close ("CSTerminalCtl") and keystrokes ("CSTerminalMessage").
// Neither message gets a reply; output arrives as "SCTerminalDataMessage" pushes.
#include <cstdint>

#include "c2s/handlers.h"
#include "c2s/workspace.h"
#include "core/log.h"
#include "terminal/db_client.h"
#include "terminal/pty_host.h"

namespace talu::c2s::handlers {
namespace {

// A decimal 16-bit unsigned number. Text that is not one gives 0, a number above the range
// 65535; both with the reason.
uint16_t ParseUint16(const std::string& text, std::string& error) {
  // Checked before any arithmetic, so empty text or any non-digit character, such as a sign or a
  // space, fails at once.
  bool digits = !text.empty();
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits) {
    error = "parsing \"" + text + "\": invalid syntax";
    return 0;
  }
  // Accumulated in 32 bits and checked after every digit, so it cannot wrap: "70000" passes 65535
  // at its fifth digit and gives 65535, while "0065535" gives 65535 with no error.
  uint32_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) {
      error = "parsing \"" + text + "\": value out of range";
      return 65535;
    }
  }
  return static_cast<uint16_t>(value);
}

// A missing Data map or member is parsed as empty text, which gives 0 and logs the reason.
uint16_t SizeMember(const CSTerminalCtl& msg, const char* name) {
  std::string text;
  if (msg.Data)
    if (auto it = msg.Data->find(name); it != msg.Data->end()) text = it->second;
  std::string error;
  uint16_t value = ParseUint16(text, error);
  if (!error.empty()) {
    LOG_INFO("Cannot parse {} as uint16: {}", name, text);
    LOG_ERROR("{}", error);
  }
  return value;
}

// A message for the user, in red on a line of its own, in the terminal's view.
void ShowInTerminal(terminal::PtyHost& host, const std::string& terminalId,
                    const std::string& text) {
  // ANSI escape \x1b[31m turns red on, \x1b[0m resets it, and \r\n ends the line for a raw
  // terminal.
  host.Show(terminalId, "\x1b[31m" + text + "\x1b[0m\r\n");
}

// Runs the database's own command-line client for the session `data["sessionId"]`.
void OpenDbClient(MessageBroker& b, terminal::PtyHost& host, const CSTerminalCtl& msg) {
  // A missing sessionId reaches findSessionById as empty text.
  std::string sessionId;
  if (msg.Data)
    if (auto it = msg.Data->find("sessionId"); it != msg.Data->end()) sessionId = it->second;
  // Each step that fails writes its reason into the terminal and stops: the session, then its
  // connection, then the client command, then the program on PATH.
  auto session = b.workspace().findSessionById(sessionId);
  if (!session) {
    ShowInTerminal(host, msg.TerminalId, session.error().Message());
    return;
  }
  auto connection = b.workspace().findConnectionById((*session)->connectionId);
  if (!connection) {
    ShowInTerminal(host, msg.TerminalId, connection.error().Message());
    return;
  }
  auto command = terminal::DbClientCommand(*connection);
  if (!command) {
    ShowInTerminal(host, msg.TerminalId,
                   "Cannot open a command-line client: " + command.error().Message());
    return;
  }
  // argv[0] is looked up before starting, so a client that is not installed gets its own message
  // instead of a start error.
  if (auto found = terminal::FindProgram(command->argv[0]); !found) {
    ShowInTerminal(host, msg.TerminalId,
                   "The command-line client \"" + command->argv[0] +
                       "\" is not installed on this computer (it was not found in PATH).");
    return;
  }
  // A start failure is both logged and shown to the user in the terminal.
  if (auto started = host.StartProgram(msg.TerminalId, *command); !started) {
    LOG_INFO("Error starting terminal");
    LOG_ERROR("{}", started.error().Message());
    ShowInTerminal(host, msg.TerminalId,
                   "Cannot start " + command->argv[0] + ": " + started.error().Message());
  }
}

}  // namespace

// Any action other than the four below is ignored without a log line.
void TerminalCtl(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSTerminalCtl>();
  auto* host = b.ptyHost();
  // With no terminal host, every control message is dropped after one log line.
  if (!host) {
    LOG_ERROR("[PTYHS] Terminals are not available in this process");
    return;
  }
  if (msg.Action == "open") {
    if (auto started = host->StartTerminal(msg.TerminalId); !started) {
      LOG_INFO("Error starting terminal");
      LOG_ERROR("{}", started.error().Message());
    }
  } else if (msg.Action == "resize") {
    // A bad size still goes through, with 0 or 65535 in place of the unreadable value.
    uint16_t rows = SizeMember(msg, "rows");
    uint16_t cols = SizeMember(msg, "cols");
    host->ResizeTerminal(msg.TerminalId, rows, cols);
  } else if (msg.Action == "close") {
    host->StopTerminal(msg.TerminalId);
  } else if (msg.Action == "openClient") {
    OpenDbClient(b, *host, msg);
  }
}

void TerminalMessage(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSTerminalMessage>();
  // Keystrokes are dropped silently when there is no host, unlike control messages.
  if (auto* host = b.ptyHost()) host->WriteToTerminal(msg.TerminalId, msg.Message);
}

}  // namespace talu::c2s::handlers
