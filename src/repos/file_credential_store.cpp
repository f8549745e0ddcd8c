/*
 * Keeps connection secrets in a JSON file through an in-memory map that mirrors it. Each public
 * call first runs load, which reads the file once per instance. A missing file starts an empty
 * map, and an undecodable one is renamed aside. Every change is written whole by save, and when
 * the write fails, Set and Delete put the map back as it was. Both load and save first narrow an
 * existing file that the group or others could access.
 */
#include "repos/file_credential_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "core/files.h"
#include "core/json_codec.h"
#include "core/log.h"

namespace talu {
namespace {

constexpr mode_t kOwnerOnly = 0600;

// A file that others could read is narrowed to the owner before any secret is written to it
// again (an atomic rewrite keeps the mode of the file it replaces).
void restrictToOwner(const std::string& path) {
  struct stat st {};
  // Masks the group and other bits: 0644 & 0077 is 044, so it is chmodded to 0600; a missing or
  // already owner-only file is left alone.
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 0077) == 0) return;
  if (::chmod(path.c_str(), kOwnerOnly) == 0) {
    LOG_WARN("Restricted the permissions of {} to its owner", path);
  } else {
    LOG_ERROR("Cannot restrict the permissions of {}: {}", path, files::ErrnoText(errno));
  }
}

}  // namespace

Status FileCredentialStore::load() {
  // Once the map is set, the file is never read again, so changes made to it by anyone else after
  // first use are not seen.
  if (entries_) return Ok();
  struct stat st {};
  // Only a missing file starts empty; any other stat failure falls through to the read, whose
  // error is returned.
  if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) {
    entries_.emplace();
    return Ok();
  }
  restrictToOwner(path_);
  auto text = files::ReadAll(path_);
  // The map stays unset on failure, so the next call tries the whole load again.
  if (!text) return std::unexpected(text.error());
  auto decoded = json::Decode<Entries>(*text, json::Strictness::kStrict);
  if (!decoded) {
    // Keep the unreadable file for the user instead of overwriting it with the next secret.
    std::string aside = path_ + ".broken";
    LOG_ERROR("Cannot read the credentials file {}, moving it to {}: {}", path_, aside,
              decoded.error().Message());
    // If the rename fails, the map stays unset and every call returns an error, so no later Set
    // can write over the broken file.
    if (std::rename(path_.c_str(), aside.c_str()) != 0)
      return Fail("rename {}: {}", path_, files::ErrnoText(errno));
    entries_.emplace();
    return Ok();
  }
  entries_ = std::move(*decoded);
  return Ok();
}

Status FileCredentialStore::save() {
  restrictToOwner(path_);
  return files::WriteAtomic(path_, json::EncodeIndented(*entries_), kOwnerOnly);
}

Result<std::optional<std::string>> FileCredentialStore::Get(const std::string& connectionId,
                                                            std::string_view key) {
  if (auto loaded = load(); !loaded) return std::unexpected(loaded.error());
  auto conn = entries_->find(connectionId);
  if (conn == entries_->end()) return std::nullopt;
  auto entry = conn->second.find(std::string(key));
  if (entry == conn->second.end()) return std::nullopt;
  return entry->second;
}

Status FileCredentialStore::Set(const std::string& connectionId, std::string_view key,
                                const std::string& secret) {
  if (auto loaded = load(); !loaded) return loaded;
  // operator[] creates an empty field map for a new connection; the rollback below removes it
  // again if the save fails.
  auto& fields = (*entries_)[connectionId];
  auto entry = fields.find(std::string(key));
  std::optional<std::string> previous;
  if (entry != fields.end()) {
    // An unchanged secret returns without rewriting the file.
    if (entry->second == secret) return Ok();
    previous = entry->second;
  }
  fields[std::string(key)] = secret;
  auto saved = save();
  if (!saved) {  // memory mirrors the file
    // Example: the first secret of a new connection fails to save, so its key and then its
    // now-empty connection are erased.
    if (previous) {
      fields[std::string(key)] = std::move(*previous);
    } else {
      fields.erase(std::string(key));
      if (fields.empty()) entries_->erase(connectionId);
    }
  }
  return saved;
}

Status FileCredentialStore::Delete(const std::string& connectionId, std::string_view key) {
  if (auto loaded = load(); !loaded) return loaded;
  auto conn = entries_->find(connectionId);
  if (conn == entries_->end()) return Ok();
  auto entry = conn->second.find(std::string(key));
  if (entry == conn->second.end()) return Ok();
  std::string previous = std::move(entry->second);
  conn->second.erase(entry);
  // A connection left with no fields is dropped, so the file never holds empty objects.
  if (conn->second.empty()) entries_->erase(conn);
  auto saved = save();
  // operator[] recreates the connection's map if it was just erased, so the rollback restores the
  // exact prior state.
  if (!saved) (*entries_)[connectionId][std::string(key)] = std::move(previous);
  return saved;
}

}  // namespace talu
