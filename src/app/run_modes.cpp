#include "app/run_modes.h"

#include <cstdlib>
#include <iostream>
#include <optional>

#include "app/desktop_loader.h"
#include "app/flag_set.h"
#include "c2s/message_broker.h"
#include "c2s/workspace.h"
#include "core/embedded_fs.h"
#include "core/log.h"
#include "repos/connection_repository.h"
#include "repos/history_repository.h"
#include "shell/tty_adapter.h"
#include "shell/ws_adapter.h"
#include "terminal/pty_host.h"

namespace talu::app {
namespace {

// The assembled back end, alive for the rest of the process.
struct Backend {
  std::shared_ptr<IConnectionRepository> connections;
  std::shared_ptr<IHistoryRepo> history;
  std::unique_ptr<c2s::Workspace> workspace;
  std::unique_ptr<c2s::MessageBroker> broker;
  // Ends (its shells hung up) before the broker it pushes through.
  std::unique_ptr<terminal::PtyHost> terminals;
};

Backend Assemble(const RunContext& ctx) {
  Backend b;
  auto connections = NewConnectionRepo(ctx.dataDirectory);
  if (!connections) LOG_FATAL("{}", connections.error().Message());
  b.connections = *connections;
  b.history = NewHistoryRepo(ctx.dataDirectory, 10000, 1000000, 512, 0);
  b.workspace =
      std::make_unique<c2s::Workspace>(b.connections, b.history, ctx.config, ctx.dataDirectory);
  b.workspace->SetVersionInfo(ctx.versionInfo);
  b.broker = std::make_unique<c2s::MessageBroker>(ctx.dataDirectory);
  b.terminals = std::make_unique<terminal::PtyHost>(*b.broker, NewThreadTaskRunner());
  b.broker->SetPtyHost(b.terminals.get());
  b.broker->SetWorkspace(b.workspace.get());
  return b;
}

// Splits "user:password"; anything but exactly two parts is refused.
std::optional<BasicAuthOptions> ParseBasicAuth(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
    return std::nullopt;
  return BasicAuthOptions{text.substr(0, colon), text.substr(colon + 1)};
}

}  // namespace

int RunServer(const std::vector<std::string>& args, const RunContext& ctx) {
  std::string bind, basicAuth, adapter;
  int64_t port = 0;
  FlagSet flags("server");
  flags.String("bind", &bind, "127.0.0.1", "Address to bind to");
  flags.Int("port", &port, 4575, "Port to listen on");
  flags.String("basic-auth", &basicAuth, "", "Basic auth user:password");
  flags.String("adapter", &adapter, "ws", "Read input from websockets or standart input ws|stdin");
  switch (flags.Parse(args)) {
    case FlagSet::Outcome::kHelp: std::cerr << flags.Usage(); return 0;
    case FlagSet::Outcome::kError:
      std::cerr << flags.ErrorText() << "\n" << flags.Usage();
      return 2;
    case FlagSet::Outcome::kOk: break;
  }

  Backend backend = Assemble(ctx);
  if (adapter == "stdin") {
    shell::TtyAdapter tty;
    tty.SetMessageBroker(backend.broker.get());
    return tty.Start();
  }

  std::optional<BasicAuthOptions> auth;
  const char* envAuth = std::getenv("TALU_BASIC_AUTH");
  if (!basicAuth.empty() || envAuth) {
    auth = ParseBasicAuth(!basicAuth.empty() ? basicAuth : std::string(envAuth));
    if (!auth) LOG_FATAL("Invalid basic auth format");
  }
  shell::WsOptions options;
  options.bindAddr = bind;
  // An out-of-range port is refused by the listener with the fatal listen error.
  options.serverPort = port < 0 || port > 65535 ? -1 : static_cast<int>(port);
  options.basicAuthOptions = auth;
  shell::WsAdapter ws(std::move(options), embedded::FS::Instance().Sub("frontend"));
  ws.SetMessageBroker(backend.broker.get());
  return ws.Start();
}

int RunDesktopApp(const RunContext& ctx) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!((x11 && *x11) || (wayland && *wayland))) {
    std::cerr << "No display available for the desktop window; starting the server instead.\n";
    return RunServer({}, ctx);
  }
  auto module = LoadDesktopModule();
  if (!module) {
    LOG_ERROR("The desktop window cannot be shown: {}", module.error());
    std::cerr << "The desktop window cannot be shown (" << module.error()
              << "); starting the server instead.\n";
    return RunServer({}, ctx);
  }
  if (!module->initToolkit()) {
    std::cerr << "No display available for the desktop window; starting the server instead.\n";
    return RunServer({}, ctx);
  }
  // Kept for the rest of the process: background work may still use it after the window has
  // closed.
  auto* backend = new Backend(Assemble(ctx));
  return module->run(backend->broker.get());
}

int RunUpdate(const RunContext&) {
  LOG_ERROR("No updater is available in this build");
  return 1;
}

}  // namespace talu::app
