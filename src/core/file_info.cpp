/*
 * Describes files and folder entries from stat data: kind, size, modification time in whole
 * seconds and a permission text. GetFileInfoForPathEx adds a binary flag by sniffing the start of
 * regular files. GetFilesInDirectory reads all names first, sorts them, then stats each one.
 */
#include "core/file_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/files.h"
#include "core/mime_sniff.h"

namespace talu::files {
namespace {

FileInfo FromStat(const std::string& name, const struct stat& st) {
  FileInfo info;
  info.Name = name;
  info.Type = std::string(KindText(st.st_mode));
  info.Size = static_cast<int64_t>(st.st_size);
  info.ModificationTime = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.Permissions = PermissionText(st.st_mode);
  return info;
}

}  // namespace

std::string PermissionText(unsigned mode) {
  // The text is ten characters, with d first for folders only. For example, a folder with mode
  // 0755 gives drwxr-xr-x and a file with 0640 gives -rw-r-----.
  std::string text(10, '-');
  if (S_ISDIR(mode)) text[0] = 'd';
  static constexpr unsigned kBits[9] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                                        S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
  static constexpr char kLetters[] = "rwxrwxrwx";
  for (size_t i = 0; i < 9; ++i)
    if (mode & kBits[i]) text[i + 1] = kLetters[i];
  return text;
}

Result<FileInfo> GetFileInfoForPath(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link is described by its target under the link's own name.
  if (::stat(path.c_str(), &st) != 0) return Fail("stat {}: {}", path, ErrnoText(errno));
  FileInfo info = FromStat(BaseName(path), st);
  info.FullPath = path;
  return info;
}

Result<FileInfo> GetFileInfoForPathEx(const std::string& path) {
  auto info = GetFileInfoForPath(path);
  // Only regular files are sniffed: reading a device or a pipe may never end.
  if (info && info->Type == KindText(S_IFREG)) info->IsBinary = IsBinaryFile(path);
  return info;
}

bool IsBinaryFile(const std::string& path) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer. The fstat below then rejects
  // whatever was opened if it is not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buf[mime::kSniffLength];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  // One read, as much as it gives; nothing read (an empty file, a folder) is not binary.
  if (n <= 0) return false;
  return mime::DetectContentType(std::string_view(buf, static_cast<size_t>(n)))
      .starts_with(mime::kOctetStream);
}

std::vector<FileInfo> GetFilesInDirectory(const std::string& folder, HiddenEntries hidden,
                                          EntryKinds kinds) {
  std::vector<FileInfo> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Only names starting with a dot count as hidden; . and .. are dropped in every mode.
    if (hidden == HiddenEntries::kSkip && name.starts_with('.')) continue;
    names.push_back(std::move(name));
  }
  ::closedir(dir);
  // The folder is already closed before any stat. Sorting by bytes gives an order that does not
  // depend on readdir.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    struct stat st {};
    std::string full = Join(folder, name);
    // Links are followed so that a linked folder can be opened like a folder; a dangling
    // link is described as itself.
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
    if (kinds == EntryKinds::kFoldersOnly && !S_ISDIR(st.st_mode)) continue;
    out.push_back(FromStat(name, st));
  }
  return out;
}

}  // namespace talu::files
