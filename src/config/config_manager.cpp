/*
 * Builds on the repository: TryGetSystemConfig replaces any error with a default configuration,
 * and UpdateSystemConfig holds systemMu_ across the read, the caller's change and the write.
 */
#include "config/config_manager.h"

#include "core/version.h"

namespace talu {

SystemConfig ConfigManager::TryGetSystemConfig() {
  auto config = repo_->GetSystemConfig();
  if (config) return *config;
  SystemConfig fallback;
  fallback.DisabledExtensions.emplace();
  fallback.UpdateURL = std::string(version::DefaultUpdateURL());
  return fallback;
}

Status ConfigManager::UpdateSystemConfig(const std::function<Status(SystemConfig&)>& change) {
  std::lock_guard lock(systemMu_);
  auto config = repo_->GetSystemConfig();
  if (!config) return std::unexpected(config.error());
  // An error from change returns before the write, so the file stays as it was.
  if (auto st = change(*config); !st) return st;
  return repo_->WriteSystemConfig(*config);
}

}  // namespace talu
