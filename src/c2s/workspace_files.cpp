// The workspace side of local files and pseudo files, favourite folders, dropped files, shell
// commands, the data directory in the file manager and the sample database. Everything here
// runs on the calling thread; the workspace lock is only taken by SetFavoriteFolders.
#include <filesystem>

#include "c2s/workspace.h"
#include "config/config_repository.h"
#include "core/embedded_fs.h"
#include "core/file_info.h"
#include "core/files.h"
#include "core/gzip.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/process.h"
#include "core/records_json.h"
#include "core/version.h"
#include "extensions/extension_host.h"

extern char** environ;

namespace talu::c2s {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kHttpPrefix = "http://";
constexpr std::string_view kHelpPrefix = "help://";
constexpr std::string_view kResPrefix = "res://";
constexpr std::string_view kAppVersion = "app://version";
constexpr std::string_view kAppUpdaterLatest = "app://updater/latest";
constexpr std::string_view kAppConnections = "app://connections.json";
constexpr std::string_view kAppSysconf = "app://sysconf.json";
constexpr std::string_view kTaluEnv = "talu://env";
// The embedded help collection keeps its documents under this folder.
constexpr std::string_view kHelpFolder = "help/";

constexpr std::string_view kInvalidPath = "Invalid path for readStaticFile: ";
constexpr std::string_view kUnknownExtension = "Cannot find extension with the given unique id: ";
constexpr std::string_view kNoUpdateManager =
    "app://updater/latest: no update information, this build has no update manager";
constexpr std::string_view kNoUpdater = "This build cannot update itself";

// The server's own password is never shown; its presence is.
constexpr std::string_view kBasicAuthVariable = "TALU_BASIC_AUTH";
constexpr std::string_view kMaskedValue = "********";

constexpr std::string_view kSampleName = "Sample Database - World Cities";
constexpr std::string_view kSampleFile = "sample.sqlite";

// Reads of "http://" addresses run on the dispatching thread: a server that never answers
// must not hold every later message of that transport.
constexpr http::Timeouts kHttpTimeouts{30s, 30s};
// Saved files are documents, not programs: never created executable. A file that exists keeps
// its mode.
constexpr mode_t kWriteMode = 0666;
constexpr mode_t kExtensionWriteMode = 0666;
// The client refuses to open larger files; a read never holds more than this in memory.
constexpr size_t kMaxReadBytes = size_t{50} << 20;

Result<std::string> ReadHelpDocument(const std::string& path) {
  std::string name = path.substr(kHelpPrefix.size());
  if (name.empty()) return Fail("{}{}", kInvalidPath, path);
  std::optional<std::string_view> compressed;
  if (name.starts_with(kHelpFolder)) compressed = embedded::FS::Instance().Read(name);
  if (!compressed) return Fail("open {}: file does not exist", name);
  return gzip::Decompress(*compressed);
}

std::string EnvironmentText(const std::string& dataDirectory) {
  std::string out = fmt::format("TALU_CONFIG_DIRECTORY={}\nGIT_COMMIT={}\nBUILD_DATE={}\n\n\n",
                                dataDirectory, version::GitCommit(), version::BuildDate());
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string_view::npos && entry.substr(0, eq) == kBasicAuthVariable) {
      out += fmt::format("{}={}\n", kBasicAuthVariable, kMaskedValue);
      continue;
    }
    out += entry;
    out += '\n';
  }
  return out;
}

}  // namespace

// "res://<id>/<relative path>" as a file inside the extension's folder. Without an extension
// host every id is unknown.
Result<std::string> Workspace::ResolveExtensionPath(const std::string& path) {
  if (extensions_) return extensions_->ResolveResourcePath(path);
  std::string_view rest = std::string_view(path).substr(kResPrefix.size());
  std::string_view id = rest.substr(0, rest.find('/'));
  if (id.empty()) return Fail("{}{}", kInvalidPath, path);
  return Fail("{}{}", kUnknownExtension, id);
}

Result<std::string> Workspace::ReadStaticFile(const std::string& path) {
  if (path.size() > 6 && path.starts_with(kHttpPrefix)) return http::Get(path, kHttpTimeouts);
  if (path.size() > 6 && path.starts_with(kHelpPrefix)) return ReadHelpDocument(path);
  if (path == kAppVersion) {
    auto record = versionInfo_.empty() ? version::GetVersion() : versionInfo_;
    std::string out;
    for (const auto& [key, value] : record) out += fmt::format("{}={}\n", key, value);
    return out;
  }
  if (path == kAppUpdaterLatest) {
    if (!updater_) return Fail("{}", kNoUpdateManager);
    return updater_->LatestText();
  }
  if (path == kAppConnections) return json::Encode(GetConnections());
  if (path == kAppSysconf) {
    auto config = GetSystemConfig();
    if (!config) {
      LOG_WARN("{}", config.error().Message());
      return std::unexpected(config.error());
    }
    return json::Encode(*config);
  }
  if (path == kTaluEnv) return EnvironmentText(dataDirectory_);
  if (!path.starts_with(kResPrefix)) return files::ReadRegularFile(path, kMaxReadBytes);
  auto resolved = ResolveExtensionPath(path);
  if (!resolved) return std::unexpected(resolved.error());
  return files::ReadRegularFile(*resolved, kMaxReadBytes);
}

Status Workspace::WriteStaticFile(const std::string& path, const std::string& text) {
  if (path.size() > 5 && path.starts_with(kResPrefix)) {
    auto resolved = ResolveExtensionPath(path);
    if (!resolved) return std::unexpected(resolved.error());
    return files::WriteAtomic(*resolved, text, kExtensionWriteMode);
  }
  // Replaced whole through a temporary file: a failed save leaves the old file as it was.
  return files::WriteAtomic(path, text, kWriteMode);
}

Result<FileInfo> Workspace::GetStaticFileInfo(const std::string& path) {
  return files::GetFileInfoForPathEx(path);
}

Status Workspace::ModifyWorkspaceConfig(std::vector<std::string> folders) {
  // Saved as received; when the file cannot be written the old list stays in use.
  return SetFavoriteFolders(std::move(folders));
}

ShellCommandOutput Workspace::RunShellCommand(const std::string& command) {
  // Running the client's command is what this request is for: it goes to bash unchanged.
  auto out = process::Run({"bash", "-c", command});
  return ShellCommandOutput{std::move(out.Stdout), std::move(out.Stderr), std::move(out.Run)};
}

void Workspace::StartUpdateLoop(ClientSink& sink) {
  if (updater_ && updaterTasks_) updater_->StartUpdateLoop(sink, *updaterTasks_);
}

Status Workspace::StartSelfUpdate(std::function<void()> onFinished,
                                  std::function<void(const Error&)> onFailed) {
  if (!updater_ || !updaterTasks_) {
    LOG_ERROR("{}", kNoUpdater);
    return Fail("{}", kNoUpdater);
  }
  return updater_->StartSelfUpdate(*updaterTasks_, std::move(onFinished), std::move(onFailed));
}

void Workspace::OpenDataDirectory() {
  // The folder is an argument of its own, never part of a command text.
  if (auto started = process::StartDetached({"xdg-open", dataDirectory_}); !started)
    LOG_WARN("{}", started.error().Message());
}

Status Workspace::SetupSampleDb() {
  Connection sample;
  sample.DatabaseType = "sqlite";
  sample.Name = std::string(kSampleName);
  // Joined like every other data path: an empty data directory means the working directory.
  sample.InitialDatabase = files::Join(dataDirectory_, kSampleFile);
  auto saved = SaveConnection(std::move(sample));
  return saved ? Ok() : Status(std::unexpected(saved.error()));
}

}  // namespace talu::c2s
