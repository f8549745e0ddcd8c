/*
 * Serves lookups over the one sorted file list that Instance builds; every view shares that list
 * and differs only in its prefix. Full turns a path into a key of the list. Read and IsDir find
 * that key by binary search, while List and Walk scan the whole list.
 */
#include "core/embedded_fs.h"

#include <algorithm>
#include <set>

namespace talu::embedded {

const FS& FS::Instance() {
  // This is initialised once, on first call, and C++ makes that initialisation thread-safe. The
  // sort lets Read and IsDir use lower_bound.
  static const std::vector<File> files = [] {
    auto f = LoadFiles();
    std::sort(f.begin(), f.end(), [](const File& a, const File& b) { return a.path < b.path; });
    return f;
  }();
  static const FS root(&files, "");
  return root;
}

// Slashes are stripped at both ends, so /a/b/ and a/b both become prefix_ + a/b.
std::string FS::Full(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return prefix_ + std::string(path);
}

FS FS::Sub(std::string_view prefix) const {
  std::string p = Full(prefix);
  if (!p.empty() && p.back() != '/') p += '/';
  return FS(files_, std::move(p));
}

std::optional<std::string_view> FS::Read(std::string_view path) const {
  std::string full = Full(path);
  auto it = std::lower_bound(files_->begin(), files_->end(), full,
                             [](const File& f, const std::string& p) { return f.path < p; });
  // Only an exact path matches, so a folder name is never read as a file.
  if (it == files_->end() || it->path != full) return std::nullopt;
  return it->data;
}

bool FS::IsDir(std::string_view path) const {
  std::string dir = Full(path);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  auto it = std::lower_bound(files_->begin(), files_->end(), dir,
                             [](const File& f, const std::string& p) { return f.path < p; });
  // The first path at or after dir/ starts with it exactly when some file lies below that folder.
  // An empty dir stays empty, so this is true whenever any file exists.
  return it != files_->end() && it->path.starts_with(dir);
}

std::vector<DirEntry> FS::List(std::string_view path) const {
  std::string dir = Full(path);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::set<std::string> dirs, files;
  for (const auto& f : *files_) {
    if (!f.path.starts_with(dir)) continue;
    std::string_view rest = std::string_view(f.path).substr(dir.size());
    auto slash = rest.find('/');
    // A rest with no further slash is a file here; otherwise only its first component is kept. The
    // set removes duplicates and sorts the names.
    if (slash == std::string_view::npos) {
      files.emplace(rest);
    } else {
      dirs.emplace(rest.substr(0, slash));
    }
  }
  std::vector<DirEntry> out;
  for (const auto& d : dirs) out.push_back({d, true});
  for (const auto& f : files) out.push_back({f, false});
  return out;
}

std::vector<std::string> FS::Walk(std::string_view path) const {
  std::string dir = Full(path);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::vector<std::string> out;
  for (const auto& f : *files_) {
    // Stripping prefix_ rather than dir makes each path relative to the view, not to the folder
    // walked.
    if (f.path.starts_with(dir)) out.push_back(f.path.substr(prefix_.size()));
  }
  return out;
}

}  // namespace talu::embedded
