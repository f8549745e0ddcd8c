/*
 * Persists the client's session snapshot as one JSON layout file plus one text file per key in a
 * sibling folder, all written owner-only. Save checks every input before taking the lock. It then
 * writes the texts, then the layout, then prunes text files whose keys are neither kept nor just
 * written. Load reads the layout and sets aside one that is not a JSON object. Only then does it
 * read texts: either the named keys in request order, or every valid file sorted by key. Both
 * methods hold mu_ across all their disk work, so a save and a load never interleave.
 */
#include "repos/session_snapshot_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/files.h"
#include "core/json_codec.h"

namespace talu {
namespace fs = std::filesystem;

namespace {
constexpr mode_t kPrivateFile = 0600;
constexpr const char* kStateName = "workspace-state.json";
// The folder and the layout file share this stem; with data directory /d the files are
// /d/workspace-state.json and /d/workspace-state/q1.txt.
constexpr const char* kTextsName = "workspace-state";
constexpr const char* kTextSuffix = ".txt";

// A parse failure and any non-object value both give false; for example "[1,2]" parses but is
// refused.
bool IsJsonObject(const std::string& text) {
  auto value = json::Parse(text);
  return value && value->is_object();
}
}  // namespace

SessionSnapshotStore::SessionSnapshotStore(std::string dataDirectory)
    : dataDirectory_(std::move(dataDirectory)) {}

std::string SessionSnapshotStore::StatePath() const {
  return (fs::path(dataDirectory_) / kStateName).string();
}

std::string SessionSnapshotStore::TextsFolder() const {
  return (fs::path(dataDirectory_) / kTextsName).string();
}

// Keys become file names, so only ASCII letters, digits, '-' and '_' pass. A key can hold no '/'
// or '.' and so can never name a path outside the texts folder.
bool SessionSnapshotStore::ValidKey(const std::string& key) {
  if (key.empty() || key.size() > 64) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

Status SessionSnapshotStore::Save(const std::string& state, const std::vector<SnapshotText>& texts,
                                  const std::vector<std::string>& keep) {
  // All checks run before the lock and before any write, so a refused save leaves every file as it
  // was. The size test comes first so that an oversized layout is never parsed.
  if (state.size() > kMaxStateBytes) return Fail("the layout to save is too large");
  if (!IsJsonObject(state)) return Fail("the layout to save is not a JSON object");
  for (const auto& t : texts) {
    // Only the first 64 bytes of a rejected key go into the message.
    if (!ValidKey(t.Key)) return Fail("invalid text key: {}", t.Key.substr(0, 64));
    if (t.Text.size() > kMaxTextBytes) return Fail("the text {} is too large to keep", t.Key);
  }
  for (const auto& k : keep)
    if (!ValidKey(k)) return Fail("invalid text key: {}", k.substr(0, 64));

  std::lock_guard lock(mu_);
  std::error_code ec;
  // The folder is created only when there are texts to write, so a save without texts leaves a
  // never-created folder absent.
  if (!texts.empty()) {
    fs::create_directories(TextsFolder(), ec);
    if (ec) return Fail("cannot create {}: {}", TextsFolder(), ec.message());
    ::chmod(TextsFolder().c_str(), 0700);
    for (const auto& t : texts) {
      auto path = (fs::path(TextsFolder()) / (t.Key + kTextSuffix)).string();
      // A failed text write returns before the layout is replaced, so the layout on disk still
      // names only texts written by an earlier complete save.
      if (auto s = files::WriteAtomic(path, t.Text, kPrivateFile); !s) return s;
    }
  }
  if (auto s = files::WriteAtomic(StatePath(), state, kPrivateFile); !s) return s;

  // Texts no longer referenced go only after the state that stops naming them is on disk.
  std::set<std::string> live(keep.begin(), keep.end());
  for (const auto& t : texts) live.insert(t.Key);
  // A missing folder sets ec and ends the loop without an error. Because fs::remove reuses ec, a
  // failed removal also stops pruning, leaving stale files for a later save to remove.
  for (fs::directory_iterator it(TextsFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    // Files without the .txt suffix are never touched.
    if (p.extension() != kTextSuffix) continue;
    // With keep {q1} and texts {q3}, existing files q1, q2 and q3 leave q2.txt as the one removed.
    // A file whose stem is not a valid key is never in live, so it is removed too.
    if (!live.contains(p.stem().string())) fs::remove(p, ec);
  }
  return Ok();
}

SessionSnapshot SessionSnapshotStore::Load(const std::optional<std::vector<std::string>>& keys) {
  std::lock_guard lock(mu_);
  SessionSnapshot out;
  // A missing or unreadable layout file leaves both State and Notice empty.
  auto state = files::ReadAll(StatePath());
  if (state) {
    if (IsJsonObject(*state)) {
      out.State = std::move(*state);
    } else {
      std::error_code ec;
      // A rename failure is ignored and the notice is still set.
      fs::rename(StatePath(), StatePath() + ".broken", ec);
      out.Notice = "The saved layout could not be read; it was kept as " + std::string(kStateName) +
                   ".broken and the window starts with a fresh layout.";
    }
  }
  // Without a layout no texts are returned, even if text files exist.
  if (out.State.empty()) return out;

  if (keys) {
    std::set<std::string> wanted;
    for (const auto& key : *keys) {
      // Invalid keys and repeats are skipped, so order follows each key's first appearance: {q2,
      // q1, q2} gives q2 then q1. Keys without a file are dropped silently.
      if (!ValidKey(key) || !wanted.insert(key).second) continue;
      auto text = files::ReadAll((fs::path(TextsFolder()) / (key + kTextSuffix)).string());
      if (text) out.Texts.push_back({key, std::move(*text)});
    }
    return out;
  }
  std::error_code ec;
  for (fs::directory_iterator it(TextsFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    auto key = p.stem().string();
    // Files whose stem is not a valid key are skipped, since Save could not have written them.
    if (p.extension() != kTextSuffix || !ValidKey(key)) continue;
    auto text = files::ReadAll(p.string());
    if (text) out.Texts.push_back({std::move(key), std::move(*text)});
  }
  // Directory order is unspecified, so the full load sorts by key for a stable result; the keyed
  // load keeps request order instead.
  std::sort(out.Texts.begin(), out.Texts.end(),
            [](const auto& a, const auto& b) { return a.Key < b.Key; });
  return out;
}

}  // namespace talu
