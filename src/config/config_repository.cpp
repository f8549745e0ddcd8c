/*
 * Reads and writes the JSON settings files in the data directory, and each write replaces its file
 * atomically with mode 0644. A missing or unreadable file is logged and yields a fallback value. A
 * user file that fails to decode is returned as an error. A system file whose version is zero or
 * below is upgraded and written back on read, and the workspace file always comes back with a
 * favourite-folder list.
 */
#include "config/config_repository.h"

#include "core/files.h"
#include "core/log.h"
#include "core/records_json.h"
#include "core/version.h"

namespace talu {

namespace {
constexpr mode_t kSettingsMode = 0644;
}

ConfigRepository::ConfigRepository(const std::string& dataDirectory)
    : path_(files::Join(dataDirectory, "config.json")),
      systemPath_(files::Join(dataDirectory, "system.json")) {}

Result<UserConfig> ConfigRepository::GetConfig() {
  auto text = files::ReadAll(path_);
  if (!text) {
    LOG_ERROR("{}", text.error().Message());
    UserConfig fallback;
    fallback.Theme = "light";
    return fallback;
  }
  // Unlike the system file, a decode failure here goes back to the caller instead of the fallback.
  return json::Decode<UserConfig>(*text, json::Strictness::kStrict);
}

Status ConfigRepository::WriteConfig(const UserConfig& config) {
  return files::WriteAtomic(path_, json::EncodeIndented(config), kSettingsMode);
}

Result<SystemConfig> ConfigRepository::GetSystemConfig() {
  // The fallback has an empty disabled-extension list and a 0 by 0 window, but version 0 and no
  // update URL. It is returned before the version check, so it is never upgraded or written.
  auto fallback = [] {
    SystemConfig c;
    c.DisabledExtensions.emplace();
    c.WindowWidthAndHeight = std::vector<int64_t>{0, 0};
    return c;
  };
  auto text = files::ReadAll(systemPath_);
  if (!text) {
    LOG_ERROR("{}", text.error().Message());
    return fallback();
  }
  auto config = json::Decode<SystemConfig>(*text, json::Strictness::kStrict);
  if (!config) {
    LOG_ERROR("{}", config.error().Message());
    return fallback();
  }
  // A file without a version member decodes to 0 here, as the tests show, so it is upgraded too.
  // The update URL is reset to the default, which overwrites a custom one.
  if (config->Version <= 0) {
    LOG_INFO("System config version is old: {}, updating", config->Version);
    config->Version = 1;
    config->UpdateURL = std::string(version::DefaultUpdateURL());
    (void)WriteSystemConfig(*config);  // a failed upgrade write is retried at the next read
  }
  return config;
}

Status ConfigRepository::WriteSystemConfig(const SystemConfig& config) {
  return files::WriteAtomic(systemPath_, json::EncodeIndented(config), kSettingsMode);
}

WorkspaceConfig ReadWorkspaceConfig(const std::string& dataDirectory) {
  WorkspaceConfig config;
  auto text = files::ReadAll(files::Join(dataDirectory, "workspace.json"));
  if (!text) {
    LOG_ERROR("{}", text.error().Message());
  } else if (auto parsed = json::Decode<WorkspaceConfig>(*text, json::Strictness::kStrict);
             !parsed) {
    LOG_ERROR("error reading workspace config: {}", parsed.error().Message());
  } else {
    config = std::move(*parsed);
  }
  // This covers a missing member as well as a failed read or decode.
  if (!config.FavoriteFolders) config.FavoriteFolders.emplace();
  return config;
}

Status WriteWorkspaceConfig(const std::string& dataDirectory, const WorkspaceConfig& config) {
  auto written = files::WriteAtomic(files::Join(dataDirectory, "workspace.json"),
                                    json::Encode(config), kSettingsMode);
  if (!written) LOG_WARN("{}", written.error().Message());
  return written;
}

}  // namespace talu
