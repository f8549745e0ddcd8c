// The read-only file tree carried inside the executable: default files ("data/..."), the help
// collection ("help/...", gzip-compressed) and the web client ("frontend/..."). The running
// program reads these only from here, never from the source tree.
//
// Built once on first use and immutable afterwards; safe to read from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talu::embedded {

struct File {
  std::string path;       // "root/relative/path", separated by "/"
  std::string_view data;  // the bytes, valid for the life of the process
};

// Provided by the generated source file.
std::vector<File> LoadFiles();

struct DirEntry {
  std::string name;
  bool isDir = false;
};

class FS {
 public:
  static const FS& Instance();

  // A view rooted at `prefix`: paths given to it are relative to that folder.
  FS Sub(std::string_view prefix) const;

  std::optional<std::string_view> Read(std::string_view path) const;
  bool IsDir(std::string_view path) const;
  // Entries directly inside a folder ("" is the root), folders first, each group sorted.
  std::vector<DirEntry> List(std::string_view dir) const;
  // Every file below a folder, as paths relative to this view, in sorted order.
  std::vector<std::string> Walk(std::string_view dir) const;

 private:
  explicit FS(const std::vector<File>* files, std::string prefix)
      : files_(files), prefix_(std::move(prefix)) {}
  std::string Full(std::string_view path) const;

  const std::vector<File>* files_;  // sorted by path
  std::string prefix_;              // "" or "folder/"
};

}  // namespace talu::embedded
