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
//   bench_desktop_startup trace      one run's timeline: the page's own timings (navigation,
//                                    each file it loaded, paints) and each message the back
//                                    end sent it, in milliseconds from process start
#include <fmt/format.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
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
      performance.mark('welcome in the document');
      requestAnimationFrame(function () {
        performance.mark('welcome: first frame');
        requestAnimationFrame(function () { window.__painted = true; });
      });
    } else {
      setTimeout(check, 1);
    }
  })();
}
(document.readyState === 'complete' ? 'loaded' : '') + (window.__painted ? ' painted' : '')
)JS";

// The page's own timings as "<ms since its time origin> <what>" lines, with the time origin as
// milliseconds since the epoch on the first line.
constexpr const char* kPageTimeline = R"JS(
(function () {
  var out = [String(performance.timeOrigin)];
  var nav = performance.getEntriesByType('navigation')[0];
  if (nav) {
    ['fetchStart', 'responseEnd', 'domInteractive', 'domContentLoadedEventEnd', 'loadEventEnd']
      .forEach(function (k) { out.push(nav[k].toFixed(1) + ' navigation ' + k); });
  }
  performance.getEntriesByType('resource').forEach(function (e) {
    out.push(e.startTime.toFixed(1) + ' load ' + e.name.replace(/^.*\//, '') + ' (until ' +
             e.responseEnd.toFixed(1) + ')');
  });
  performance.getEntriesByType('mark').forEach(function (e) {
    out.push(e.startTime.toFixed(1) + ' mark ' + e.name);
  });
  performance.getEntriesByType('paint').forEach(function (e) {
    out.push(e.startTime.toFixed(1) + ' ' + e.name);
  });
  return out.join('\n');
})()
)JS";

double EpochMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One sample, in this process; prints four numbers (milliseconds since `t0ns`), then with
// `trace` the run's timeline.
int RunOnce(int64_t t0ns, bool trace) {
  if (!InitToolkit()) return 2;
  const double toolkit = MsSince(t0ns);
  // As the desktop run mode does: the window and its page load first, the back end is assembled
  // while the page's processes start.
  auto* adapter = new DesktopAdapter();
  DesktopWindow& window = adapter->OpenWindow();
  const double shown = MsSince(t0ns);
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
  adapter->SetMessageBroker(broker);
  const double assembled = MsSince(t0ns);
  // Process start on the wall clock, to place the page's timings.
  const double startEpochMs = EpochMs() - MsSince(t0ns);
  std::vector<std::string> sent;  // "<ms> <message type>", any thread
  std::mutex sentMu;
  if (trace) {
    broker->SetBroadcastSharedCallback([&, adapter](const SharedText& t) {
      const auto type = t.text.substr(0, 80);
      {
        std::lock_guard lock(sentMu);
        sent.push_back(fmt::format("{:.1f} back end sends {}", MsSince(t0ns), type));
      }
      adapter->SendShared(t);
    });
  }
  double loaded = 0, welcome = 0;
  while (MsSince(t0ns) < 30000 && welcome == 0) {
    auto state = window.EvaluateForTest(kWatcher, 1000).value_or("");
    if (loaded == 0 && state.find("loaded") != std::string::npos) loaded = MsSince(t0ns);
    if (state.find("painted") != std::string::npos) welcome = MsSince(t0ns);
    // Between looks the window's loop runs on its own, so that watching does not keep the page
    // busy: a look every 4 ms at most.
    const double next = MsSince(t0ns) + 4;
    while (welcome == 0 && MsSince(t0ns) < next) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
    }
  }
  std::printf("%.1f %.1f %.1f %.1f\n", toolkit, shown, loaded, welcome);
  if (trace) {
    std::vector<std::pair<double, std::string>> lines;
    auto timeline = window.EvaluateForTest(kPageTimeline, 5000).value_or("");
    // The evaluation's value is a JSON string: undo its escapes of newlines and quotes.
    std::string text;
    for (size_t i = 1; i + 1 < timeline.size(); ++i) {
      if (timeline[i] == '\\' && i + 2 < timeline.size()) {
        const char c = timeline[++i];
        text += c == 'n' ? '\n' : c;
      } else {
        text += timeline[i];
      }
    }
    double origin = 0;
    size_t pos = 0;
    for (bool first = true; pos < text.size(); first = false) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      if (first) {
        origin = std::atof(line.c_str()) - startEpochMs;
        continue;
      }
      const size_t space = line.find(' ');
      lines.emplace_back(origin + std::atof(line.c_str()), "page: " + line.substr(space + 1));
    }
    {
      std::lock_guard lock(sentMu);
      for (const auto& l : sent)
        lines.emplace_back(std::atof(l.c_str()), l.substr(l.find(' ') + 1));
    }
    lines.emplace_back(toolkit, "toolkit open");
    lines.emplace_back(shown, "window shown");
    lines.emplace_back(assembled, "back end assembled");
    lines.emplace_back(loaded, "seen loaded");
    lines.emplace_back(welcome, "seen welcome painted");
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [ms, what] : lines) std::printf("%8.1f  %s\n", ms, what.c_str());
  }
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
  if (argc == 4 && std::string(argv[1]) == "--once")
    return RunOnce(std::atoll(argv[2]), std::string(argv[3]) == "trace");
  if (argc == 2 && std::string(argv[1]) == "trace") {
    const int64_t t0 = Clock::now().time_since_epoch().count();
    std::string cmd = fmt::format("'{}' --once {} trace 2>/dev/null", argv[0], t0);
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_desktop_startup: needs an X display (DISPLAY)\n");
    return 2;
  }
  std::vector<double> stage[4];
  for (int i = 0; i < runs; ++i) {
    const int64_t t0 = Clock::now().time_since_epoch().count();
    std::string cmd = fmt::format("'{}' --once {} time 2>/dev/null", argv[0], t0);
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
