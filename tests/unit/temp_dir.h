// A directory of a test's own: made fresh under the system's temporary
// directory, and removed with all it holds when the object goes, however the
// test ends; and a fixture that gives each of its tests one.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kavro::testing {

class TempDir {
 public:
  // A new directory "<temporary directory>/<prefix>.XXXXXX" (mode 0700), or
  // nothing when it could not be made.
  static std::optional<TempDir> make(std::string_view prefix) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::temp_directory_path(ec);
    if (ec) return std::nullopt;
    std::string pattern = (parent / (std::string(prefix) + ".XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return TempDir(std::move(pattern));
  }

  TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempDir& operator=(TempDir&& other) noexcept {
    if (this != &other) {
      remove();
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { remove(); }

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove() {
    if (path_.empty()) return;
    std::error_code ec;  // what cannot be removed is left behind
    std::filesystem::remove_all(path_, ec);
    path_.clear();
  }

  std::filesystem::path path_;
};

// A fixture whose every test has a new directory, temp_dir(), made when the
// fixture is and gone with it. A fixture with a SetUp of its own calls this
// one first and stops on its failure.
class TempDirTest : public ::testing::Test {
 protected:
  explicit TempDirTest(std::string_view prefix) : temp_(TempDir::make(prefix)) {}
  void SetUp() override { ASSERT_TRUE(temp_) << "no temporary directory could be made"; }
  // Empty when none could be made (SetUp then fails the test).
  std::filesystem::path temp_dir() const { return temp_ ? temp_->path() : std::filesystem::path(); }

 private:
  std::optional<TempDir> temp_;
};

}  // namespace kavro::testing
