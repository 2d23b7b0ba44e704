// The device lock (see lock.h).
#include "shared-signin/src/lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "shared-signin/src/dir.h"

namespace shared_signin {
namespace {

LockError io_error(std::string message) {
  return LockError{LockError::Kind::Io, std::move(message)};
}

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The lock file's content: the holder's process id and a line feed. Nobody
// reads it; a failure to write it is ignored.
void write_pid(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// "dir/" names the same directory as "dir", but a trailing slash would make
// the kernel follow a symbolic link that O_NOFOLLOW is meant to refuse.
std::filesystem::path without_trailing_slash(std::filesystem::path dir) {
  while (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
  return dir;
}

}  // namespace

bool lock_is_stale(const timespec& mtime, const timespec& now) {
  const auto age = std::chrono::seconds(now.tv_sec - mtime.tv_sec) +
                   std::chrono::nanoseconds(now.tv_nsec - mtime.tv_nsec);
  return age > kLockStaleAfter;
}

DeviceLock::DeviceLock(std::filesystem::path path, common::UniqueFd dir)
    : path_(std::move(path)), dir_(std::move(dir)), armed_(true) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      dir_(std::move(other.dir_)),
      armed_(std::exchange(other.armed_, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    dir_ = std::move(other.dir_);
    armed_ = std::exchange(other.armed_, false);
  }
  return *this;
}

std::expected<DeviceLock, LockError> DeviceLock::acquire(const std::filesystem::path& dir_path,
                                                         std::chrono::milliseconds timeout) {
  const std::filesystem::path dir = without_trailing_slash(dir_path);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // mode 0777 less the umask
  if (ec) return std::unexpected(io_error(ec.message()));

  // The directory may sit under the shared temporary directory, where any
  // user could have made it first: only a real directory of our own is used.
  common::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_fd.valid()) {
    const int error = errno;
    if (error == ELOOP)
      return std::unexpected(io_error("the sign-in directory is a symbolic link"));
    return std::unexpected(io_error(errno_text(error)));
  }
  struct stat dir_stat {};
  if (::fstat(dir_fd.get(), &dir_stat) != 0) return std::unexpected(io_error(errno_text(errno)));
  if (dir_stat.st_uid != ::geteuid()) {
    return std::unexpected(io_error("the sign-in directory belongs to another user"));
  }
  (void)::fchmod(dir_fd.get(), 0700);  // a failure here is ignored

  const std::string name(kLockFileName);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int fd = ::openat(dir_fd.get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      write_pid(fd);
      ::close(fd);
      return DeviceLock(dir / kLockFileName, std::move(dir_fd));
    }
    if (errno != EEXIST) return std::unexpected(io_error(errno_text(errno)));

    struct stat lock_stat {};
    timespec now{};
    if (::fstatat(dir_fd.get(), name.c_str(), &lock_stat, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::clock_gettime(CLOCK_REALTIME, &now) == 0 && lock_is_stale(lock_stat.st_mtim, now)) {
      // Left by a holder that died: take it over at once. If it cannot be
      // removed, wait like for a live holder, so that the retries end with
      // the timeout.
      if (::unlinkat(dir_fd.get(), name.c_str(), 0) == 0 || errno == ENOENT) continue;
    }
    if (std::chrono::steady_clock::now() - start >= timeout) {
      return std::unexpected(LockError{LockError::Kind::Busy, {}});
    }
    std::this_thread::sleep_for(kLockPoll);
  }
}

void DeviceLock::release() {
  if (!armed_) return;
  armed_ = false;
  (void)::unlinkat(dir_.get(), std::string(kLockFileName).c_str(), 0);  // failure ignored
  dir_.reset();
}

}  // namespace shared_signin
