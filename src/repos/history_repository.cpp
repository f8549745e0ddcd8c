/*
 * Keeps the query history of each connection in a JSON list file and, for texts longer than the
 * save-to-disk threshold, in one ".sql" file per item in a queries folder, all owner-only.
 * NewHistoryRepo constructs the repo and runs Load, which reads the list (also the bare-array
 * oldest layout), upgrades older versions, creates the folder and narrows permissions. Every
 * public method holds mu_, and the helpers named "Locked" expect it to be held. Each change to the
 * items rewrites the whole list through saveList. Items stored on disk keep only a prefix in
 * memory; they are matched first by Adler-32 checksum and then by reading their file.
 */
#include "repos/history_repository.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "core/ascii.h"
#include "core/files.h"
#include "core/log.h"
#include "core/uuid.h"

namespace talu {
namespace {

constexpr std::string_view kHistoryFileName = "history.json";
constexpr std::string_view kQueriesFolderName = "queries";
constexpr std::string_view kQueryFileSuffix = ".sql";
// saveList always writes this version; Load upgrades any file that carries a lower one.
constexpr int64_t kFileVersion = 3;
// Used when the constructor is given a per-connection limit of zero or less.
constexpr int64_t kDefaultPerConnection = 25;
// Query texts often hold secrets: the history is for its owner's eyes only.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
// The platform's wording of a missing file, which a toggle of an unknown item reports.
constexpr std::string_view kNotFound = "file does not exist";

// The content of "history.json".
struct HistoryFile {
  int64_t Version = 0;
  std::vector<HistoryItem> Items;
};

// Takes the group's and others' permissions away from an existing file or folder.
void RestrictToOwner(const std::string& path) {
  struct stat st {};
  // Masking with 07700 keeps the owner and special bits and clears the group and other bits, so
  // 0755 becomes 0700.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
    ::chmod(path.c_str(), st.st_mode & 07700);
}

}  // namespace
}  // namespace talu

namespace talu::json {
template <>
struct JsonFields<HistoryFile> {
  using T = HistoryFile;
  static constexpr auto kFields =
      std::make_tuple(Field("version", &T::Version), Field("items", &T::Items));
};
}  // namespace talu::json

namespace talu {
namespace {

HistoryTime now() {
  return HistoryTime{std::chrono::system_clock::now()};
}

// Adler-32 of the text's bytes, starting value 1.
uint32_t checksumOf(std::string_view text) {
  // The starting value 1 is zlib's standard Adler-32 seed.
  return static_cast<uint32_t>(
      adler32_z(1, reinterpret_cast<const Bytef*>(text.data()), text.size()));
}

// Item ids name files in the queries folder; one that could reach outside it names none.
bool isFileNameSafe(std::string_view id) {
  return !id.empty() && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

class HistoryRepo final : public IHistoryRepo {
 public:
  // A negative save-to-disk threshold becomes 0, so every non-empty text then goes to its own
  // file.
  HistoryRepo(const std::string& directory, int64_t maximumNumberOfQueries,
              int64_t maximumQuerySize, int64_t saveToDiskThreshold,
              int64_t maxQueriesPerConnection)
      : path_(files::Join(directory, kHistoryFileName)),
        queryDetailsDirPath_(files::Join(directory, kQueriesFolderName)),
        maximumNumberOfQueries_(maximumNumberOfQueries),
        maximumQuerySize_(maximumQuerySize),
        saveToDiskThreshold_(std::max<int64_t>(saveToDiskThreshold, 0)),
        maxQueriesPerConnection_(maxQueriesPerConnection > 0 ? maxQueriesPerConnection
                                                             : kDefaultPerConnection) {}

  void Load();

  Status Add(const std::string& connectionId, const std::string& text) override;
  bool CheckQueryExists(const std::string& connectionId, const std::string& text) override;
  Result<HistoryItem> ReadItem(const std::string& id) override;
  ToggleStarResult ToggleItemStarred(const std::string& connectionId,
                                     const std::string& itemId) override;
  std::vector<HistoryItem> GetQueriesOfConnection(const std::string& connectionId) override;
  HistoryPage FindQueriesOfConnection(const std::string& connectionId,
                                      const HistoryFilter& filter) override;
  Result<std::string> ReadItemText(const std::string& connectionId,
                                   const std::string& itemId) override;

 private:
  // Pointers to the connection's items, newest first; valid while the lock is held.
  std::vector<const HistoryItem*> newestFirstLocked(const std::string& connectionId) const;
  std::string queryPath(std::string_view id) const {
    return files::Join(queryDetailsDirPath_, std::string(id) + std::string(kQueryFileSuffix));
  }
  Result<std::string> readQuery(std::string_view id) const;
  Status saveQuery(const std::string& id, const std::string& text) const;
  Status saveList();
  Result<HistoryItem> readItemLocked(const std::string& id);
  std::optional<size_t> findSameTextLocked(const std::string& connectionId,
                                           const std::string& text);
  void upgradeLocked(int64_t fromVersion);

  const std::string path_;
  const std::string queryDetailsDirPath_;
  // Guards queries_; held across every file write and across the item reads that a lookup of
  // a long text makes.
  std::mutex mu_;
  // Pointers taken into this vector are invalidated by push_back, so they must not outlive the
  // lock.
  std::vector<HistoryItem> queries_;  // in insertion order
  // Kept as given; no operation enforces the first two.
  const int64_t maximumNumberOfQueries_;
  const int64_t maximumQuerySize_;
  const int64_t saveToDiskThreshold_;
  const int64_t maxQueriesPerConnection_;
};

void HistoryRepo::Load() {
  std::lock_guard lock(mu_);
  std::optional<int64_t> version;
  struct stat st {};
  // Only a missing file is logged at info level; any other stat failure is left to the read below.
  if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) {
    LOG_INFO("Ignoring missing history file");
  } else if (auto read = files::ReadAll(path_); !read) {
    LOG_WARN("Ignoring unreadable history file: {}", read.error().Message());
  } else {
    auto tree = json::Parse(*read);
    if (tree && tree->is_object()) {
      auto file = json::DecodeFrom<HistoryFile>(*tree);
      version = file.Version;
      queries_ = std::move(file.Items);
    } else if (tree && tree->is_array()) {
      version = 0;  // the oldest layout: a bare list of items
      queries_ = json::DecodeFrom<std::vector<HistoryItem>>(*tree);
    } else {
      LOG_WARN("Ignoring broken history file");
    }
  }

  // The version stays unset when the file is missing, unreadable or broken, so none of these is
  // upgraded or saved; a current-version file is not rewritten either.
  bool upgraded = version && *version < kFileVersion;
  if (upgraded) upgradeLocked(*version);

  // A failure here is only logged, so later writes of long texts fail, and each failure is logged
  // by Add.
  if (::mkdir(queryDetailsDirPath_.c_str(), kFolderMode) != 0 && errno != EEXIST)
    LOG_ERROR("Cannot create the queries folder {}: {}", queryDetailsDirPath_,
              files::ErrnoText(errno));
  // Files written by earlier versions were readable by everyone; they are the owner's alone.
  RestrictToOwner(path_);
  RestrictToOwner(queryDetailsDirPath_);

  // An upgraded but empty list is not written back.
  if (upgraded && !queries_.empty()) {
    if (auto saved = saveList(); !saved)
      LOG_ERROR("Failed to save upgraded history: {}", saved.error().Message());
  }
  LOG_INFO("[HISRP] Read {} queries", queries_.size());
}

void HistoryRepo::upgradeLocked(int64_t fromVersion) {
  LOG_INFO("Upgrading history file from version {} to {}", fromVersion, kFileVersion);
  const HistoryTime upgradedAt = now();
  for (auto& item : queries_) {
    if (fromVersion < 2) {
      // The checksum covers the whole text, which for a long one is in its query file.
      std::optional<std::string> whole;
      if (item.ContentsOnDisk && isFileNameSafe(item.Id)) {
        if (auto read = readQuery(item.Id)) whole = std::move(*read);
      }
      // If the query file cannot be read or the id is unsafe, the checksum covers only the stored
      // prefix, so that item will not match its full text later.
      item.Checksum = checksumOf(whole ? *whole : item.QueryContents);
    }
    // Every upgraded item gets the same time, so the stable sort in newestFirstLocked then shows
    // them in insertion order.
    item.LastExecutionTime = upgradedAt;
  }
}

Result<std::string> HistoryRepo::readQuery(std::string_view id) const {
  return files::ReadAll(queryPath(id));
}

Status HistoryRepo::saveQuery(const std::string& id, const std::string& text) const {
  return files::WriteAtomic(queryPath(id), text, kFileMode);
}

Status HistoryRepo::saveList() {
  // queries_ is moved out only to encode it and moved back before the write, so it keeps its items
  // even when the write fails.
  HistoryFile file{kFileVersion, std::move(queries_)};
  std::string text = json::EncodeIndented(file);
  queries_ = std::move(file.Items);
  return files::WriteAtomic(path_, text, kFileMode);
}

Result<HistoryItem> HistoryRepo::readItemLocked(const std::string& id) {
  auto it = std::find_if(queries_.begin(), queries_.end(),
                         [&](const HistoryItem& item) { return item.Id == id; });
  std::string contents;
  // An id missing from the list is still read from its query file if its name is safe, in which
  // case no time is refreshed or saved.
  if (it == queries_.end() || it->ContentsOnDisk) {
    if (!isFileNameSafe(id)) return Fail("invalid history item id: {}", id);
    auto read = readQuery(id);
    if (!read) return std::unexpected(read.error());
    contents = std::move(*read);
  } else {
    contents = it->QueryContents;
  }
  HistoryItem out;
  out.Id = id;
  out.QueryContents = std::move(contents);
  out.LastExecutionTime = now();
  if (it != queries_.end()) {
    it->LastExecutionTime = out.LastExecutionTime;
    (void)saveList();  // the text was read; a failed refresh of its time is not the caller's
  }
  return out;
}

// The first item of the connection that holds exactly this text. Items of long texts are
// compared with their query files (which refreshes their times); an item whose file cannot be
// read matches nothing.
std::optional<size_t> HistoryRepo::findSameTextLocked(const std::string& connectionId,
                                                      const std::string& text) {
  // Comparing checksums first keeps query files from being read for texts that cannot match.
  const uint32_t checksum = checksumOf(text);
  for (size_t i = 0; i < queries_.size(); ++i) {
    const HistoryItem& item = queries_[i];
    if (item.ConnectionId != connectionId || item.Checksum != checksum) continue;
    if (!item.ContentsOnDisk) {
      if (item.QueryContents == text) return i;
      continue;
    }
    std::string id = item.Id;  // readItemLocked rewrites the list
    if (auto whole = readItemLocked(id); whole && whole->QueryContents == text) return i;
  }
  return std::nullopt;
}

bool HistoryRepo::CheckQueryExists(const std::string& connectionId, const std::string& text) {
  std::lock_guard lock(mu_);
  return findSameTextLocked(connectionId, text).has_value();
}

Status HistoryRepo::Add(const std::string& connectionId, const std::string& text) {
  std::lock_guard lock(mu_);
  // A text already in the history refreshes that item's time instead of adding a duplicate.
  if (auto same = findSameTextLocked(connectionId, text)) {
    queries_[*same].LastExecutionTime = now();
    if (auto saved = saveList(); !saved)
      LOG_ERROR("Failed to save updated last execution time: {}", saved.error().Message());
    return Ok();
  }
  HistoryItem item;
  item.Id = NewUUID();
  item.ConnectionId = connectionId;
  const auto threshold = static_cast<size_t>(saveToDiskThreshold_);
  // Example: with a threshold of 100, a 250-byte text goes whole to its file, and the item keeps
  // its first 100 bytes while the checksum covers all 250.
  if (text.size() > threshold) {
    if (auto saved = saveQuery(item.Id, text); !saved)
      LOG_ERROR("Error saving query to disk: {}", saved.error().Message());
    item.QueryContents = text.substr(0, threshold);
    item.ContentsOnDisk = true;
  } else {
    item.QueryContents = text;
  }
  item.QueryExcerpt = item.QueryContents;
  item.Checksum = checksumOf(text);
  item.LastExecutionTime = now();
  queries_.push_back(std::move(item));
  // A failed list save is returned, yet the item stays in memory until the next successful save
  // writes it.
  return saveList();
}

Result<HistoryItem> HistoryRepo::ReadItem(const std::string& id) {
  std::lock_guard lock(mu_);
  return readItemLocked(id);
}

ToggleStarResult HistoryRepo::ToggleItemStarred(const std::string& connectionId,
                                                const std::string& itemId) {
  std::lock_guard lock(mu_);
  for (auto& item : queries_) {
    if (item.Id != itemId || item.ConnectionId != connectionId) continue;
    item.IsStarred = !item.IsStarred;
    bool starred = item.IsStarred;
    // The star flips in memory even when the save fails; the result carries both the new state and
    // the save status.
    return ToggleStarResult{starred, saveList()};
  }
  return ToggleStarResult{false, Fail("{}", kNotFound)};
}

std::vector<const HistoryItem*> HistoryRepo::newestFirstLocked(
    const std::string& connectionId) const {
  std::vector<const HistoryItem*> out;
  for (const auto& item : queries_)
    if (item.ConnectionId == connectionId) out.push_back(&item);
  // Stable sorting keeps insertion order among items with equal times.
  std::stable_sort(out.begin(), out.end(), [](const HistoryItem* a, const HistoryItem* b) {
    return a->LastExecutionTime.value > b->LastExecutionTime.value;
  });
  return out;
}

std::vector<HistoryItem> HistoryRepo::GetQueriesOfConnection(const std::string& connectionId) {
  std::lock_guard lock(mu_);
  std::vector<HistoryItem> out;
  const auto limit = static_cast<size_t>(maxQueriesPerConnection_);
  for (const HistoryItem* item : newestFirstLocked(connectionId))
    if (out.size() < limit || item->IsStarred) out.push_back(*item);
  return out;
}

constexpr bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The search words of a filter, folded; empty words are dropped.
std::vector<std::string> searchWords(std::string_view search) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < search.size()) {
    while (i < search.size() && isSpace(search[i])) ++i;
    size_t start = i;
    while (i < search.size() && !isSpace(search[i])) ++i;
    // Example: "  SELECT  foo\n" yields ["select", "foo"].
    if (i > start) words.push_back(ascii::ToLower(search.substr(start, i - start)));
  }
  return words;
}

HistoryPage HistoryRepo::FindQueriesOfConnection(const std::string& connectionId,
                                                 const HistoryFilter& filter) {
  // The words are computed before the lock is taken, so the search parsing does not hold up other
  // callers.
  const auto words = searchWords(filter.Search);
  // A limit of zero or less asks for one item, and a limit above kMaxHistoryPage is cut down to
  // it.
  const auto limit = static_cast<size_t>(std::clamp<int64_t>(filter.Limit, 1, kMaxHistoryPage));
  std::lock_guard lock(mu_);
  HistoryPage page;
  for (const HistoryItem* item : newestFirstLocked(connectionId)) {
    if (filter.StarredOnly && !item->IsStarred) continue;
    if (!words.empty()) {
      // Only the text kept in memory is searched, which for a long query is just its stored
      // prefix.
      const std::string text = ascii::ToLower(item->QueryContents);
      bool all = true;
      for (const auto& w : words)
        if (text.find(w) == std::string::npos) {
          all = false;
          break;
        }
      if (!all) continue;
    }
    // Total counts every match, even past the page limit.
    ++page.Total;
    if (page.Items.size() < limit) page.Items.push_back(*item);
  }
  return page;
}

Result<std::string> HistoryRepo::ReadItemText(const std::string& connectionId,
                                              const std::string& itemId) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(queries_.begin(), queries_.end(), [&](const HistoryItem& item) {
    return item.Id == itemId && item.ConnectionId == connectionId;
  });
  if (it == queries_.end()) return Fail("This query is no longer in the history");
  if (!it->ContentsOnDisk) return it->QueryContents;
  // The id names a file, so one that could reach outside the queries folder is refused before any
  // read.
  if (!isFileNameSafe(itemId)) return Fail("invalid history item id: {}", itemId);
  auto read = readQuery(itemId);
  if (!read) return Fail("The whole text of this query cannot be read: {}", read.error().Message());
  return std::move(*read);
}

}  // namespace

std::shared_ptr<IHistoryRepo> NewHistoryRepo(const std::string& directory,
                                             int64_t maximumNumberOfQueries,
                                             int64_t maximumQuerySize, int64_t saveToDiskThreshold,
                                             int64_t maxQueriesPerConnection) {
  auto repo = std::make_shared<HistoryRepo>(directory, maximumNumberOfQueries, maximumQuerySize,
                                            saveToDiskThreshold, maxQueriesPerConnection);
  // Load runs before the repo is handed out, so no caller sees it half-read.
  repo->Load();
  return repo;
}

}  // namespace talu
