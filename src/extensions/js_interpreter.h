// Interpreter: one JavaScript interpreter for one running extension script.
//
// The engine is JavaScriptCore through its GLib API. Its library is opened on the first
// interpreter, not at start-up, so a process that runs no extension (and `-version`) never
// pays for loading it; in the desktop mode the web view has it loaded already.
//
// An interpreter belongs to the thread that created it: every member but Interrupt must be
// called on that thread. Interrupt may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talu::extensions {

// What a script hands to the global `postMessage`.
struct PostedMessage {
  std::string extensionId;  // as the script wrote it (may be empty)
  std::string type;
  std::string dataJson;  // the `data` value as compact JSON text ("" when it has no JSON form)
};

// The globals a script reaches the host through.
struct InterpreterHooks {
  std::function<void(const std::string& text)> log;
  std::function<void(PostedMessage message)> post;
};

class Interpreter {
 public:
  virtual ~Interpreter() = default;
  // Runs script text at the top level; a thrown error comes back as its text.
  virtual Status Run(std::string_view script) = 0;
  // Calls the global `onmessage` with `this` undefined and `{data: text}`.
  // Fails with "onmessage is not a function" or the text of what the call threw.
  virtual Status CallOnMessage(std::string_view text) = 0;
  // Ends the script that is running now (a loop included) as soon as the engine checks, and
  // every later run at once. Safe from any thread.
  virtual void Interrupt() = 0;
};

// Opens the engine on first use and makes an interpreter with `log`, `postMessage` and the
// string `__extensionId` (set as a value, never as script text). Fails with a clear text when
// the engine cannot be loaded.
Result<std::unique_ptr<Interpreter>> NewInterpreter(const std::string& extensionId,
                                                    InterpreterHooks hooks);

// True when the engine's library has been opened in this process (tests, benchmarks).
bool EngineLoaded();

}  // namespace talu::extensions
