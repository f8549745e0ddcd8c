// UpdateManager: asks the update server whether a newer release exists for the running build,
// announces it to the client, and on request downloads the new executable (or a bsdiff patch
// against the running one), checks its minisign signature with the key the build carries and
// puts it in place of the running executable. The new version takes effect at the next start.
//
// Start-up creates one per process (InitUpdateManager). The update loop and the self-update run
// as tasks of the TaskRunner they are given, never on a transport's dispatching thread; only
// one self-update runs at a time. The manager holds no mutable state but the flag of the
// running update; every member is safe to call from any thread.
#pragma once

#include <atomic>
#include <boost/json/object.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/client_sink.h"
#include "core/result.h"
#include "core/task_runner.h"
#include "updater/fetcher.h"
#include "updater/replacement.h"

namespace talu::updater {

// Marks a build that must never look for updates by itself (development and test builds).
inline constexpr std::string_view kNoReleaseId = "00000000-0000-0000-0000-000000000000";

// The running build and where it lives.
struct UpdateBuild {
  std::map<std::string, std::string> versionInfo;  // version, unique_id, os, arch, platform
  std::string dataDirectory;
  std::string updateURL;       // base address, used as it is stored
  std::string executablePath;  // resolved once at start-up
  std::string publicKey;       // minisign public key text
};

struct LoopTimes {
  std::chrono::milliseconds firstDelay{10000};
  std::chrono::milliseconds interval{60000};
};

class UpdateManager : public std::enable_shared_from_this<UpdateManager> {
 public:
  UpdateManager(UpdateBuild build, std::shared_ptr<Fetcher> fetcher,
                std::shared_ptr<FileSystem> fs);

  const std::map<std::string, std::string>& VersionInfo() const { return build_.versionInfo; }

  // The server's whole answer when it announces an update; nothing for the all-zero release id
  // (no request is made), on a failure (logged) or when there is no update.
  std::optional<boost::json::object> CheckUpdate(std::stop_token stop = {});
  // The server's answer in display form ("map[has_update:false]"); a failed request is the error.
  Result<std::string> LatestText(std::stop_token stop = {});

  // Downloads, checks and installs an update on the calling thread. True when the new executable
  // is in place (`onFinished` has then been called), false when the server has none. A second
  // update while one runs is refused.
  Result<bool> SelfUpdate(const std::function<void()>& onFinished, std::stop_token stop = {});
  // SelfUpdate as a task of `runner`: `onFinished` after an installed update, `onFailed` with the
  // error. The error, logged, when an update is already running or the runner refuses.
  Status StartSelfUpdate(TaskRunner& runner, std::function<void()> onFinished,
                         std::function<void(const Error&)> onFailed);

  // The periodic check: wait `firstDelay`, check, announce "UpdateAvailable" through `sink`, wait
  // `interval`, again, until the runner stops the task. `sink` must outlive the runner's tasks.
  void StartUpdateLoop(ClientSink& sink, TaskRunner& runner, LoopTimes times = {});

 private:
  std::string checkURL() const;
  Result<boost::json::object> requestAnswer(std::stop_token stop);
  Result<bool> selfUpdate(std::stop_token stop);

  const UpdateBuild build_;
  const std::shared_ptr<Fetcher> fetcher_;
  const std::shared_ptr<FileSystem> fs_;
  std::atomic<bool> updating_{false};  // a self-update is running
};

// The data of "UpdateAvailable": exactly download_url, release and size (null when missing).
boost::json::object UpdateAvailableData(const boost::json::object& answer);

// The path of the running executable (/proc/self/exe), resolved now.
std::string ResolveExecutablePath();
// The public key the build carries.
std::string_view BuiltInPublicKey();

// The process-wide manager: created once at start-up with the real HTTP client and files.
std::shared_ptr<UpdateManager> InitUpdateManager(std::map<std::string, std::string> versionInfo,
                                                 std::string dataDirectory, std::string updateURL);
std::shared_ptr<UpdateManager> GetUpdateManager();

}  // namespace talu::updater
