// Puts a new executable in place of the running one, durably: the new bytes go to
// ".NAME.new" beside NAME, are flushed to disk, and are renamed over NAME (atomic on Linux; the
// running process keeps its open file), and then the folder is flushed. A leftover ".NAME.old"
// of an earlier updater is removed. Until the rename nothing the user sees has changed; on any
// failure before it the new file is removed.
//
// The file operations go through FileSystem so that tests can make each one fail. A
// StagedFile belongs to one caller.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talu::updater {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates or truncates `path` for writing with exactly `mode`.
  virtual Result<int> Create(const std::string& path, mode_t mode) = 0;
  virtual Status Write(int fd, std::string_view bytes) = 0;
  virtual Status Sync(int fd) = 0;
  virtual Status Close(int fd) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // A missing file is not an error.
  virtual Status Remove(const std::string& path) = 0;
  virtual Status SyncFolder(const std::string& folder) = 0;
  // The user may create and rename files in `folder`.
  virtual Status CheckWritable(const std::string& folder) = 0;
};

std::shared_ptr<FileSystem> NewPosixFileSystem();

// The new executable, written next to the one it replaces.
class StagedFile {
 public:
  static Result<std::unique_ptr<StagedFile>> Create(std::shared_ptr<FileSystem> fs,
                                                    const std::string& target);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  Status Append(std::string_view bytes);
  // Flushes, renames over the target and flushes the folder.
  Status Commit();
  const std::string& Path() const { return staged_; }

 private:
  StagedFile(std::shared_ptr<FileSystem> fs, std::string target, std::string staged, int fd);
  void Discard();

  std::shared_ptr<FileSystem> fs_;
  std::string target_, staged_;
  int fd_;
  bool committed_ = false;
};

// ".NAME.new" and ".NAME.old" beside `target`.
std::string StagedPath(const std::string& target);
std::string LeftoverPath(const std::string& target);

}  // namespace talu::updater
