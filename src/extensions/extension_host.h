// ExtensionHost: the extensions a user placed under "<data>/extensions/dev", their scripts
// running in interpreters of their own, and the messages between those scripts and the client.
//
// Extensions are trusted code: through the client a script can run shell commands, read and
// write files and send any client message. The checks here (paths of "res://" confined to the
// extension's folder, the extension id a message carries) stop path tricks and accidents, not
// a hostile extension.
//
// Each running script has a worker task on the host's task runner and a queue: running a
// script and delivering a client message only enqueue, so a script that never returns cannot
// hold the thread that dispatches the client's messages. Running a script again for the same
// extension replaces its interpreter: later messages go to the new one and the old one is
// stopped. Scripts post through the ClientSink as "SCExtensionMessage".
//
// Thread-safety: every member may be called from any thread. `mu_` guards the loaded and
// running tables and is never held across a file access, a script or a send.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_manager.h"
#include "core/client_sink.h"
#include "core/records.h"
#include "core/result.h"
#include "core/task_runner.h"
#include "extensions/js_interpreter.h"

namespace talu::extensions {

// The body of "SCExtensionMessage" after the envelope.
struct ExtensionMessage {
  std::string ExtensionId;
  std::string Type;
  json::JsonAny Data;
};

// Makes the interpreter of one running script (tests replace the engine).
using InterpreterFactory = std::function<Result<std::unique_ptr<Interpreter>>(
    const std::string& extensionId, InterpreterHooks hooks)>;

struct ExtensionHostOptions {
  InterpreterFactory newInterpreter = NewInterpreter;
  // Client messages waiting for one script beyond this are dropped with a warning.
  std::size_t maxQueuedMessages = 10000;
};

class ExtensionHost {
 public:
  // Loads the descriptions of the extensions under `extensionsPath`/dev (once).
  ExtensionHost(std::string extensionsPath, ConfigManager& config, ClientSink& sink,
                std::shared_ptr<TaskRunner> runner, ExtensionHostOptions options = {});
  // Stops every script (bounded wait).
  ~ExtensionHost();
  ExtensionHost(const ExtensionHost&) = delete;
  ExtensionHost& operator=(const ExtensionHost&) = delete;

  const std::string& ExtensionsPath() const { return extensionsPath_; }
  // Every loaded extension, in load order.
  std::vector<Extension> Extensions() const;
  // The text of the extension's "web.js".
  Result<std::string> GetWebScript(const std::string& extensionId);
  // Starts the extension's script in a new interpreter on a worker of its own, replacing (and
  // stopping) one that runs for the same id. Fails at once for an unknown id.
  Status RunScript(const std::string& extensionId);
  // Queues a client message for the running script's `onmessage`.
  void SendMessage(const std::string& extensionId, const std::string& text);
  // Keeps the configuration and writes it to the extension's "config.db".
  Status SetExtensionConfiguration(const std::string& extensionId,
                                   const std::map<std::string, std::string>& configuration);
  // Toggles the extension between enabled and disabled in the system configuration. On
  // failure nothing changes and the error is returned.
  Status DisableExtension(const std::string& extensionId);
  // The file that "res://<id>/<path>" names, refused when it lies outside the extension's
  // folder, lexically or once symbolic links are resolved.
  Result<std::string> ResolveResourcePath(const std::string& path) const;

  // Running scripts (tests, benchmarks).
  std::size_t RunningCount() const;
  // Stops every script and waits at most `limit` for their workers; true when they ended.
  bool StopAll(std::chrono::milliseconds limit);

  struct Running;

 private:
  void Load();
  const Extension* findLoaded(const std::string& extensionId) const;  // mu_ held
  void Post(const std::string& ownId, PostedMessage message);

  std::string extensionsPath_;
  ConfigManager& config_;
  ClientSink& sink_;
  std::shared_ptr<TaskRunner> runner_;
  ExtensionHostOptions options_;
  std::mutex toggleMu_;  // one toggle at a time, so `enabled` follows the stored list
  mutable std::mutex mu_;
  std::vector<Extension> loaded_;
  std::map<std::string, std::shared_ptr<Running>> running_;
  std::vector<std::shared_ptr<Running>> stopped_;  // replaced, until their workers end
};

}  // namespace talu::extensions

namespace talu::json {
template <>
struct JsonFields<extensions::ExtensionMessage> {
  using T = extensions::ExtensionMessage;
  static constexpr auto kFields = std::make_tuple(Field("extensionId", &T::ExtensionId),
                                                  Field("type", &T::Type), Field("data", &T::Data));
};
}  // namespace talu::json
