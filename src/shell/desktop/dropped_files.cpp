/*
 * Collects a file record for each dropped path, keeping the order of the paths.
 */
#include "shell/desktop/dropped_files.h"

#include "core/file_info.h"
#include "core/log.h"

namespace talu::shell::desktop {

std::vector<FileInfo> DroppedFileInfos(const std::vector<std::string>& paths) {
  std::vector<FileInfo> out;
  for (const auto& path : paths) {
    auto info = files::GetFileInfoForPath(path);
    // A failed lookup is logged with its error and skipped, so the result can be shorter than the
    // input.
    if (!info) {
      LOG_WARN("Failed to get file info for path {}: {}", path, info.error().Message());
      continue;
    }
    out.push_back(std::move(*info));
  }
  return out;
}

}  // namespace talu::shell::desktop
