// The application-wide state of the self-update: the download in progress.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kavro {

struct UpdateDownload {
  std::string path;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
};

struct UpdateSlot {
  std::mutex lock;
  std::optional<UpdateDownload> download;
};

}  // namespace kavro
