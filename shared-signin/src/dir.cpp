// The sign-in directory, the sign-out marker reader and the wall clock (see
// dir.h).
#include "shared-signin/src/dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/text.h"
#include "shared-signin/src/text.h"

namespace shared_signin {
namespace {

// A variable's value when it is set and not empty.
const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

std::filesystem::path signin_dir() {
  if (const char* dir = non_empty_env("KAVRO_SIGNIN_DIR")) return dir;

  std::filesystem::path base;
  if (const char* runtime = non_empty_env("XDG_RUNTIME_DIR")) {
    base = runtime;
  } else if (const char* tmp = std::getenv("TMPDIR")) {
    // Set but empty stays empty, as the other applications read it.
    base = tmp;
  } else {
    base = "/tmp";
  }

  // A HOME that is unset or not UTF-8 hashes as no bytes.
  const char* home = std::getenv("HOME");
  std::string_view home_bytes = home != nullptr ? home : "";
  if (!is_utf8(home_bytes)) home_bytes = {};
  std::array<char, 9> hex{};
  std::snprintf(hex.data(), hex.size(), "%08x",
                static_cast<unsigned>(fnv1a64(home_bytes) & 0xffffffffULL));
  return base / (std::string("kavro-signin-") + hex.data());
}

std::int64_t parse_signed_out_at(std::string_view text) {
  if (!is_utf8(text)) return 0;
  return parse_i64(common::trim_whitespace(text)).value_or(0);
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kMarkerFileName;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string text;
  std::array<char, 256> buf{};
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      text.append(buf.data(), static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      failed = true;
      break;
    }
  }
  ::close(fd);
  return failed ? 0 : parse_signed_out_at(text);
}

std::int64_t now_ms() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace shared_signin
