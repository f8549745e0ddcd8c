// File functions shared by the modules: existence checks, whole-file reads and atomic
// replacement of files. Stateless and thread-safe.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/result.h"

namespace talu::files {

// True exactly when the file's status can be read; any failure counts as absent.
bool Exists(const std::string& path);

Result<std::string> ReadAll(const std::string& path);

// Replaces `path` whole: the bytes go to a temporary file in the same folder, which is flushed
// to disk and renamed over the target, so readers and crashes never see a partial file.
// The new file gets `mode` (before the umask is applied, like a plain create).
Status WriteAtomic(const std::string& path, std::string_view data, mode_t mode);

// A file that replaces `path` whole once it is complete. The bytes go through Fd() into a
// temporary file in the target's folder; Commit flushes it to disk and renames it over the
// target, keeping the mode of the file it replaces (a new file gets `mode` before the umask).
// Destroyed without a successful Commit, it removes the temporary file and leaves the target
// as it was, so a failed write never leaves a partial or empty file behind. A symbolic link
// is followed: the file it points to is replaced, the link stays. A target that exists and is
// not a regular file (a folder, a device, a pipe) is refused.
//
// Owned by one thread at a time.
class ReplacementFile {
 public:
  static Result<ReplacementFile> Create(const std::string& path, mode_t mode);
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  int Fd() const { return fd_; }
  // The target as given, for error texts.
  const std::string& Path() const { return path_; }
  Status Write(std::string_view data);
  Status Commit();

 private:
  ReplacementFile(std::string path, std::string target, std::string tmp, int fd)
      : path_(std::move(path)), target_(std::move(target)), tmp_(std::move(tmp)), fd_(fd) {}
  void Discard();

  std::string path_;    // as given
  std::string target_;  // the file renamed over: `path_` with a symbolic link resolved
  std::string tmp_;     // empty once committed or discarded
  int fd_ = -1;
};

// The kind of file a mode names, as shown to users: "directory", "file", "character device",
// "block device", "fifo", "socket" or "symbolic link".
std::string_view KindText(mode_t mode);

// Reads a regular file whole, refusing other kinds (devices, pipes, sockets, folders) with
// their kind named and files larger than `limit` bytes, without blocking on either.
Result<std::string> ReadRegularFile(const std::string& path, size_t limit);

// Creates or truncates `path` and writes the bytes in place (no rename), with `mode` for a new
// file. For files whose identity must not change.
Status WritePlain(const std::string& path, std::string_view data, mode_t mode);

// Joins with "/" unless `dir` is empty, in which case `name` is returned as it is.
std::string Join(std::string_view dir, std::string_view name);

std::string BaseName(std::string_view path);

// The user's home folder, as the operating system reports it.
Result<std::string> HomeDirectory();

// The text of errno, as the operating system words it, e.g. "no such file or directory".
std::string ErrnoText(int err);

}  // namespace talu::files
