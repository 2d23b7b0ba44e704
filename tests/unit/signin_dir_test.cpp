// The sign-in directory's location and name, and the sign-out marker: its
// text format and reading it from the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "env_guard.h"
#include "shared-signin/src/dir.h"
#include "tests/unit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Opt = std::optional<std::string>;

TEST(SigninDir, FollowsTheEnvironment) {
  struct Case {
    Opt signin_dir, runtime, tmpdir, home;
    std::string expected;
  };
  const Case cases[] = {
      // The three names every application of the maker derives alike.
      {{}, "/run/user/7", {}, {}, "/run/user/7/kavro-signin-84222325"},
      {{}, "/run/user/7", {}, "/home/user", "/run/user/7/kavro-signin-09ba673d"},
      {{}, "/run/user/7", {}, "/root", "/run/user/7/kavro-signin-d5b83f0a"},
      // Always eight digits, zero-padded.
      {{}, "/run/user/7", {}, "/home/u20700", "/run/user/7/kavro-signin-00043f20"},
      // A HOME that is not UTF-8 hashes like no HOME.
      {{}, "/run/user/7", {}, "/home/\xff", "/run/user/7/kavro-signin-84222325"},
      // KAVRO_SIGNIN_DIR is taken as it is, a relative one included.
      {"/srv/signin", "/run/user/7", "/var/tmp", "/root", "/srv/signin"},
      {"rel/dir", "/run/user/7", {}, "/root", "rel/dir"},
      // Empty values count as unset.
      {"", "/run/user/7", {}, "/root", "/run/user/7/kavro-signin-d5b83f0a"},
      {{}, "", "/var/tmp", "/root", "/var/tmp/kavro-signin-d5b83f0a"},
      {{}, {}, "/var/tmp", "/root", "/var/tmp/kavro-signin-d5b83f0a"},
      {{}, {}, {}, "/root", "/tmp/kavro-signin-d5b83f0a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EnvGuard env;
    env.set("KAVRO_SIGNIN_DIR", c.signin_dir);
    env.set("XDG_RUNTIME_DIR", c.runtime);
    env.set("TMPDIR", c.tmpdir);
    env.set("HOME", c.home);
    EXPECT_EQ(shared_signin::signin_dir(), fs::path(c.expected));
  }
}

TEST(SignedOutMarker, ParsesItsText) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"1700000000123\n", 1700000000123},
      {" 42 ", 42},
      {"+7", 7},
      {"-5", -5},
      {"\t\r\n 0009 \n\n", 9},
      {"\u00a0\u300042\u2028", 42},  // Unicode white space
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"", 0},
      {"   \n", 0},
      {"abc", 0},
      {"1.5", 0},
      {"1e3", 0},
      {"0x10", 0},
      {"4 2", 0},
      {"42abc", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"--5", 0},
      {"++5", 0},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"\u0664\u0662", 0},  // Arabic-Indic digits are no decimal digits here
      {"\xff"
       "42",
       0},  // not UTF-8
      {"42\xc0", 0},
      {std::string("4\0"
                   "2",
                   3),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(shared_signin::parse_signed_out_at(c.text), c.value);
  }
}

class SignedOutMarkerFile : public kavro::testing::TempDirTest {
 protected:
  SignedOutMarkerFile() : TempDirTest("signin-marker") {}
  void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  fs::path dir_ = temp_dir();
};

TEST_F(SignedOutMarkerFile, IsReadWhenItIsThereAndAFileOfItsOwn) {
  EXPECT_EQ(shared_signin::read_signed_out_at(dir_), 0) << "no file";
  EXPECT_EQ(shared_signin::read_signed_out_at(dir_ / "missing"), 0) << "no directory";

  write(dir_ / "signed-out-at", "1700000000123\n");
  EXPECT_EQ(shared_signin::read_signed_out_at(dir_), 1700000000123);

  // A marker that is a symbolic link is not followed.
  const fs::path other = dir_ / "other";
  fs::create_directory(other);
  write(dir_ / "elsewhere", "99\n");
  fs::create_symlink(dir_ / "elsewhere", other / "signed-out-at");
  EXPECT_EQ(shared_signin::read_signed_out_at(other), 0);

  // A directory in its place reads as nothing too.
  const fs::path third = dir_ / "third";
  fs::create_directories(third / "signed-out-at");
  EXPECT_EQ(shared_signin::read_signed_out_at(third), 0);
}

TEST(WallClock, GivesMillisecondsSinceTheEpoch) {
  using namespace std::chrono;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t now = shared_signin::now_ms();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
