#include "shell/desktop/dropped_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/files.h"
#include "core/log.h"

namespace talu::shell::desktop {
namespace {

// The conventional ten-character permission text: the type letter, then read, write and
// execute for owner, group and others.
std::string PermissionText(const struct stat& st) {
  std::string text(10, '-');
  if (S_ISDIR(st.st_mode)) text[0] = 'd';
  static constexpr mode_t kBits[9] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                                      S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
  static constexpr char kLetters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) {
    if (st.st_mode & kBits[i]) text[static_cast<size_t>(i) + 1] = kLetters[i];
  }
  return text;
}

}  // namespace

Result<FileInfo> DroppedFileInfo(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return Fail("stat {}: {}", path, files::ErrnoText(errno));
  }
  FileInfo info;
  info.Name = files::BaseName(path);
  info.FullPath = path;
  info.Type = S_ISDIR(st.st_mode) ? "directory" : "file";
  info.Size = static_cast<int64_t>(st.st_size);
  info.ModificationTime = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.Permissions = PermissionText(st);
  return info;
}

std::vector<FileInfo> DroppedFileInfos(const std::vector<std::string>& paths) {
  std::vector<FileInfo> out;
  for (const auto& path : paths) {
    auto info = DroppedFileInfo(path);
    if (!info) {
      LOG_WARN("Failed to get file info for path {}: {}", path, info.error().Message());
      continue;
    }
    out.push_back(std::move(*info));
  }
  return out;
}

}  // namespace talu::shell::desktop
