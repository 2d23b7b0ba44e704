// The self-update's pieces without a window: the lenient base64 decoder, the
// installer names, the progress percent and its payload, and the download's
// file in a private temporary directory: what begin creates and refuses,
// what chunks append, what the install step accepts and how it starts the
// file, the poisoned state, and that no path leaves a descriptor open.
#include "src/commands/update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/base64.h"
#include "tests/unit/env_guard.h"
#include "tests/unit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kavro::UpdateSlot;

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, LenientRules) {
  struct Case {
    std::string input;
    std::optional<std::string> want;  // nothing: "bad base64"
  };
  const Case cases[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QUI", "AB"},  // the padding is not required
      {"QQ==", "A"},
      {"QQ", "A"},
      {"Q", ""},  // six bits make no byte
      {" Q U\tJ\r\nD ", "ABC"},
      {"QUI=QUJD", "AB"},  // the first "=" ends the input
      {"QUI=!?", "AB"},
      {"=QUJD", ""},
      {"QUJDQUJD", "ABCABC"},
      {"+/+/", "\xfb\xff\xbf"},
      {"QUJ!", std::nullopt},
      {"QU-_", std::nullopt},  // the URL-safe alphabet is not taken
      {"QU\vJD", std::nullopt},
      {std::string("QU\0JD", 5), std::nullopt},
      {"QU\xc3\xa9JD", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = kavro::decode_base64_lenient(c.input);
    if (!c.want) {
      EXPECT_FALSE(got) << c.input;
    } else {
      ASSERT_TRUE(got) << c.input;
      EXPECT_EQ(text_of(*got), *c.want) << c.input;
    }
  }
}

TEST(Base64, DecodesEveryByteValue) {
  // All 256 byte values, encoded by hand with the standard alphabet.
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  std::string encoded;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      encoded += j <= n ? alphabet[(group >> (18 - 6 * j)) & 63] : '=';
    }
  }
  auto got = kavro::decode_base64_lenient(encoded);
  ASSERT_TRUE(got);
  EXPECT_EQ(text_of(*got), bytes);
}

// The rules one character at a time, as a reference for the decoder's
// faster paths over whole groups.
std::optional<std::string> decode_by_character(std::string_view text) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    const auto at = alphabet.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>(bits >> count));
      bits &= (1u << count) - 1;
    }
  }
  return out;
}

TEST(Base64, GroupsBlanksAndEndsAnywhereMatchTheCharacterRules) {
  // Long runs of the alphabet broken up by blanks at every offset (so that
  // bits are waiting when the next group starts), "=" and bad characters
  // at every offset, and text after the end.
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint32_t x = 7;
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  std::string run;
  for (int i = 0; i < 4096; ++i) run += alphabet[next() & 63];
  std::vector<std::string> inputs = {run};
  for (std::size_t at = 0; at < 100; ++at) {
    for (const char* odd : {" ", "\n", "\t\r", "=", "!", "=x!", "\xff", "-", "\x80", ".", ":", "@",
                            "[", "`", "{", "\x7f"}) {
      std::string text = run.substr(0, 200);
      text.insert(at, odd);
      inputs.push_back(text);
      inputs.push_back(text.substr(0, text.size() - at % 5));
    }
  }
  // Every byte value, in each half of a 32-character block.
  for (int c = 0; c < 256; ++c) {
    for (std::size_t at : {5u, 21u, 40u}) {
      std::string text = run.substr(0, 96);
      text[at] = static_cast<char>(c);
      inputs.push_back(text);
    }
  }
  for (int k = 0; k < 200; ++k) {
    std::string text;
    const std::size_t length = next() % 300;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned r = next() % 100;
      text += r < 90 ? alphabet[next() & 63] : r < 97 ? " \n\t\r"[next() & 3] : r < 99 ? '=' : '*';
    }
    inputs.push_back(text);
  }
  for (const std::string& text : inputs) {
    auto got = kavro::decode_base64_lenient(text);
    auto want = decode_by_character(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (got) {
      EXPECT_EQ(text_of(*got), *want) << text;
      EXPECT_LE(got->size(), text.size() / 4 * 3 + 3);
    }
  }
}

TEST(UpdateNames, SanitisedNamesAndKinds) {
  struct Case {
    std::string filename;
    std::string want;  // the name, or the error text
  };
  const std::string bad = "bad installer name";
  const std::string kind = "unsupported installer kind";
  const Case cases[] = {
      {"kavro-1.2_3.deb", "kavro-1.2_3.deb"},
      {"C:\\Users\\me\\Downloads\\Kavro-Setup.EXE", "Kavro-Setup.EXE"},
      {"../../../home/me/.bashrc.deb", "bashrc.deb"},
      {"..\\..\\x.msi", "x.msi"},
      {"a/b\\c/d.AppImage", "d.AppImage"},
      {"..kavro.appimage..", "kavro.appimage"},
      {"Kavro Setup (1).exe", "KavroSetup1.exe"},
      {std::string("ka\0vro.deb", 10), "kavro.deb"},
      {"x.deb.", "x.deb"},
      {"-x.deb", "-x.deb"},
      // Nothing lets the name leave the update directory or cut it short.
      {"/etc/x.deb", "x.deb"},
      {"x.deb/..", bad},
      {"x.deb\\.", bad},
      {"..", bad},
      {".", bad},
      {"/", bad},
      {"..%2f..%2fx.deb", "2f..2fx.deb"},
      {"a\u2215b.deb", "ab.deb"},  // a slash look-alike
      {std::string("x.sh\0.deb", 9), "x.sh.deb"},
      {std::string("x.deb\0.sh", 9), kind},
      {"x.deb\n", "x.deb"},
      {"نصب-kavro.deb", "-kavro.deb"},
      {"نصب.deb", kind},  // only "deb" is left once the dot goes
      {".deb", kind},
      {"kavro.zip", kind},
      {"kavro.deb.txt", kind},
      {"kavro.debx", kind},
      {"", bad},
      {"dir/", bad},
      {"dir\\", bad},
      {"....", bad},
      {"()!", bad},
      {std::string(124, 'a') + ".deb", std::string(124, 'a') + ".deb"},
      {std::string(125, 'a') + ".deb", bad},
      {"  " + std::string(124, 'a') + ".deb  ", std::string(124, 'a') + ".deb"},
  };
  for (const auto& c : cases) {
    auto got = kavro::installer_name(c.filename);
    EXPECT_EQ(got ? *got : got.error(), c.want) << c.filename;
  }
}

TEST(UpdateProgress, PercentRules) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t received, total;
    std::int32_t want;
  };
  const Case cases[] = {
      {0, 0, -1},       {4096, 0, -1},    {0, 4096, 0},      {1024, 4096, 25},
      {2048, 4096, 50}, {3072, 4096, 75}, {4096, 4096, 100}, {8192, 4096, 100},
      {1, 8, 13},  // 12.5: halves away from zero
      {1, 200, 1},      {1, 201, 0},      {kMax, 1, 100},    {kMax - 1, kMax, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kavro::update_percent(c.received, c.total), c.want)
        << c.received << " of " << c.total;
  }
  // Compact, in this member order.
  EXPECT_EQ(kavro::progress_payload({1024, 4096, 25}).dump(),
            R"({"received":1024,"total":4096,"percent":25})");
  EXPECT_EQ(kavro::progress_payload({kMax, 0, -1}).dump(),
            R"({"received":18446744073709551615,"total":0,"percent":-1})");
}

TEST(UpdatePath, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(kavro::path_text("/tmp/\xff/x.deb"), "/tmp/\xef\xbf\xbd/x.deb");
  EXPECT_EQ(kavro::path_text("/tmp/گ/x.deb"), "/tmp/گ/x.deb");
}

// Each test gets its own TMPDIR.
class UpdateFiles : public kavro::testing::TempDirTest {
 protected:
  UpdateFiles() : TempDirTest("update-test") {}
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    env_.set("TMPDIR", tmp_.string());
    // A mask that leaves group write: the update directory must not keep it.
    old_mask_ = umask(002);
  }
  void TearDown() override { umask(old_mask_); }

  fs::path dir() const { return tmp_ / "kavro-update"; }

  static std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::string error_or_path(const std::expected<std::string, std::string>& got) {
    return got ? "path " + *got : got.error();
  }

  // A download of `file`, with its directory held as begin holds it.
  static kavro::UpdateDownload held(const fs::path& file, std::uint64_t total,
                                    std::uint64_t received) {
    auto dir = std::make_shared<const common::UniqueFd>(
        open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return {file.string(), total, received, std::move(dir), file.filename().string()};
  }

  std::optional<kavro::UpdateDownload> download() {
    auto lock = slot_.lock();
    return lock ? lock->download() : std::nullopt;
  }

  fs::path tmp_ = temp_dir();
  EnvGuard env_;
  UpdateSlot slot_;
  mode_t old_mask_ = 0;
};

constexpr fs::perms kRwxRxRx = fs::perms(0755);
constexpr fs::perms kRwRR = fs::perms(0644);

TEST_F(UpdateFiles, ChunksFillTheFileAndTheInstallerStartsByItsKind) {
  auto path = kavro::begin_update(slot_, "../Kavro.AppImage", 6);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (dir() / "Kavro.AppImage").string());
  EXPECT_EQ(fs::status(dir()).permissions(), kRwxRxRx);
  EXPECT_EQ(fs::status(*path).permissions(), kRwRR);
  EXPECT_EQ(contents(*path), "");

  EXPECT_EQ(kavro::installer_start(slot_).error(), "incomplete download");
  auto first = kavro::append_update_chunk(slot_, "QUJD");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->received, 3u);
  EXPECT_EQ(first->total, 6u);
  EXPECT_EQ(first->percent, 50);
  EXPECT_EQ(kavro::append_update_chunk(slot_, "QU!").error(), "bad base64");
  auto empty = kavro::append_update_chunk(slot_, "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->received, 3u);
  EXPECT_EQ(kavro::installer_start(slot_).error(), "size mismatch");
  auto second = kavro::append_update_chunk(slot_, "R\nEV=GRy");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->received, 5u);
  auto third = kavro::append_update_chunk(slot_, "Rg");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third->received, 6u);
  EXPECT_EQ(third->percent, 100);
  EXPECT_EQ(contents(*path), "ABCDEF");

  auto start = kavro::installer_start(slot_);
  ASSERT_TRUE(start) << start.error();
  EXPECT_EQ(start->path, *path);
  EXPECT_EQ(start->command, std::vector<std::string>{*path});
  EXPECT_TRUE(start->make_executable);
  // The download stays after the check; a changed file no longer passes.
  std::ofstream(*path, std::ios::app) << "G";
  EXPECT_EQ(kavro::installer_start(slot_).error(), "incomplete download");

  struct Kind {
    std::string filename;
    std::vector<std::string> args;  // after the path; the path alone: xdg-open
    bool xdg_open;
  };
  for (const auto& kind : std::vector<Kind>{
           {"setup.exe", {"/S", "/UPDATE", "/R"}, false},
           {"SETUP.MSI", {"/S", "/UPDATE", "/R"}, false},
           {"kavro.deb", {}, true},
       }) {
    // Total 0: the size is not announced, any complete file passes.
    auto p = kavro::begin_update(slot_, kind.filename, 0);
    ASSERT_TRUE(p) << p.error();
    auto chunk = kavro::append_update_chunk(slot_, "QUJD");
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->percent, -1);
    auto s = kavro::installer_start(slot_);
    ASSERT_TRUE(s) << s.error();
    std::vector<std::string> want{*p};
    if (kind.xdg_open) want.insert(want.begin(), "xdg-open");
    want.insert(want.end(), kind.args.begin(), kind.args.end());
    EXPECT_EQ(s->command, want) << kind.filename;
    EXPECT_FALSE(s->make_executable) << kind.filename;
  }
  // The earlier downloads' files stay.
  EXPECT_EQ(contents(*path), "ABCDEFG");
}

TEST_F(UpdateFiles, ABeginStartsAfreshAndAChunkFailureLeavesTheCount) {
  EXPECT_EQ(kavro::append_update_chunk(slot_, "QUJD").error(), "no download in progress");
  EXPECT_EQ(kavro::installer_start(slot_).error(), "no download in progress");

  auto path = kavro::begin_update(slot_, "k.deb", 0);
  ASSERT_TRUE(path) << path.error();
  ASSERT_TRUE(kavro::append_update_chunk(slot_, "QUJD"));
  // The same name again empties the file and counts from 0.
  ASSERT_TRUE(kavro::begin_update(slot_, "k.deb", 0));
  EXPECT_EQ(contents(*path), "");
  auto again = kavro::append_update_chunk(slot_, "QQ");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->received, 1u);

  // Refused names create nothing and keep the download.
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "k.tar", 0)), "unsupported installer kind");
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "k/", 0)), "bad installer name");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
  // So does a file that cannot be made.
  fs::create_directory(dir() / "sub.deb");
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "sub.deb", 0)), "Is a directory");
  ASSERT_TRUE(download());
  EXPECT_EQ(download()->path, *path);
  EXPECT_EQ(download()->received, 1u);
  fs::remove(dir() / "sub.deb");

  fs::remove(*path);
  EXPECT_EQ(kavro::installer_start(slot_).error(), "incomplete download");
  EXPECT_EQ(kavro::append_update_chunk(slot_, "QQ").error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(*path));
  std::ofstream(*path) << "A";
  auto after = kavro::append_update_chunk(slot_, "QQ");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->received, 2u);
}

TEST_F(UpdateFiles, TheDownloadStaysWithTheDirectoryThatBeginChecked) {
  // Where the temporary directory lets others rename what lies in it, the
  // update directory can be moved away between begin and install and
  // another put in its place, holding a file of the same name and size.
  const fs::path moved = tmp_ / "moved-away";
  struct Swap {
    std::string name;
    std::function<void(const fs::path& file)> put_in_place;
  };
  const std::vector<Swap> swaps = {
      {"another directory",
       [this](const fs::path& file) {
         fs::create_directory(dir());
         std::ofstream(file) << "XYZ";
       }},
      {"a link to another directory",
       [this](const fs::path& file) {
         const fs::path theirs = tmp_ / "theirs";
         fs::create_directory(theirs);
         std::ofstream(theirs / file.filename()) << "XYZ";
         fs::create_directory_symlink(theirs, dir());
       }},
  };
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.name);
    auto path = kavro::begin_update(slot_, "Kavro.AppImage", 6);
    ASSERT_TRUE(path) << path.error();
    ASSERT_TRUE(kavro::append_update_chunk(slot_, "QUJD"));
    fs::rename(dir(), moved);
    swap.put_in_place(*path);

    // The next chunk goes on into the file that begin made, ...
    auto chunk = kavro::append_update_chunk(slot_, "REVG");
    ASSERT_TRUE(chunk) << chunk.error();
    EXPECT_EQ(chunk->received, 6u);
    EXPECT_EQ(contents(moved / "Kavro.AppImage"), "ABCDEF");
    EXPECT_EQ(contents(*path), "XYZ");
    // ... and what the path names now is not started.
    auto start = kavro::installer_start(slot_);
    EXPECT_EQ(start ? "started " + start->path : start.error(),
              "Failed to start installer: Stale file handle");

    // Back in place, the download is whole and starts.
    if (fs::is_symlink(dir())) fs::remove_all(fs::read_symlink(dir()));
    fs::remove_all(dir());
    fs::rename(moved, dir());
    auto back = kavro::installer_start(slot_);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->path, *path);
  }
}

TEST_F(UpdateFiles, WhatOthersCouldHavePlacedIsRefusedAndLeftAlone) {
  const fs::path elsewhere = tmp_ / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "victim") << "keep";

  // The directory is a symbolic link.
  fs::create_directory_symlink(elsewhere, dir());
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "victim.deb", 0)), "Not a directory");
  fs::remove(dir());

  // Something else under the directory's name.
  std::ofstream(dir()) << "";
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "x.deb", 0)), "Not a directory");
  fs::remove(dir());
  fs::create_directory(dir());

  // The installer's name is a symbolic link to another file, a hard link of
  // another file, or a pipe (whose opening must not wait for a reader).
  fs::create_symlink(elsewhere / "victim", dir() / "victim.deb");
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "victim.deb", 0)),
            "Too many levels of symbolic links");
  fs::create_hard_link(elsewhere / "victim", dir() / "linked.deb");
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "linked.deb", 0)),
            "installer file not a plain file");
  ASSERT_EQ(mkfifo((dir() / "pipe.deb").c_str(), 0666), 0);
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "pipe.deb", 0)), "No such device or address");
  fs::create_directory(dir() / "sub.deb");
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "sub.deb", 0)), "Is a directory");
  EXPECT_EQ(contents(elsewhere / "victim"), "keep");
  EXPECT_FALSE(download());

  // A directory of ours that others could write to serves once it no
  // longer lets them; so does a file of ours that they could write to.
  fs::permissions(dir(), fs::perms::all);
  std::ofstream(dir() / "open.deb") << "old";
  fs::permissions(dir() / "open.deb", fs::perms(0666));
  auto path = kavro::begin_update(slot_, "open.deb", 0);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::status(dir()).permissions(), kRwxRxRx);
  EXPECT_EQ(fs::status(*path).permissions(), kRwRR);
  EXPECT_EQ(fs::status(*path).type(), fs::file_type::regular);
  EXPECT_EQ(contents(*path), "");
}

// Files and directories of another user: only root can make them here.
TEST_F(UpdateFiles, AnotherUsersDirectoryOrFileIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  constexpr uid_t kNobody = 65534;
  fs::create_directory(dir());
  ASSERT_EQ(chown(dir().c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "x.deb", 0)),
            "update directory not owned by this user");
  EXPECT_FALSE(fs::exists(dir() / "x.deb"));

  ASSERT_EQ(chown(dir().c_str(), 0, 0), 0);
  std::ofstream(dir() / "theirs.deb") << "theirs";
  ASSERT_EQ(chown((dir() / "theirs.deb").c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "theirs.deb", 0)),
            "installer file not owned by this user");
  EXPECT_EQ(contents(dir() / "theirs.deb"), "theirs");
  EXPECT_FALSE(download());
}

TEST_F(UpdateFiles, WriteFailuresAndOverrunTotals) {
  // A write that fails leaves the count; a later good chunk counts on.
  {
    auto lock = slot_.lock();
    ASSERT_TRUE(lock);
    lock->download() = held("/dev/full", 10, 4);
  }
  EXPECT_EQ(kavro::append_update_chunk(slot_, "QUJD").error(), "No space left on device");
  EXPECT_EQ(download()->received, 4u);
  // An empty chunk writes nothing, so nothing fails.
  auto empty = kavro::append_update_chunk(slot_, "");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->received, 4u);
  EXPECT_EQ(empty->percent, 40);

  // More than the announced total: the percent stops at 100, and the
  // install refuses the file although it is complete.
  auto path = kavro::begin_update(slot_, "over.deb", 2);
  ASSERT_TRUE(path) << path.error();
  auto over = kavro::append_update_chunk(slot_, "QUJD");
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(over->received, 3u);
  EXPECT_EQ(over->percent, 100);
  EXPECT_EQ(kavro::installer_start(slot_).error(), "size mismatch");
  // The same bytes with no total announced are accepted.
  ASSERT_TRUE(kavro::begin_update(slot_, "over.deb", 0));
  ASSERT_TRUE(kavro::append_update_chunk(slot_, "QUJD"));
  EXPECT_TRUE(kavro::installer_start(slot_));
}

TEST_F(UpdateFiles, APoisonedStateRefusesEveryCommand) {
  ASSERT_TRUE(kavro::begin_update(slot_, "k.deb", 0));
  // A holder that leaves by an exception poisons the state for good.
  try {
    auto lock = slot_.lock();
    ASSERT_TRUE(lock);
    lock->download()->received = 99;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "new.deb", 0)), "state poisoned");
  // Begin has made its file before it looks at the state; the file stays.
  EXPECT_TRUE(fs::is_regular_file(dir() / "new.deb"));
  // A chunk's base64 is read first, then the state.
  EXPECT_EQ(kavro::append_update_chunk(slot_, "Q!").error(), "bad base64");
  EXPECT_EQ(kavro::append_update_chunk(slot_, "QUJD").error(), "state poisoned");
  EXPECT_EQ(contents(dir() / "k.deb"), "");
  EXPECT_EQ(kavro::installer_start(slot_).error(), "state poisoned");
  EXPECT_EQ(slot_.lock().error(), "state poisoned");
}

// The descriptors of this process, by number.
std::vector<std::string> open_descriptors() {
  std::vector<std::string> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    fds.push_back(entry.path().filename().string());
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

TEST_F(UpdateFiles, NoPathLeavesADescriptorOpen) {
  // Listing /proc/self/fd opens one descriptor of its own while it runs,
  // never after.
  const auto before = open_descriptors();
  EXPECT_EQ(kavro::append_update_chunk(slot_, "QUJD").error(), "no download in progress");
  ASSERT_TRUE(kavro::begin_update(slot_, "a.deb", 3));
  ASSERT_TRUE(kavro::append_update_chunk(slot_, "QUJD"));
  EXPECT_TRUE(kavro::installer_start(slot_));
  EXPECT_FALSE(kavro::append_update_chunk(slot_, "QU!"));
  fs::create_symlink("a.deb", dir() / "b.deb");
  EXPECT_FALSE(kavro::begin_update(slot_, "b.deb", 0));  // refused at the file
  fs::create_hard_link(dir() / "a.deb", dir() / "c.deb");
  EXPECT_FALSE(kavro::begin_update(slot_, "c.deb", 0));  // refused after its check
  {
    auto lock = slot_.lock();
    ASSERT_TRUE(lock);
    lock->download() = held("/dev/full", 0, 0);
  }
  EXPECT_FALSE(kavro::append_update_chunk(slot_, "QUJD"));  // the write fails
  fs::remove(dir() / "a.deb");
  {
    auto lock = slot_.lock();
    ASSERT_TRUE(lock);
    lock->download() = held(dir() / "a.deb", 0, 0);
  }
  EXPECT_FALSE(kavro::append_update_chunk(slot_, "QUJD"));  // the open fails
  env_.set("TMPDIR", (dir() / "c.deb").string());
  EXPECT_FALSE(kavro::begin_update(slot_, "d.deb", 0));  // the directory fails
  // The download in the state holds its directory open; nothing else stays.
  ASSERT_TRUE(download());
  EXPECT_EQ(open_descriptors().size(), before.size() + 1);
  slot_.lock()->download().reset();
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(UpdateFiles, MissingParentsAreCreated) {
  env_.set("TMPDIR", (tmp_ / "a" / "b").string());
  auto path = kavro::begin_update(slot_, "x.msi", 0);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (tmp_ / "a" / "b" / "kavro-update" / "x.msi").string());
  EXPECT_TRUE(fs::is_regular_file(*path));
}

}  // namespace
