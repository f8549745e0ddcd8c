#include "app/run_modes.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "app/desktop_loader.h"
#include "app/flag_set.h"
#include "c2s/message_broker.h"
#include "c2s/workspace.h"
#include "core/embedded_fs.h"
#include "core/files.h"
#include "core/log.h"
#include "core/task_runner.h"
#include "extensions/extension_host.h"
#include "repos/connection_repository.h"
#include "repos/history_repository.h"
#include "shell/tty_adapter.h"
#include "shell/ws_adapter.h"
#include "terminal/pty_host.h"
#include "updater/update_manager.h"

namespace talu::app {
namespace {

// How long the end of a run mode waits for running requests after cancelling them.
constexpr std::chrono::seconds kShutdownGrace{10};

// The assembled back end. Members are destroyed in reverse order: the workspace (and with it
// the sessions), then the broker, then the stores; the runner goes last.
struct Backend {
  std::shared_ptr<TaskRunner> runner;
  std::shared_ptr<IConnectionRepository> connections;
  std::shared_ptr<IHistoryRepo> history;
  std::unique_ptr<c2s::MessageBroker> broker;
  std::unique_ptr<c2s::Workspace> workspace;
  // Pushes through the broker; its shells are ended before anything else.
  std::unique_ptr<terminal::PtyHost> terminals;
  // Pushes through the broker; its scripts are stopped with the terminals.
  std::unique_ptr<extensions::ExtensionHost> extensions;
};

std::unique_ptr<Backend> Assemble(const RunContext& ctx) {
  auto b = std::make_unique<Backend>();
  b->runner = NewThreadTaskRunner();
  auto connections = NewConnectionRepo(ctx.dataDirectory);
  if (!connections) LOG_FATAL("{}", connections.error().Message());
  b->connections = *connections;
  b->history = NewHistoryRepo(ctx.dataDirectory, 10000, 1000000, 512, 0);
  b->broker = std::make_unique<c2s::MessageBroker>(b->runner);
  b->workspace = std::make_unique<c2s::Workspace>(b->connections, b->history, ctx.config,
                                                  ctx.dataDirectory, b->runner, *b->broker);
  b->workspace->SetVersionInfo(ctx.versionInfo);
  b->broker->SetWorkspace(b->workspace.get());
  b->terminals = std::make_unique<terminal::PtyHost>(*b->broker, b->runner);
  b->broker->SetPtyHost(b->terminals.get());
  // The extension folders are read here; the engine itself is loaded by the first script.
  b->extensions = std::make_unique<extensions::ExtensionHost>(
      files::Join(ctx.dataDirectory, "extensions"), *ctx.config, *b->broker, b->runner);
  b->broker->SetExtensionHost(b->extensions.get());
  b->workspace->SetExtensionHost(b->extensions.get());
  b->workspace->SetUpdater(updater::GetUpdateManager(), b->runner);
  b->workspace->StartUpdateLoop(*b->broker);
  return b;
}

// Ends the back end after its transport has stopped: cancels the running requests and waits
// for them (their results still reach the transport, which is alive), detaches the transport,
// then destroys the back end in order. Requests that outlive the grace still use it, so then
// it is kept instead, and the process ends around them.
void TearDown(std::unique_ptr<Backend> backend) {
  // The terminals' tasks end with their programs, which are hung up here.
  backend->terminals->StopAll(kShutdownGrace);
  // Scripts are interrupted, a loop included, and their workers end.
  backend->extensions->StopAll(kShutdownGrace);
  bool idle = backend->runner->Shutdown(kShutdownGrace);
  backend->broker->SetBroadcastCallback({});
  if (!idle) {
    LOG_WARN("{} background tasks still running at shutdown; the back end is left to them",
             backend->runner->Running());
    (void)backend.release();
    return;
  }
  backend.reset();
}

// Splits "user:password"; anything but exactly two parts is refused.
std::optional<BasicAuthOptions> ParseBasicAuth(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
    return std::nullopt;
  return BasicAuthOptions{text.substr(0, colon), text.substr(colon + 1)};
}

// The desktop mode without a display serves the web client on the server's default address
// instead, and says where to open it.
constexpr std::string_view kNoDisplay =
    "No display: serving Talu at http://127.0.0.1:4575/ \u2014 open it in a browser\n";

}  // namespace

int RunServer(const std::vector<std::string>& args, const RunContext& ctx) {
  std::string bind, basicAuth, adapter;
  int64_t port = 0;
  FlagSet flags("server");
  flags.String("bind", &bind, "127.0.0.1", "Address to bind to");
  flags.Int("port", &port, 4575, "Port to listen on");
  flags.String("basic-auth", &basicAuth, "",
               "Basic auth user:password (visible to other local users in the process list; "
               "set TALU_BASIC_AUTH to pass it privately)");
  flags.String("adapter", &adapter, "ws", "Read input from websockets or standart input ws|stdin");
  switch (flags.Parse(args)) {
    case FlagSet::Outcome::kHelp: std::cerr << flags.Usage(); return 0;
    case FlagSet::Outcome::kError:
      std::cerr << flags.ErrorText() << "\n" << flags.Usage();
      return 2;
    case FlagSet::Outcome::kOk: break;
  }

  if (adapter == "stdin") {
    auto backend = Assemble(ctx);
    shell::TtyAdapter tty;
    tty.SetMessageBroker(backend->broker.get());
    int status = tty.Start();
    TearDown(std::move(backend));
    return status;
  }

  std::optional<BasicAuthOptions> auth;
  const char* envAuth = std::getenv("TALU_BASIC_AUTH");
  if (!basicAuth.empty() || envAuth) {
    auth = ParseBasicAuth(!basicAuth.empty() ? basicAuth : std::string(envAuth));
    if (!auth) LOG_FATAL("Invalid basic auth format");
    if (!basicAuth.empty())
      LOG_WARN(
          "The password of -basic-auth is visible to other local users in the process "
          "list; set TALU_BASIC_AUTH to pass it privately");
  }
  shell::WsOptions options;
  options.bindAddr = bind;
  // An out-of-range port is refused by the listener with the fatal listen error.
  options.serverPort = port < 0 || port > 65535 ? -1 : static_cast<int>(port);
  options.basicAuthOptions = auth;
  // SIGINT and SIGTERM stop the listener, so the back end below still ends in order.
  options.stopOnTerminationSignals = true;
  auto backend = Assemble(ctx);
  int status = 0;
  {
    shell::WsAdapter ws(std::move(options), embedded::FS::Instance().Sub("frontend"));
    ws.SetMessageBroker(backend->broker.get());
    status = ws.Start();
    TearDown(std::move(backend));
  }
  return status;
}

int RunDesktopApp(const RunContext& ctx) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!((x11 && *x11) || (wayland && *wayland))) {
    std::cerr << kNoDisplay;
    return RunServer({}, ctx);
  }
  auto module = LoadDesktopModule();
  if (!module) {
    LOG_ERROR("The desktop window cannot be shown: {}", module.error());
    std::cerr << "The desktop window cannot be shown (" << module.error() << ").\n" << kNoDisplay;
    return RunServer({}, ctx);
  }
  if (!module->initToolkit()) {
    std::cerr << kNoDisplay;
    return RunServer({}, ctx);
  }
  // The back end is assembled while the window's page starts loading; run returns once the
  // window has closed and the module has detached it from the broker.
  std::unique_ptr<Backend> backend;
  int status = module->run([&] {
    backend = Assemble(ctx);
    return backend->broker.get();
  });
  TearDown(std::move(backend));
  return status;
}

int RunUpdate(const RunContext&) {
  auto manager = updater::GetUpdateManager();
  if (!manager) {
    std::cerr << "Update failed: the update manager is not set up\n";
    return 1;
  }
  auto done = manager->SelfUpdate([] { std::cout << "Update finished" << std::endl; });
  if (!done) {
    std::cerr << "Update failed: " << done.error().Message() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace talu::app
