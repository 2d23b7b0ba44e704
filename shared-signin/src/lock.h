// The device lock: a lock file in the sign-in directory that serialises the
// writers and deleters of the shared record across the maker's applications
// of one user, and across the threads of each of them.
#pragma once

#include <time.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "common/fd.h"

namespace shared_signin {

// How long every caller waits for the lock.
inline constexpr std::chrono::milliseconds kLockTimeout{3000};
// How often a waiter looks again.
inline constexpr std::chrono::milliseconds kLockPoll{40};
// A lock file whose modification time is more than this far in the past was
// left by a holder that died; any waiter takes it over.
inline constexpr std::chrono::seconds kLockStaleAfter{20};

// Why the lock was not taken. Every caller treats both kinds alike ("busy").
struct LockError {
  enum class Kind { Busy, Io };
  Kind kind = Kind::Busy;
  // For Io: the operating system's message, or why the directory was refused.
  std::string message;
};

// Whether a lock file modified at `mtime` is stale at wall-clock time `now`:
// strictly more than 20 s old (exactly 20 s is not; a future time is not).
bool lock_is_stale(const timespec& mtime, const timespec& now);

// The guard of a held lock; ending it releases the lock. Movable, not
// copyable.
class DeviceLock {
 public:
  // Creates `dir` (and its parents) if needed and takes the lock by creating
  // dir/"device.lock" exclusively, polling every 40 ms for at most about
  // `timeout`; a stale lock file is removed and the creation retried at once.
  // A directory that is a symbolic link, or that belongs to another user, is
  // refused with Io, as is any failure to create the directory or the file
  // other than an existing lock file (without waiting).
  static std::expected<DeviceLock, LockError> acquire(const std::filesystem::path& dir,
                                                      std::chrono::milliseconds timeout);

  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock() { release(); }

  // Removes the lock file if this guard still holds it; then does nothing on
  // later calls.
  void release();

  const std::filesystem::path& path() const { return path_; }
  bool armed() const { return armed_; }

 private:
  DeviceLock(std::filesystem::path path, common::UniqueFd dir);

  std::filesystem::path path_;
  // The sign-in directory as it was checked and locked: the file is removed
  // from there even if the path has been replaced since.
  common::UniqueFd dir_;
  bool armed_ = false;
};

}  // namespace shared_signin
