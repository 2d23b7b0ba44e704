// The self-update's pieces without a window: the lenient base64 decoder, the
// installer names, the progress percent, and the download's file in a
// private temporary directory: what begin creates and refuses, what chunks
// append, and what the install step accepts and how it starts the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/base64.h"
#include "src/commands/update.h"
#include "tests/unit/env_guard.h"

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
      {0, 0, -1},       {4096, 0, -1},   {0, 4096, 0},      {1024, 4096, 25},
      {2048, 4096, 50}, {3072, 4096, 75}, {4096, 4096, 100}, {8192, 4096, 100},
      {1, 8, 13},  // 12.5: halves away from zero
      {1, 200, 1},      {1, 201, 0},     {kMax, 1, 100},     {kMax - 1, kMax, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kavro::update_percent(c.received, c.total), c.want)
        << c.received << " of " << c.total;
  }
  EXPECT_EQ(kavro::progress_payload({1024, 4096, 25}).dump(),
            nlohmann::json::parse(R"({"received":1024,"total":4096,"percent":25})").dump());
}

TEST(UpdatePath, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(kavro::path_text("/tmp/\xff/x.deb"), "/tmp/\xef\xbf\xbd/x.deb");
  EXPECT_EQ(kavro::path_text("/tmp/گ/x.deb"), "/tmp/گ/x.deb");
}

// Each test gets its own TMPDIR.
class UpdateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "update-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    tmp_ = pattern;
    env_.set("TMPDIR", tmp_.string());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }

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

  fs::path tmp_;
  EnvGuard env_;
  UpdateSlot slot_;
};

TEST_F(UpdateFiles, ChunksFillTheFileAndTheInstallerStartsByItsKind) {
  auto path = kavro::begin_update(slot_, "../Kavro.AppImage", 6);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (dir() / "Kavro.AppImage").string());
  EXPECT_EQ(fs::status(dir()).permissions(), fs::perms::owner_all);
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

  fs::remove(*path);
  EXPECT_EQ(kavro::installer_start(slot_).error(), "incomplete download");
  EXPECT_EQ(kavro::append_update_chunk(slot_, "QQ").error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(*path));
  std::ofstream(*path) << "A";
  auto after = kavro::append_update_chunk(slot_, "QQ");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->received, 2u);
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

  // A directory that others may write to.
  fs::create_directory(dir());
  fs::permissions(dir(), fs::perms::all);
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "x.deb", 0)),
            "update directory writable by other users");
  fs::permissions(dir(), fs::perms::owner_all | fs::perms::group_write);
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "x.deb", 0)),
            "update directory writable by other users");
  fs::permissions(dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                             fs::perms::group_exec | fs::perms::others_exec);

  // The installer's name is a symbolic link to another file.
  fs::create_symlink(elsewhere / "victim", dir() / "victim.deb");
  EXPECT_EQ(error_or_path(kavro::begin_update(slot_, "victim.deb", 0)),
            "Too many levels of symbolic links");
  EXPECT_EQ(contents(elsewhere / "victim"), "keep");
  EXPECT_FALSE(slot_.download);

  // A directory of ours, not writable by others, serves.
  auto path = kavro::begin_update(slot_, "x.deb", 0);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::status(dir() / "x.deb").type(), fs::file_type::regular);
}

TEST_F(UpdateFiles, MissingParentsAreCreated) {
  env_.set("TMPDIR", (tmp_ / "a" / "b").string());
  auto path = kavro::begin_update(slot_, "x.msi", 0);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (tmp_ / "a" / "b" / "kavro-update" / "x.msi").string());
  EXPECT_TRUE(fs::is_regular_file(*path));
}

}  // namespace
