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
