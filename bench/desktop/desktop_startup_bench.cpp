// Time from starting a process to the desktop window showing the client's welcome view, painted.
// Each sample is a fresh process (the toolkit starts once per process) with a fresh data folder
// holding the default settings, the real broker and workspace, and the client carried in the
// executable. Reported stages, as medians of the runs:
//   toolkit    the toolkit has opened the display
//   shown      the window is built and shown, the page requested
//   loaded     the page's document has finished loading (the baseline: an empty client)
//   welcome    the welcome view is painted (two animation frames after it appeared)
// and the ratio of "welcome" to the "loaded" baseline. Needs an X display (DISPLAY).
//   bench_desktop_startup [runs]     default 15 runs
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "c2s/message_broker.h"
#include "c2s/workspace.h"
#include "config/config_repository.h"
#include "core/embedded_fs.h"
#include "repos/connection_repository.h"
#include "repos/history_repository.h"
#include "shell/desktop/desktop_adapter.h"
#include "shell/desktop/desktop_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace talu;
using namespace talu::shell::desktop;

double MsSince(int64_t t0ns) {
  return (Clock::now().time_since_epoch().count() - t0ns) / 1e6;
}

// Watches the page for the welcome view and records when it has been painted.
constexpr const char* kWatcher = R"JS(
if (!window.__watch) {
  window.__watch = true;
  (function check() {
    if (document.querySelector('[data-welcome]')) {
      requestAnimationFrame(function () {
        requestAnimationFrame(function () { window.__painted = true; });
      });
    } else {
      setTimeout(check, 1);
    }
  })();
}
(document.readyState === 'complete' ? 'loaded' : '') + (window.__painted ? ' painted' : '')
)JS";

// One sample, in this process; prints four numbers (milliseconds since `t0ns`).
int RunOnce(int64_t t0ns) {
  if (!InitToolkit()) return 2;
  const double toolkit = MsSince(t0ns);
  const std::string dir = fmt::format("/tmp/talu-desktop-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  auto data = embedded::FS::Instance().Sub("data");
  for (const char* name : {"config.json", "keymap.json5", "mime.json5", "workspace.json"}) {
    if (auto bytes = data.Read(name)) std::ofstream(dir + "/" + name) << *bytes;
  }
  auto connections = NewConnectionRepo(dir);
  if (!connections) return 3;
  auto runner = NewThreadTaskRunner();
  auto* broker = new c2s::MessageBroker(runner);
  auto* workspace =
      new c2s::Workspace(*connections, NewHistoryRepo(dir, 10000, 1000000, 512, 0),
                         std::make_shared<ConfigManager>(std::make_shared<ConfigRepository>(dir)),
                         dir, runner, *broker);
  broker->SetWorkspace(workspace);
  auto* adapter = new DesktopAdapter();
  adapter->SetMessageBroker(broker);
  DesktopWindow& window = adapter->OpenWindow();
  const double shown = MsSince(t0ns);
  double loaded = 0, welcome = 0;
  while (MsSince(t0ns) < 30000 && welcome == 0) {
    auto state = window.EvaluateForTest(kWatcher, 1000).value_or("");
    if (loaded == 0 && state.find("loaded") != std::string::npos) loaded = MsSince(t0ns);
    if (state.find("painted") != std::string::npos) welcome = MsSince(t0ns);
  }
  std::printf("%.1f %.1f %.1f %.1f\n", toolkit, shown, loaded, welcome);
  std::fflush(stdout);
  std::filesystem::remove_all(dir);
  std::_Exit(welcome > 0 ? 0 : 4);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--once") return RunOnce(std::atoll(argv[2]));
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_desktop_startup: needs an X display (DISPLAY)\n");
    return 2;
  }
  std::vector<double> stage[4];
  for (int i = 0; i < runs; ++i) {
    const int64_t t0 = Clock::now().time_since_epoch().count();
    std::string cmd = fmt::format("'{}' --once {} 2>/dev/null", argv[0], t0);
    FILE* p = popen(cmd.c_str(), "r");
    double v[4] = {0, 0, 0, 0};
    const int got = p ? std::fscanf(p, "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]) : 0;
    if (p) pclose(p);
    if (got != 4 || v[3] <= 0) {
      std::fprintf(stderr, "run %d failed\n", i + 1);
      continue;
    }
    for (int s = 0; s < 4; ++s) stage[s].push_back(v[s]);
  }
  if (stage[3].empty()) return 1;
  fmt::print("desktop start-up, median of {} runs (ms from process start)\n", stage[3].size());
  fmt::print(
      "  toolkit  {:8.1f}\n  shown    {:8.1f}\n  loaded   {:8.1f}   (baseline)\n"
      "  welcome  {:8.1f}   ratio to baseline {:.2f}\n",
      Median(stage[0]), Median(stage[1]), Median(stage[2]), Median(stage[3]),
      Median(stage[3]) / Median(stage[2]));
  return 0;
}
