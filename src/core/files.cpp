#include "core/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

namespace talu::files {

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  // Error texts start in lower case, as the rest of the back end's texts do.
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

namespace {

// One read(2) of up to `size` bytes into `p`, retried when interrupted.
ssize_t ReadSome(int fd, char* p, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, p, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Reads `fd` to its end into `out`; more than `limit` bytes is refused, so that a file that
// grows while it is read is held to the limit it was opened under. The bytes are read straight
// into the string's reserved room: a caller that reserved the file's size reads it without a
// copy, and the string grows only for a file that grew.
Status readToEnd(int fd, const std::string& path, size_t limit, std::string& out) {
  char probe[4096];
  for (;;) {
    const size_t used = out.size();
    // Never more than the limit: the byte past it comes from the probe below.
    const size_t room = std::min(out.capacity() - used, limit - used);
    ssize_t n = 0;
    int err = 0;
    if (room == 0) {
      // Full, or at the limit: a small read tells the end of the file from a file that grew.
      n = ReadSome(fd, probe, sizeof probe);
      err = errno;
      if (n > 0) out.append(probe, static_cast<size_t>(n));
    } else {
      out.resize_and_overwrite(used + room, [&](char* p, size_t) {
        n = ReadSome(fd, p + used, room);
        err = errno;
        return used + static_cast<size_t>(std::max<ssize_t>(n, 0));
      });
    }
    if (n < 0) return Fail("read {}: {}", path, ErrnoText(err));
    if (n == 0) return Ok();
    if (out.size() > limit)
      return Fail("read {}: the file is larger than {} MiB", path, limit / (1024 * 1024));
  }
}

}  // namespace

Result<std::string> ReadAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("open {}: {}", path, ErrnoText(errno));
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail("read {}: is a directory", path);
  }
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  auto read = readToEnd(fd, path, SIZE_MAX, out);
  ::close(fd);
  if (!read) return Fail(read.error());
  return out;
}

namespace {

Status WriteFd(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("write {}: {}", path, ErrnoText(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

}  // namespace

std::string_view KindText(mode_t mode) {
  if (S_ISDIR(mode)) return "directory";
  if (S_ISREG(mode)) return "file";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISFIFO(mode)) return "fifo";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISLNK(mode)) return "symbolic link";
  return "special file";
}

Result<std::string> ReadRegularFile(const std::string& path, size_t limit) {
  // Non-blocking, so that opening a pipe without a writer returns at once; the kind is
  // checked before anything is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail("open {}: {}", path, ErrnoText(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Fail("stat {}: {}", path, ErrnoText(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("read {}: is a {}, not a regular file", path, KindText(st.st_mode));
  }
  auto tooLarge = [&] {
    return Fail("read {}: the file is larger than {} MiB", path, limit / (1024 * 1024));
  };
  if (static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return tooLarge();
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  auto read = readToEnd(fd, path, limit, out);
  if (!read) {
    ::close(fd);
    return Fail(read.error());
  }
  ::close(fd);
  return out;
}

Result<ReplacementFile> ReplacementFile::Create(const std::string& path, mode_t mode) {
  std::string target = path;
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode))
      return Fail("open {}: is a {}, not a regular file", path, KindText(st.st_mode));
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
      }
    }
  }
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = target + ".tmp-" + std::to_string(rng() % 1000000000);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail("open {}: {}", path, ErrnoText(errno));
  // Keep the mode of the file that is being replaced, as a rewrite in place would.
  if (exists) ::fchmod(fd, st.st_mode & 07777);
  return ReplacementFile(path, std::move(target), std::move(tmp), fd);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      tmp_(std::exchange(other.tmp_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

ReplacementFile::~ReplacementFile() {
  Discard();
}

void ReplacementFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

Status ReplacementFile::Write(std::string_view data) {
  return WriteFd(fd_, data, path_);
}

Status ReplacementFile::Commit() {
  if (fd_ < 0 || tmp_.empty()) return Fail("write {}: the file is already closed", path_);
  Status done = Ok();
  if (::fsync(fd_) != 0) done = Fail("sync {}: {}", path_, ErrnoText(errno));
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && done) done = Fail("close {}: {}", path_, ErrnoText(errno));
  if (done && ::rename(tmp_.c_str(), target_.c_str()) != 0)
    done = Fail("rename {}: {}", path_, ErrnoText(errno));
  if (done) tmp_.clear();
  Discard();
  return done;
}

Status WriteAtomic(const std::string& path, std::string_view data, mode_t mode) {
  auto file = ReplacementFile::Create(path, mode);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->Write(data); !written) return written;
  return file->Commit();
}

Status WritePlain(const std::string& path, std::string_view data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Fail("open {}: {}", path, ErrnoText(errno));
  auto written = WriteFd(fd, data, path);
  if (::close(fd) != 0 && written) written = Fail("close {}: {}", path, ErrnoText(errno));
  return written;
}

std::string Join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Result<std::string> HomeDirectory() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir);
  return Fail("$HOME is not defined");
}

}  // namespace talu::files
