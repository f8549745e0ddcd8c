// The run modes that serve a client: assembly of the back end (stores, workspace, broker) and
// the one transport chosen on the command line. Runs on the main thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/config_manager.h"
#include "shell/ws_auth.h"

namespace talu::app {

struct RunContext {
  std::string dataDirectory;
  std::shared_ptr<ConfigManager> config;
  std::map<std::string, std::string> versionInfo;
  SystemConfig systemConfig;
};

// Credentials of the WebSocket server; absent means no authentication.
using BasicAuthOptions = shell::BasicAuthOptions;

// The server subcommand: returns the exit status.
int RunServer(const std::vector<std::string>& args, const RunContext& ctx);
// No subcommand: the desktop window.
int RunDesktopApp(const RunContext& ctx);
// The "update" subcommand.
int RunUpdate(const RunContext& ctx);

}  // namespace talu::app
