/*
 * Loads extension descriptions from the folders under the dev directory, runs each extension's
 * script on a worker task of the runner, and carries messages between those scripts and the
 * client. Load fills loaded_ once, and RunScript, SendMessage and the path and configuration calls
 * look extensions up there under mu_. Each running script shares a Running record with its worker.
 * The host pushes client messages into its queue, and Stop flags the record, interrupts its
 * interpreter and wakes the worker, which sets ended when it returns. Replaced records wait in
 * stopped_ so that StopAll, which the destructor also runs, can wait for every worker.
 */
#include "extensions/extension_host.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <stop_token>
#include <thread>

#include "core/files.h"
#include "core/json_codec.h"
#include "core/log.h"
#include "core/records_json.h"

namespace talu::extensions::detail {
// The manifest "info.json".
struct PersistedExtension {
  std::string Id;
  std::string Name;
  std::string Description;
  std::string Author;
  std::string Version;
  std::string APIVersion;
};

}  // namespace talu::extensions::detail

namespace talu::json {
// Maps the manifest keys to the fields; Load copies each decoded field into the Extension it
// builds.
template <>
struct JsonFields<extensions::detail::PersistedExtension> {
  using T = extensions::detail::PersistedExtension;
  static constexpr auto kFields =
      std::make_tuple(Field("id", &T::Id), Field("name", &T::Name),
                      Field("description", &T::Description), Field("author", &T::Author),
                      Field("version", &T::Version), Field("api_version", &T::APIVersion));
};
}  // namespace talu::json

namespace talu::extensions {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kResPrefix = "res://";
constexpr std::string_view kInvalidPath = "Invalid path for readStaticFile: ";
constexpr std::string_view kUnknownExtension = "Cannot find extension with the given unique id: ";
constexpr std::string_view kOutsideFolder = "The path leaves the extension's folder: ";
// Permissions of a written config.db: read and write for the owner, read only for group and
// others.
constexpr mode_t kConfigMode = 0644;
// Symbolic links followed at most when resolving a "res://" path, as the kernel does.
constexpr int kMaxLinks = 40;

// The error of a failed file operation in the words the logs use elsewhere.
std::string OpenError(const std::string& path, const std::error_code& ec) {
  return fmt::format("open {}: {}", path, files::ErrnoText(ec.value()));
}

// True when `path` is `folder` itself or lies below it; both are normalised absolute paths.
bool Inside(const fs::path& folder, const fs::path& path) {
  // lexically_relative gives "." when path equals folder, so the folder itself counts as inside
  // and callers that refuse it also compare for equality. For /e/a and /e/a2/f it gives "../a2/f"
  // and the answer is false. An empty result, as with no common root, is false too.
  auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// `path` with every symbolic link resolved, the last element included even when the link
// points at nothing (a write would follow it).
Result<fs::path> ResolveLinks(fs::path path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    // weakly_canonical resolves links in the leading part that exists but keeps a missing tail as
    // written, so a dangling last link survives this step unresolved.
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return Fail("{}", OpenError(path.string(), ec));
    auto st = fs::symlink_status(resolved, ec);
    // A status that cannot be read, or a path that is not a link, ends the search with this
    // result.
    if (ec || !fs::is_symlink(st)) return resolved;
    // A dangling link: follow it by hand.
    fs::path target = fs::read_symlink(resolved, ec);
    if (ec) return Fail("{}", OpenError(resolved.string(), ec));
    // A relative link target counts from the link's own folder. The next pass resolves it again,
    // so each link in a chain takes one pass, up to kMaxLinks.
    path = target.is_absolute() ? target : resolved.parent_path() / target;
  }
  return Fail("{}: too many levels of symbolic links", path.string());
}

}  // namespace

// One running script: its worker's queue and what the worker shares with the host.
struct ExtensionHost::Running {
  // The id and folder are copied in at start, so the worker never needs a lookup under the host's
  // mu_.
  std::string id;
  std::string folder;
  std::mutex mu;  // guards queue, stopping and interpreter
  std::condition_variable_any cv;
  std::deque<std::string> queue;
  bool stopping = false;
  // Set only by the worker as it returns, under mu and with cv notified; StopAll and RunScript's
  // cleanup of stopped_ read it.
  bool ended = false;
  Interpreter* interpreter = nullptr;  // set by the worker while it lives

  // May run more than once, and before the worker has published interpreter. In that case the flag
  // makes the worker interrupt the interpreter itself when it sets it. Clearing the queue drops
  // waiting client messages.
  void Stop() {
    std::lock_guard lock(mu);
    stopping = true;
    queue.clear();
    if (interpreter) interpreter->Interrupt();
    cv.notify_all();
  }
};

ExtensionHost::ExtensionHost(std::string extensionsPath, ConfigManager& config, ClientSink& sink,
                             std::shared_ptr<TaskRunner> runner, ExtensionHostOptions options)
    : extensionsPath_(std::move(extensionsPath)),
      config_(config),
      sink_(sink),
      runner_(std::move(runner)),
      options_(std::move(options)) {
  LOG_INFO("Extensions directory is {}", extensionsPath_);
  // Load runs only here, so the extension list is read once per host.
  Load();
}

ExtensionHost::~ExtensionHost() {
  // Waits five seconds at most. A worker still running after that keeps its Running record through
  // its own shared pointer.
  StopAll(std::chrono::seconds(5));
}

void ExtensionHost::Load() {
  std::string dev = files::Join(extensionsPath_, "dev");
  std::error_code ec;
  std::vector<std::string> names;
  // Iteration stops at the first error, which ec then holds, and in that case nothing is loaded.
  for (fs::directory_iterator it(dev, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindEc;
    // Only folders count, so lib.js beside them is not an extension. An entry whose kind cannot be
    // read is skipped.
    if (it->is_directory(kindEc)) names.push_back(it->path().filename().string());
  }
  if (ec) {
    LOG_ERROR("Error reading extensions directory {}", OpenError(dev, ec));
    return;
  }
  // Sorting by folder name fixes the load order and with it which folder keeps an id used twice.
  // With folders a and e both declaring "one", a is kept.
  std::sort(names.begin(), names.end());
  SystemConfig system = config_.TryGetSystemConfig();
  // A missing disabled list means every extension starts enabled.
  const auto& disabled = system.DisabledExtensions.value_or(std::vector<std::string>{});
  std::vector<Extension> loaded;
  for (const auto& name : names) {
    std::string folder = files::Join(dev, name);
    std::string infoPath = files::Join(folder, "info.json");
    auto info = files::ReadAll(infoPath);
    // A read error is carried into the same Result as a decode error, so both take one logging
    // path.
    Result<detail::PersistedExtension> manifest =
        info ? json::Decode<detail::PersistedExtension>(*info)
             : Result<detail::PersistedExtension>(std::unexpected(info.error()));
    if (!manifest) {
      LOG_ERROR("{}", manifest.error().Message());
      LOG_ERROR("Error loading development extension {} {}", name, manifest.error().Message());
      continue;
    }
    auto same = std::find_if(loaded.begin(), loaded.end(),
                             [&](const Extension& e) { return e.Id == manifest->Id; });
    if (same != loaded.end()) {
      LOG_ERROR("Error loading development extension {} {}", name,
                fmt::format("the id \"{}\" is already used by {}; the first folder is kept",
                            manifest->Id, same->ExtensionPath));
      continue;
    }
    Extension ext;
    ext.Id = manifest->Id;
    ext.Name = manifest->Name;
    ext.Description = manifest->Description;
    ext.Author = manifest->Author;
    ext.Version = manifest->Version;
    ext.APIVersion = manifest->APIVersion;
    ext.Enabled = std::find(disabled.begin(), disabled.end(), ext.Id) == disabled.end();
    ext.ExtensionPath = folder;
    // Starts as an empty map and stays empty when config.db is absent or does not decode strictly
    // as an object of strings, such as {"k":1}.
    ext.Configuration.emplace();
    std::string configPath = files::Join(folder, "config.db");
    if (files::Exists(configPath)) {
      auto text = files::ReadAll(configPath);
      auto decoded =
          text ? json::Decode<std::map<std::string, std::string>>(*text, json::Strictness::kStrict)
               : Result<std::map<std::string, std::string>>(std::unexpected(text.error()));
      if (decoded)
        ext.Configuration = std::move(*decoded);
      else
        LOG_ERROR("{}", decoded.error().Message());
    }
    loaded.push_back(std::move(ext));
  }
  // Files are read without the lock; only the swap of the finished list holds mu_.
  std::lock_guard lock(mu_);
  loaded_ = std::move(loaded);
}

const Extension* ExtensionHost::findLoaded(const std::string& extensionId) const {
  for (const auto& e : loaded_)
    if (e.Id == extensionId) return &e;
  return nullptr;
}

std::vector<Extension> ExtensionHost::Extensions() const {
  std::lock_guard lock(mu_);
  return loaded_;
}

Result<std::string> ExtensionHost::GetWebScript(const std::string& extensionId) {
  std::string folder;
  {
    std::lock_guard lock(mu_);
    const Extension* e = findLoaded(extensionId);
    if (!e) return Fail("{}{}", kUnknownExtension, extensionId);
    folder = e->ExtensionPath;
  }
  // The folder was copied out above, so the file is read without holding mu_. A read error is
  // logged and returned.
  auto text = files::ReadAll(files::Join(folder, "web.js"));
  if (!text) LOG_ERROR("{}", text.error().Message());
  return text;
}

Status ExtensionHost::RunScript(const std::string& extensionId) {
  // The record is published in running_ before the worker starts, so a SendMessage right after
  // RunScript returns already queues into it.
  auto running = std::make_shared<Running>();
  running->id = extensionId;
  std::shared_ptr<Running> replaced;
  {
    std::lock_guard lock(mu_);
    const Extension* e = findLoaded(extensionId);
    if (!e) return Fail("{}{}", kUnknownExtension, extensionId);
    running->folder = e->ExtensionPath;
    // Workers of replaced scripts that have ended are forgotten.
    std::erase_if(stopped_, [](const std::shared_ptr<Running>& r) {
      std::lock_guard rlock(r->mu);
      return r->ended;
    });
    // An earlier record for this id moves to stopped_, where StopAll can still reach it until its
    // worker ends.
    auto it = running_.find(extensionId);
    if (it != running_.end()) {
      replaced = it->second;
      stopped_.push_back(replaced);
    }
    running_[extensionId] = running;
  }
  if (replaced) {
    LOG_INFO("Replacing the running script of extension {}", extensionId);
    // Stopped outside mu_, because Stop reaches into a running interpreter.
    replaced->Stop();
  }

  std::string libPath = files::Join(files::Join(extensionsPath_, "dev"), "lib.js");
  // The lambda holds its own shared pointer, so the record outlives its removal from running_ and
  // stopped_.
  bool started = runner_->Start([this, running, libPath](std::stop_token stop) {
    // A stop request from the runner stops this script the same way a replacement does.
    std::stop_callback onStop(stop, [running] { running->Stop(); });
    InterpreterHooks hooks;
    hooks.log = [](const std::string& text) { LOG_INFO("[SCRPT] [LOG] {}", text); };
    // Posts carry the id the worker was started with, not one the script chose.
    hooks.post = [this, id = running->id](PostedMessage m) { Post(id, std::move(m)); };
    auto interpreter = options_.newInterpreter(running->id, std::move(hooks));
    auto finish = [&] {
      std::lock_guard lock(running->mu);
      running->interpreter = nullptr;
      running->ended = true;
      running->cv.notify_all();
    };
    if (!interpreter) {
      LOG_ERROR("Cannot run extension {}: {}", running->id, interpreter.error().Message());
      finish();
      return;
    }
    {
      std::lock_guard lock(running->mu);
      running->interpreter = interpreter->get();
      // Stop may have run before the interpreter was published and then found nothing to
      // interrupt. Checking the flag here interrupts it anyway.
      if (running->stopping) (*interpreter)->Interrupt();
    }
    // The shared library is optional: without "lib.js" nothing is put in front.
    std::string lib;
    if (files::Exists(libPath)) {
      auto text = files::ReadAll(libPath);
      if (text)
        lib = std::move(*text);
      else
        LOG_ERROR("{}", text.error().Message());
    }
    auto web = files::ReadAll(files::Join(running->folder, "web.js"));
    if (!web) {
      LOG_ERROR("{}", web.error().Message());
    } else if (auto ran = (*interpreter)->Run(lib + *web); !ran) {
      LOG_ERROR("Extension {}: {}", running->id, ran.error().Message());
    }
    for (;;) {
      std::string text;
      {
        std::unique_lock lock(running->mu);
        // The lock is released while a message is handled, so SendMessage and Stop can reach the
        // record meanwhile and Stop can interrupt the call.
        running->cv.wait(lock, [&] { return running->stopping || !running->queue.empty(); });
        // A stop wins over waiting messages.
        if (running->stopping) break;
        text = std::move(running->queue.front());
        running->queue.pop_front();
      }
      LOG_INFO("onMsg {}: map[data:{}]", running->id, text);
      if (auto called = (*interpreter)->CallOnMessage(text); !called)
        LOG_ERROR("{}", called.error().Message());
    }
    {
      // Cleared under mu before the interpreter is destroyed, so Stop can no longer reach it.
      std::lock_guard lock(running->mu);
      running->interpreter = nullptr;
    }
    interpreter->reset();
    finish();
  });
  // The runner refused the task. The entry is removed only if it still holds this record, since a
  // later RunScript may have put its own there.
  if (!started) {
    std::lock_guard lock(mu_);
    if (auto it = running_.find(extensionId); it != running_.end() && it->second == running)
      running_.erase(it);
    return Fail("the back end is shutting down");
  }
  return Ok();
}

void ExtensionHost::SendMessage(const std::string& extensionId, const std::string& text) {
  std::shared_ptr<Running> running;
  {
    std::lock_guard lock(mu_);
    if (auto it = running_.find(extensionId); it != running_.end()) running = it->second;
  }
  if (!running) {
    LOG_WARN("Cannot find running extension with id {}", extensionId);
    return;
  }
  std::lock_guard lock(running->mu);
  // A record that is stopping or has ended is reported like a missing one.
  if (running->stopping || running->ended) {
    LOG_WARN("Cannot find running extension with id {}", extensionId);
    return;
  }
  // With the default bound of 10000, the new message is dropped once 10000 already wait; earlier
  // ones stay queued.
  if (running->queue.size() >= options_.maxQueuedMessages) {
    LOG_WARN("Extension {} is not taking its messages; one is dropped", extensionId);
    return;
  }
  running->queue.push_back(text);
  running->cv.notify_all();
}

void ExtensionHost::Post(const std::string& ownId, PostedMessage m) {
  LOG_INFO("[SCRPT] PM: {} {} {}", m.extensionId, m.type, m.dataJson);
  if (m.extensionId != ownId)
    LOG_WARN("Extension {} posted a message under the id \"{}\"; it is sent under its own id",
             ownId, m.extensionId);
  ExtensionMessage out;
  out.ExtensionId = ownId;
  out.Type = std::move(m.type);
  if (!m.dataJson.empty()) {
    // Only a JSON object is kept. Empty text, text that does not parse, or another value such as
    // [1] leaves Data null, and it becomes {} below.
    if (auto tree = json::Parse(m.dataJson); tree && tree->is_object()) out.Data = *tree;
  }
  if (out.Data.is_null()) out.Data = boost::json::object();
  sink_.PushRecord("SCExtensionMessage", Ok(), out);
}

Status ExtensionHost::SetExtensionConfiguration(
    const std::string& extensionId, const std::map<std::string, std::string>& configuration) {
  std::string folder;
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(loaded_.begin(), loaded_.end(),
                           [&](const Extension& e) { return e.Id == extensionId; });
    if (it == loaded_.end()) {
      LOG_ERROR("Cannot find extension with the given unique id: {}", extensionId);
      return Fail("{}{}", kUnknownExtension, extensionId);
    }
    // The in-memory configuration is replaced under mu_ first. config.db is then written
    // atomically without the lock, and the write's status is returned.
    it->Configuration = configuration;
    folder = it->ExtensionPath;
  }
  auto st = files::WriteAtomic(files::Join(folder, "config.db"), json::Encode(configuration),
                               kConfigMode);
  if (!st) LOG_ERROR("{}", st.error().Message());
  return st;
}

Status ExtensionHost::DisableExtension(const std::string& extensionId) {
  // Taken before mu_ and held across the stored update, so two toggles of one id cannot leave
  // Enabled out of step with the stored list.
  std::lock_guard toggle(toggleMu_);
  bool nowEnabled = false;
  // Flips membership: an unlisted id is added (now disabled), and a listed one is removed with
  // every copy (now enabled).
  auto st = config_.UpdateSystemConfig([&](SystemConfig& c) -> Status {
    if (!c.DisabledExtensions) c.DisabledExtensions.emplace();
    auto& list = *c.DisabledExtensions;
    auto found = std::find(list.begin(), list.end(), extensionId);
    if (found == list.end()) {
      list.push_back(extensionId);
      nowEnabled = false;
    } else {
      std::erase(list, extensionId);
      nowEnabled = true;
    }
    return Ok();
  });
  if (!st) {
    LOG_ERROR("Cannot toggle extension {}: {}", extensionId, st.error().Message());
    return st;
  }
  // loaded_ changes only after the stored list was written. An id that is not loaded changes only
  // the stored list.
  std::lock_guard lock(mu_);
  for (auto& e : loaded_)
    if (e.Id == extensionId) {
      e.Enabled = nowEnabled;
      break;
    }
  return Ok();
}

Result<std::string> ExtensionHost::ResolveResourcePath(const std::string& path) const {
  std::string_view rest = std::string_view(path).substr(kResPrefix.size());
  std::string id(rest.substr(0, rest.find('/')));
  if (id.empty()) return Fail("{}{}", kInvalidPath, path);
  std::string folderText;
  {
    std::lock_guard lock(mu_);
    const Extension* e = findLoaded(id);
    if (!e) return Fail("{}{}", kUnknownExtension, id);
    folderText = e->ExtensionPath;
  }
  std::error_code ec;
  fs::path folder = fs::absolute(folderText, ec).lexically_normal();
  fs::path target =
      (folder / fs::path(std::string(rest.substr(id.size()))).relative_path()).lexically_normal();
  if (!Inside(folder, target) || target == folder) return Fail("{}{}", kOutsideFolder, path);
  // Links are then resolved in both paths. A link inside the folder that points elsewhere, even at
  // a file that does not exist, fails the second check.
  auto realFolder = ResolveLinks(folder);
  if (!realFolder) return std::unexpected(realFolder.error());
  auto realTarget = ResolveLinks(target);
  if (!realTarget) return std::unexpected(realTarget.error());
  if (!Inside(*realFolder, *realTarget) || *realTarget == *realFolder)
    return Fail("{}{}", kOutsideFolder, path);
  // The lexical path is returned, not the resolved one.
  return target.string();
}

std::size_t ExtensionHost::RunningCount() const {
  std::lock_guard lock(mu_);
  return running_.size();
}

bool ExtensionHost::StopAll(std::chrono::milliseconds limit) {
  std::vector<std::shared_ptr<Running>> all;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, r] : running_) all.push_back(r);
    all.insert(all.end(), stopped_.begin(), stopped_.end());
    // The tables are emptied first, so RunningCount is zero afterwards and SendMessage finds
    // nothing.
    running_.clear();
    stopped_.clear();
  }
  for (auto& r : all) r->Stop();
  // One deadline covers every wait, so the whole call waits about limit at most.
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool allEnded = true;
  for (auto& r : all) {
    std::unique_lock lock(r->mu);
    // Any worker not ended by the deadline makes the result false.
    if (!r->cv.wait_until(lock, deadline, [&] { return r->ended; })) allEnded = false;
  }
  return allEnded;
}

}  // namespace talu::extensions
