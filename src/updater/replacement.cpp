/*
 * Real POSIX file operations behind the FileSystem interface, plus StagedFile, which writes a new
 * executable to a hidden file beside its target. StagedFile::Create opens the file, Append writes
 * to it, and Commit fsyncs, closes and renames it over the target. After the rename, Commit
 * flushes the folder and removes an old leftover; failures in those two steps are only logged.
 * Until the rename succeeds, destroying the StagedFile closes and removes the hidden file, so a
 * caller that gives up simply drops it.
 */
#include "updater/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/log.h"

namespace talu::updater {
namespace {

constexpr mode_t kExecutableMode = 0755;

// Reads errno when called, so it must come straight after the failing call. Create builds the
// chmod error before close so close cannot overwrite errno.
std::unexpected<Error> Errno(std::string_view what, const std::string& path) {
  return Fail("{} {}: {}", what, path, std::strerror(errno));
}

class PosixFileSystem final : public FileSystem {
 public:
  Result<int> Create(const std::string& path, mode_t mode) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return Errno("create", path);
    // The mode given to open applies only when the file is created and is reduced by the umask.
    // fchmod sets exactly `mode`, even over an existing file.
    if (::fchmod(fd, mode) != 0) {
      auto err = Errno("chmod", path);
      ::close(fd);
      return err;
    }
    return fd;
  }
  Status Write(int fd, std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      // An interrupted write is retried. A partial write advances the view, and a zero return
      // becomes EIO so the loop cannot spin.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail("write: {}", std::strerror(n < 0 ? errno : EIO));
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return Ok();
  }
  Status Sync(int fd) override {
    if (::fsync(fd) != 0) return Fail("fsync: {}", std::strerror(errno));
    return Ok();
  }
  Status Close(int fd) override {
    if (::close(fd) != 0) return Fail("close: {}", std::strerror(errno));
    return Ok();
  }
  Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return Errno("rename", from + " to " + to);
    return Ok();
  }
  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Errno("remove", path);
    return Ok();
  }
  Status SyncFolder(const std::string& folder) override {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Errno("open folder", folder);
    int rc = ::fsync(fd);
    // Saved before close, which may change errno.
    int err = errno;
    ::close(fd);
    if (rc != 0) return Fail("fsync folder {}: {}", folder, std::strerror(err));
    return Ok();
  }
  Status CheckWritable(const std::string& folder) override {
    // Creating and renaming entries in a folder needs both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
      return Fail("cannot write the folder of the executable {}: {}", folder, std::strerror(errno));
    return Ok();
  }
};

// "/opt/talu" with ".new" gives "/opt/.talu.new". A bare "talu" has an empty parent, so the result
// is ".talu.new" in the current folder.
std::string Beside(const std::string& target, std::string_view suffix) {
  std::filesystem::path p(target);
  return (p.parent_path() / ("." + p.filename().string() + std::string(suffix))).string();
}

}  // namespace

std::shared_ptr<FileSystem> NewPosixFileSystem() {
  return std::make_shared<PosixFileSystem>();
}

std::string StagedPath(const std::string& target) {
  return Beside(target, ".new");
}
std::string LeftoverPath(const std::string& target) {
  return Beside(target, ".old");
}

Result<std::unique_ptr<StagedFile>> StagedFile::Create(std::shared_ptr<FileSystem> fs,
                                                       const std::string& target) {
  std::string staged = StagedPath(target);
  auto fd = fs->Create(staged, kExecutableMode);
  if (!fd) {
    (void)fs->Remove(staged);
    return std::unexpected(fd.error());
  }
  // The constructor is private, so make_unique cannot be used here.
  return std::unique_ptr<StagedFile>(new StagedFile(std::move(fs), target, staged, *fd));
}

StagedFile::StagedFile(std::shared_ptr<FileSystem> fs, std::string target, std::string staged,
                       int fd)
    : fs_(std::move(fs)), target_(std::move(target)), staged_(std::move(staged)), fd_(fd) {}

StagedFile::~StagedFile() {
  if (!committed_) Discard();
}

void StagedFile::Discard() {
  if (fd_ >= 0) (void)fs_->Close(fd_);
  // After this, Append and Commit report "closed" instead of using a stale descriptor.
  fd_ = -1;
  if (auto removed = fs_->Remove(staged_); !removed)
    LOG_ERROR("cannot remove the unfinished update {}", removed.error().Message());
}

Status StagedFile::Append(std::string_view bytes) {
  if (fd_ < 0) return Fail("the update file is closed");
  return fs_->Write(fd_, bytes);
}

Status StagedFile::Commit() {
  if (fd_ < 0) return Fail("the update file is closed");
  if (auto ok = fs_->Sync(fd_); !ok) return ok;
  // fd_ is cleared before Close, so a failed close is never retried by Discard. The destructor
  // still removes the staged file because committed_ is false.
  int fd = fd_;
  fd_ = -1;
  if (auto ok = fs_->Close(fd); !ok) return ok;
  if (auto ok = fs_->Rename(staged_, target_); !ok) return ok;
  // Set only after a successful rename. From here the destructor no longer removes anything; the
  // staged name is gone anyway.
  committed_ = true;
  const std::string folder = std::filesystem::path(target_).parent_path().string();
  // The new executable is in place from here on; what follows only tidies up, so a failure is
  // logged and the update still counts.
  if (auto ok = fs_->SyncFolder(folder.empty() ? "." : folder); !ok)
    LOG_ERROR("the update is in place but its folder was not flushed: {}", ok.error().Message());
  if (auto ok = fs_->Remove(LeftoverPath(target_)); !ok)
    LOG_ERROR("cannot remove an earlier update's leftover: {}", ok.error().Message());
  return Ok();
}

}  // namespace talu::updater
