#include "app/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/flag_set.h"
#include "app/run_modes.h"
#include "core/embedded_fs.h"
#include "core/files.h"
#include "core/log.h"
#include "core/version.h"
#include "updater/update_manager.h"

namespace talu::app {
namespace {

const char* Env(const char* name) {
  return std::getenv(name);
}

constexpr const char* kFirstRunFile = "firstrun";
// Files and folders that start-up creates are writable by their owner only, whatever the
// umask allows.
constexpr mode_t kDataFileMode = 0644;
constexpr mode_t kLogFolderMode = 0755;

// Creates `path` and its missing parents with `mode`; failures show when the log is opened.
void MakeFolders(const std::string& path, mode_t mode) {
  std::string prefix;
  size_t from = 0;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    prefix = path.substr(0, slash);
    if (!prefix.empty()) ::mkdir(prefix.c_str(), mode);
    from = slash + 1;
  }
}

// An error that ends start-up reaches the terminal, whatever the log target: the log file
// is not where a user looks when the program does not start.
int EndStartup(const std::string& message) {
  LOG_ERROR("{}", message);
  if (!log::WritesToStderr()) std::cerr << "talu: " << message << "\n";
  log::Close();
  return 1;
}

}  // namespace

std::string SettingsDirectory() {
  if (const char* appdata = Env("APPDATA")) return files::Join(appdata, "orvo");
  if (const char* xdg = Env("XDG_CONFIG_HOME"); xdg && *xdg) return files::Join(xdg, "orvo");
  auto home = files::HomeDirectory();
  return files::Join(files::Join(home ? *home : std::string("."), ".config"), "orvo");
}

std::string LogDirectory() {
  return files::Join(SettingsDirectory(), "logs");
}

Status ExtractEmbeddedData(const std::string& dataDirectory) {
  auto data = embedded::FS::Instance().Sub("data");
  for (const std::string& path : data.Walk("")) {
    std::string target = files::Join(dataDirectory, files::BaseName(path));
    if (files::Exists(target)) continue;
    LOG_INFO("Extracting embedded file {} to {}", "data/" + path, target);
    auto bytes = data.Read(path);
    auto written = files::WritePlain(target, bytes.value_or(""), 0644);
    if (!written) {
      LOG_ERROR("Cannot write embedded file");
      // The file's name comes with the write error, for the line shown on the terminal.
      return Fail(Error::Wrap("Cannot write embedded file: ", written.error()));
    }
  }
  return Ok();
}

Status FirstRun(const std::string& dataDirectory, ConfigManager& config) {
  if (auto extracted = ExtractEmbeddedData(dataDirectory); !extracted) return extracted;
  std::string marker = files::Join(dataDirectory, kFirstRunFile);
  if (files::Exists(marker)) return Ok();
  LOG_INFO("First run detected, creating firstrun file");
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  if (auto w = files::WritePlain(marker, std::to_string(now), kDataFileMode); !w) return w;
  auto user = config.GetUserConfig();
  if (!user) return std::unexpected(user.error());
  auto home = files::HomeDirectory();
  if (!home) return std::unexpected(home.error());
  user->DefaultExportDirectory = *home;
  (void)config.SetUserConfig(*user);  // the proposal is a convenience; a failed write is ignored
  return Ok();
}

int Main(const std::vector<std::string>& args) {
  const std::string settingsDir = SettingsDirectory();
  const std::string logDir = LogDirectory();
  const char* envData = Env("TALU_DATA_DIR");
  const char* envLog = Env("TALU_LOG_DIR");

  // The default log folder is created up front (one level only) so that, in the default
  // layout, the data directory exists as its parent. Targets that are not folders are skipped.
  std::string defaultLog = envLog ? envLog : logDir;
  if (defaultLog != "tty" && !defaultLog.starts_with("http"))
    ::mkdir(defaultLog.c_str(), kLogFolderMode);

  std::string dataFlag, logFlag, logLevel;
  bool showVersion = false;
  FlagSet flags("talu");
  flags.String("data-dir", &dataFlag, envData ? envData : settingsDir, "Data directory");
  flags.String("log-dir", &logFlag, envLog ? envLog : logDir, "Log directory");
  flags.String("log-level", &logLevel, "exceptions", "Log level");
  flags.Bool("version", &showVersion, false, "Print version");
  switch (flags.Parse(args)) {
    case FlagSet::Outcome::kHelp: std::cerr << flags.Usage(); return 0;
    case FlagSet::Outcome::kError:
      std::cerr << flags.ErrorText() << "\n" << flags.Usage();
      return 2;
    case FlagSet::Outcome::kOk: break;
  }

  std::string dataDir = !dataFlag.empty() ? dataFlag : (envData ? envData : settingsDir);
  std::string logTarget = !logFlag.empty() ? logFlag : (envLog ? envLog : logDir);

  if (showVersion) {
    auto v = version::GetVersion();
    std::cout << "version: " << v["version"] << " arch: " << v["arch"] << " os: " << v["os"]
              << " releaseId: " << v["unique_id"] << "\n";
    return 0;
  }

  if (logTarget != "tty" && !logTarget.starts_with("http")) {
    MakeFolders(logTarget, kLogFolderMode);
  }
  if (auto ok = log::Init({logTarget, logLevel == "debug"}); !ok) {
    std::cerr << ok.error().Message() << "\n";
    return 1;
  }

  auto config = std::make_shared<ConfigManager>(std::make_shared<ConfigRepository>(dataDir));
  if (auto ok = FirstRun(dataDir, *config); !ok) return EndStartup(ok.error().Message());

  RunContext ctx;
  ctx.dataDirectory = dataDir;
  ctx.config = config;
  ctx.versionInfo = version::GetVersion();
  ctx.systemConfig = config->TryGetSystemConfig();
  // The executable's path is resolved here, once: after an update has replaced the file, the
  // running process's own link names a deleted file.
  updater::InitUpdateManager(ctx.versionInfo, dataDir, ctx.systemConfig.UpdateURL);

  const auto& rest = flags.Args();
  int status = 0;
  if (rest.empty()) {
    status = RunDesktopApp(ctx);
  } else if (rest[0] == "server") {
    status = RunServer(std::vector<std::string>(rest.begin() + 1, rest.end()), ctx);
  } else if (rest[0] == "update") {
    status = RunUpdate(ctx);
  } else {
    LOG_FATAL("Unknown subcommand");
  }
  log::Close();
  return status;
}

}  // namespace talu::app
