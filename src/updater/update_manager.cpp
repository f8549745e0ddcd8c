/*
 * Implements UpdateManager. requestAnswer fetches the server's JSON answer; CheckUpdate and the
 * periodic loop use it to push "UpdateAvailable" records to the client. selfUpdate checks the
 * answer's platform and version, the folder's write access, the key and the signature file before
 * downloading. It then either streams the full executable into a StagedFile while verifying, or
 * applies a patch in memory and verifies it before writing, and finally commits. The atomic
 * updating_ flag allows one self-update at a time. A mutex-guarded global holds the process-wide
 * manager.
 */
#include "updater/update_manager.h"

#include <unistd.h>

#include <boost/json/parse.hpp>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "core/files.h"
#include "core/log.h"
#include "core/records_json.h"
#include "updater/answer_text.h"
#include "updater/bspatch.h"
#include "updater/minisign.h"

namespace talu::updater {
namespace {

// The body of "SCWorkspaceAction" after its envelope.
struct ActionMessage {
  WorkspaceAction Action;
};

}  // namespace
}  // namespace talu::updater

// Serializes ActionMessage::Action under the JSON member "action".
template <>
struct talu::json::JsonFields<talu::updater::ActionMessage> {
  static constexpr auto kFields =
      std::make_tuple(Field("action", &talu::updater::ActionMessage::Action));
};

namespace talu::updater {
namespace {

namespace bj = boost::json;
using namespace std::chrono_literals;

constexpr std::string_view kCheckPath = "/check-update?patch=true&unique_id=";
constexpr std::string_view kSignatureSuffix = ".minisig";
constexpr std::string_view kUpdateAvailable = "UpdateAvailable";
constexpr std::string_view kAlreadyRunning = "An update is already running";
// 1 MiB for the check answer, 4096 bytes for a signature file.
constexpr uint64_t kMaxAnswer = 1 << 20;
constexpr uint64_t kMaxSignature = 4096;
// A download may be this much larger than announced (the announcement is rounded by some
// servers); never more than the cap of an executable.
constexpr uint64_t kSizeSlack = 1 << 20;

// The members of the announced release the signature's trusted comment must repeat.
constexpr std::string_view kReleaseKeys[] = {"version", "unique_id", "os", "arch"};

// A missing or non-string member reads as "", so it equals an empty value anywhere it is compared.
std::string StringMember(const bj::object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_string() ? std::string(it->value().get_string()) : "";
}

// A parse error or a non-object gives an empty object, which then reads like an answer with no
// update and no download address.
bj::object DecodeObject(std::string_view body) {
  boost::system::error_code ec;
  bj::value v = bj::parse(body, ec);
  if (ec || !v.is_object()) return {};
  return std::move(v.get_object());
}

// The trusted comment is "key=value" words; the four release keys must be present once each
// and equal the announced release.
Status CheckTrustedComment(std::string_view comment, const bj::object& release) {
  // Words without "=" are skipped, and a value keeps anything after the first "=". So "a=b=c" maps
  // a to "b=c", and "version=1 version=2" is refused as a duplicate.
  std::map<std::string, std::string> words;
  std::istringstream in{std::string(comment)};
  for (std::string word; in >> word;) {
    auto eq = word.find('=');
    if (eq == std::string::npos) continue;
    if (!words.emplace(word.substr(0, eq), word.substr(eq + 1)).second)
      return Fail("the signature's trusted comment names {} twice", word.substr(0, eq));
  }
  for (std::string_view key : kReleaseKeys) {
    auto it = words.find(std::string(key));
    // A key missing from the comment fails. If the release lacks a key, it reads as "", so only
    // "key=" with an empty value matches.
    if (it == words.end() || it->second != StringMember(release, key))
      return Fail("the signature does not belong to the announced release ({} differs)", key);
  }
  return Ok();
}

// A wait of `d` that ends early when `stop` is requested; false then.
bool SleepFor(std::chrono::milliseconds d, std::stop_token stop) {
  // Nothing notifies this local condition variable and the predicate is always false. The wait
  // therefore ends only at the timeout or when `stop` is requested, and the stop_token overload
  // wakes at once on the request.
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

UpdateManager::UpdateManager(UpdateBuild build, std::shared_ptr<Fetcher> fetcher,
                             std::shared_ptr<FileSystem> fs)
    : build_(std::move(build)), fetcher_(std::move(fetcher)), fs_(std::move(fs)) {}

// The id is appended as stored. Without a unique_id the address ends in "unique_id=".
std::string UpdateManager::checkURL() const {
  auto it = build_.versionInfo.find("unique_id");
  return build_.updateURL + std::string(kCheckPath) +
         (it != build_.versionInfo.end() ? it->second : std::string());
}

Result<bj::object> UpdateManager::requestAnswer(std::stop_token stop) {
  FetchLimits limits;
  limits.maxBytes = kMaxAnswer;
  limits.requireOk = false;  // the answer's status is not examined
  auto body = FetchText(*fetcher_, checkURL(), limits, std::move(stop));
  if (!body) {
    LOG_ERROR("update check failed: {}", body.error().Message());
    return Fail(Error::Wrap("update check failed: ", body.error()));
  }
  // DecodeObject cannot fail, so any fetched body yields an object, possibly empty.
  return DecodeObject(*body);
}

std::optional<bj::object> UpdateManager::CheckUpdate(std::stop_token stop) {
  auto it = build_.versionInfo.find("unique_id");
  // These builds return before any request is made.
  if (it == build_.versionInfo.end() || it->second == kNoReleaseId) return std::nullopt;
  auto answer = requestAnswer(std::move(stop));
  if (!answer) return std::nullopt;
  auto has = answer->find("has_update");
  // Only a has_update that is the JSON value true counts; a missing member, a string or a number
  // gives nothing.
  if (has == answer->end() || !has->value().is_bool() || !has->value().get_bool())
    return std::nullopt;
  return std::move(*answer);
}

Result<std::string> UpdateManager::LatestText(std::stop_token stop) {
  auto answer = requestAnswer(std::move(stop));
  if (!answer) return std::unexpected(answer.error());
  return ValueText(bj::value(std::move(*answer)));
}

Result<bool> UpdateManager::SelfUpdate(const std::function<void()>& onFinished,
                                       std::stop_token stop) {
  // exchange claims the flag and reads its old value in one step, so of two concurrent callers
  // only one proceeds.
  if (updating_.exchange(true)) {
    LOG_ERROR("An update is already running; the new request is refused");
    return Fail("{}", kAlreadyRunning);
  }
  auto done = selfUpdate(std::move(stop));
  // Cleared on success and on failure alike, so a failed update can be retried.
  updating_ = false;
  if (!done) {
    LOG_ERROR("Update failed: {}", done.error().Message());
    return done;
  }
  if (*done) {
    LOG_INFO("Update installed in {}", build_.executablePath);
    if (onFinished) onFinished();
  }
  return done;
}

Status UpdateManager::StartSelfUpdate(TaskRunner& runner, std::function<void()> onFinished,
                                      std::function<void(const Error&)> onFailed) {
  // Only a read of the flag; the real claim is made by SelfUpdate inside the task. A start that
  // slips past this check is refused there and reported through onFailed.
  if (updating_) {
    LOG_ERROR("An update is already running; the new request is refused");
    return Fail("{}", kAlreadyRunning);
  }
  // shared_from_this keeps the manager alive while the task runs; the manager must already be
  // owned by a shared_ptr.
  bool started = runner.Start([self = shared_from_this(), onFinished = std::move(onFinished),
                               onFailed = std::move(onFailed)](std::stop_token stop) {
    auto done = self->SelfUpdate(onFinished, stop);
    if (!done && onFailed) onFailed(done.error());
  });
  if (!started) {
    LOG_ERROR("The update cannot start: the program is shutting down");
    return Fail("The update cannot start: the program is shutting down");
  }
  return Ok();
}

Result<bool> UpdateManager::selfUpdate(std::stop_token stop) {
  auto answer = requestAnswer(stop);
  if (!answer) return std::unexpected(answer.error());
  auto has = answer->find("has_update");
  // Unlike CheckUpdate, only an explicit false stops here. A missing or non-bool has_update goes
  // on to the checks below.
  if (has != answer->end() && has->value().is_bool() && !has->value().get_bool()) {
    LOG_INFO("No update available");
    return false;
  }
  auto urlIt = answer->find("download_url");
  if (urlIt == answer->end() || !urlIt->value().is_string())
    return Fail("the update server's answer has no download address");
  const std::string url(urlIt->value().get_string());
  auto relIt = answer->find("release");
  if (relIt == answer->end() || !relIt->value().is_object())
    return Fail("the update server's answer has no release record");
  const bj::object& release = relIt->value().get_object();
  // Both os and arch must be present in versionInfo and equal the release's members.
  for (std::string_view key : {"os", "arch"}) {
    auto mine = build_.versionInfo.find(std::string(key));
    if (mine == build_.versionInfo.end() || StringMember(release, key) != mine->second)
      return Fail("the announced release is for another platform ({} {})", key,
                  StringMember(release, key));
  }
  const std::string running =
      build_.versionInfo.contains("version") ? build_.versionInfo.at("version") : "";
  const std::string offered = StringMember(release, "version");
  // An empty offered version is refused, as is any version that CompareVersions does not rank
  // above the running one.
  if (offered.empty() || CompareVersions(offered, running) <= 0)
    return Fail("the announced release {} is not newer than the running version {}", offered,
                running);
  const bool patch =
      answer->contains("patch") && answer->at("patch").is_bool() && answer->at("patch").get_bool();
  // Example: an announced size of 5000000 caps the download at min(5000000 + 1048576,
  // kMaxExecutableSize). A negative, non-numeric or too large size keeps kMaxExecutableSize, and a
  // fraction is truncated.
  uint64_t cap = kMaxExecutableSize;
  if (auto s = answer->find("size"); s != answer->end() && s->value().is_number()) {
    boost::system::error_code ec;
    double announced = s->value().to_number<double>(ec);
    if (!ec && announced >= 0 && announced < static_cast<double>(kMaxExecutableSize))
      cap = std::min<uint64_t>(static_cast<uint64_t>(announced) + kSizeSlack, cap);
  }

  // Refuse what cannot succeed before anything is downloaded.
  const std::string& target = build_.executablePath;
  if (target.empty()) return Fail("the path of the running executable is unknown");
  const std::string folder = std::filesystem::path(target).parent_path().string();
  if (auto ok = fs_->CheckWritable(folder.empty() ? "." : folder); !ok) return Fail(ok.error());
  auto key = minisign::ParsePublicKey(build_.publicKey);
  if (!key) return std::unexpected(key.error());

  FetchLimits sigLimits;
  sigLimits.maxBytes = kMaxSignature;
  // The signature is fetched from the download address plus ".minisig", with the default limits
  // apart from the 4096-byte cap.
  auto sigText = FetchText(*fetcher_, url + std::string(kSignatureSuffix), sigLimits, stop);
  if (!sigText) return Fail(Error::Wrap("cannot download the signature: ", sigText.error()));
  auto sig = minisign::ParseSignature(*sigText);
  if (!sig) return std::unexpected(sig.error());
  if (auto ok = minisign::CheckSignatureFile(*key, *sig); !ok) return Fail(ok.error());
  // Ties the signature to this release, so a valid signature of another version or platform is
  // refused.
  if (auto ok = CheckTrustedComment(sig->trustedComment, release); !ok) return Fail(ok.error());

  FetchLimits limits;
  limits.maxBytes = cap;
  minisign::FileVerifier verifier(*sig);
  std::unique_ptr<StagedFile> staged;
  // The whole patch is held in memory and applied to the running executable. The result is
  // verified before a staged file exists, so a bad patch leaves nothing on disk.
  if (patch) {
    std::string patchBytes;
    auto got = fetcher_->Get(
        url, limits,
        [&](std::string_view piece) {
          patchBytes.append(piece);
          return true;
        },
        stop);
    if (!got) return Fail(Error::Wrap("cannot download the update: ", got.error()));
    auto old = files::ReadAll(target);
    if (!old) return Fail(Error::Wrap("cannot read the running executable: ", old.error()));
    auto patched = ApplyPatch(*old, patchBytes);
    if (!patched) return std::unexpected(patched.error());
    verifier.Update(*patched);
    if (auto ok = verifier.Finish(*key); !ok) return Fail(ok.error());
    auto s = StagedFile::Create(fs_, target);
    if (!s) return std::unexpected(s.error());
    staged = std::move(*s);
    if (auto ok = staged->Append(*patched); !ok) return Fail(ok.error());
  } else {
    auto s = StagedFile::Create(fs_, target);
    if (!s) return std::unexpected(s.error());
    staged = std::move(*s);
    // Returning false from the callback stops the download when Append fails. `written` is checked
    // before `got` so the write error is reported instead of the aborted fetch.
    Status written = Ok();
    auto got = fetcher_->Get(
        url, limits,
        [&](std::string_view piece) {
          verifier.Update(piece);
          written = staged->Append(piece);
          return written.has_value();
        },
        stop);
    if (!written) return Fail(written.error());
    if (!got) return Fail(Error::Wrap("cannot download the update: ", got.error()));
    // Verification can only finish after the last byte. On refusal, `staged` is dropped
    // uncommitted and its destructor removes the file.
    if (auto ok = verifier.Finish(*key); !ok) return Fail(ok.error());
  }
  if (auto ok = staged->Commit(); !ok)
    return Fail(Error::Wrap("cannot install the update: ", ok.error()));
  return true;
}

void UpdateManager::StartUpdateLoop(ClientSink& sink, TaskRunner& runner, LoopTimes times) {
  runner.Start([self = shared_from_this(), &sink, times](std::stop_token stop) {
    std::chrono::milliseconds wait = times.firstDelay;
    // The first check comes after firstDelay and later ones after each interval. A stop request
    // ends the wait and the loop.
    while (SleepFor(wait, stop)) {
      if (auto answer = self->CheckUpdate(stop)) {
        WorkspaceAction action{std::string(kUpdateAvailable),
                               std::map<std::string, json::JsonAny>{}};
        // Data holds only the members chosen by UpdateAvailableData, not the whole answer.
        for (auto& kv : UpdateAvailableData(*answer)) action.Data->emplace(kv.key(), kv.value());
        sink.PushRecord("SCWorkspaceAction", Ok(), ActionMessage{std::move(action)});
      }
      wait = times.interval;
    }
  });
}

bj::object UpdateAvailableData(const bj::object& answer) {
  bj::object data;
  for (std::string_view key : {"download_url", "release", "size"}) {
    auto it = answer.find(key);
    // A missing member becomes null, so the record always has the same three keys.
    data[key] = it != answer.end() ? it->value() : bj::value(nullptr);
  }
  return data;
}

std::string ResolveExecutablePath() {
  std::error_code ec;
  // On failure the path is empty, which selfUpdate later refuses before downloading.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

namespace {
std::mutex gMu;  // guards gManager
std::shared_ptr<UpdateManager> gManager;
}  // namespace

std::shared_ptr<UpdateManager> InitUpdateManager(std::map<std::string, std::string> versionInfo,
                                                 std::string dataDirectory, std::string updateURL) {
  UpdateBuild build{std::move(versionInfo), std::move(dataDirectory), std::move(updateURL),
                    ResolveExecutablePath(), std::string(BuiltInPublicKey())};
  auto m =
      std::make_shared<UpdateManager>(std::move(build), NewCurlFetcher(), NewPosixFileSystem());
  std::lock_guard lock(gMu);
  // Replaces any earlier manager. Holders of the earlier shared_ptr keep using it, and
  // GetUpdateManager returns the new one.
  gManager = m;
  return m;
}

std::shared_ptr<UpdateManager> GetUpdateManager() {
  std::lock_guard lock(gMu);
  return gManager;
}

}  // namespace talu::updater
