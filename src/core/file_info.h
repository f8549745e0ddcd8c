// File information for the client's file views: the FileInfo of one path, folder listings and
// the binary-content test. Stateless and thread-safe.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "core/result.h"

namespace talu::files {

// The FileInfo of `path` (links followed), without content detection: name, the path as
// given, "directory" or "file", size, modification time and the permission text.
Result<FileInfo> GetFileInfoForPath(const std::string& path);

// GetFileInfoForPath plus `isBinary` for a file that is not a folder.
Result<FileInfo> GetFileInfoForPathEx(const std::string& path);

// True when the first 512 bytes of the file sniff as "application/octet-stream". A file that
// cannot be opened or read, or is empty, is not binary.
bool IsBinaryFile(const std::string& path);

// Whether a folder listing shows the entries whose names start with ".".
enum class HiddenEntries { kSkip, kInclude };
// Which entries a folder listing shows.
enum class EntryKinds { kAll, kFoldersOnly };

// The entries of `folder` sorted by name. `fullPath` stays empty. A folder that cannot be
// listed gives an empty list.
std::vector<FileInfo> GetFilesInDirectory(const std::string& folder, HiddenEntries hidden,
                                          EntryKinds kinds);

// The conventional ten-character permission text of a mode, e.g. "drwxr-xr-x".
std::string PermissionText(unsigned mode);

}  // namespace talu::files
