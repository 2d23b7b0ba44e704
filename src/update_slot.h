// The application-wide state of the self-update: the download in progress.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kavro {

// The installer being written.
struct UpdateDownload {
  std::string path;
  std::uint64_t total = 0;  // the size the page announced; 0: unknown
  std::uint64_t received = 0;
};

// Registered once by the set-up step; the update commands find it by type.
// They run on the GTK thread one at a time, so the lock never waits; it
// guards the state against any other thread and keeps each chunk's
// open-append-count step whole.
struct UpdateSlot {
  std::mutex lock;
  std::optional<UpdateDownload> download;
};

}  // namespace kavro
