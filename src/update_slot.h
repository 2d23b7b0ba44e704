// The application-wide state of the self-update: the download in progress,
// behind a lock that remembers a holder that failed.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/fd.h"

namespace kavro {

// The installer being written.
struct UpdateDownload {
  std::string path;
  std::uint64_t total = 0;  // the size the page announced; 0: unknown
  std::uint64_t received = 0;
  // The update directory as begin checked it, held open, and the file's name
  // in it: chunks go to that file even if the path comes to name another,
  // and the install starts the path only while it still names that file.
  std::shared_ptr<const common::UniqueFd> dir;
  std::string name;
};

// Registered once by the set-up step; the update commands find it by type.
// They run on the GTK thread one at a time, so the lock never waits; it
// guards the state against any other thread and keeps each chunk's
// open-append-count step whole.
//
// A holder that leaves by an exception (an allocation that failed, say) may
// have left the download half changed: the lock is then poisoned for good,
// and every later lock() answers "state poisoned" instead of the state.
class UpdateSlot {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) slot_->poisoned_ = true;
    }
    std::optional<UpdateDownload>& download() { return slot_->download_; }

   private:
    friend class UpdateSlot;
    explicit Guard(UpdateSlot& slot)
        : slot_(&slot), lock_(slot.mutex_), exceptions_(std::uncaught_exceptions()) {}
    UpdateSlot* slot_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  std::expected<Guard, std::string> lock() {
    Guard guard(*this);
    if (poisoned_) return std::unexpected(std::string("state poisoned"));
    return guard;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;                   // guarded by mutex_
  std::optional<UpdateDownload> download_;  // guarded by mutex_
};

}  // namespace kavro
