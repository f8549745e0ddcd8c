// ConfigManager is the one entry to the settings for the rest of the back end; it forwards to
// its repository. Thread-safe as far as the repository is; changes of the system configuration
// ("system.json") are read, changed and written under one lock, so that two writers (the
// extension toggle, the window geometry) never lose each other's change.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "config/config_repository.h"

namespace talu {

class ConfigManager {
 public:
  explicit ConfigManager(std::shared_ptr<IConfigRepository> repo) : repo_(std::move(repo)) {}

  Result<UserConfig> GetUserConfig() { return repo_->GetConfig(); }
  Status SetUserConfig(const UserConfig& c) { return repo_->WriteConfig(c); }
  Result<SystemConfig> GetSystemConfig() { return repo_->GetSystemConfig(); }
  Status SetSystemConfig(const SystemConfig& c) {
    std::lock_guard lock(systemMu_);
    return repo_->WriteSystemConfig(c);
  }
  // Reads the system configuration, lets `change` edit it and writes it back, all under the
  // one lock. A read failure or an error from `change` writes nothing and is returned.
  Status UpdateSystemConfig(const std::function<Status(SystemConfig&)>& change);

  // Never fails: when the repository reports an error, a configuration with no disabled
  // extensions and the default update server.
  SystemConfig TryGetSystemConfig();

 private:
  std::shared_ptr<IConfigRepository> repo_;
  std::mutex systemMu_;  // held across each read-change-write of the system configuration
};

}  // namespace talu
