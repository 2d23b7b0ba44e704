// The path group's pure parts: path texts, and base directories found from
// a given environment and user-dirs.dirs text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/groups/path.h"

namespace fw::groups {
namespace {

// Runs the path functions over tables of inputs and exact expected texts. The text functions see
// only their arguments, while the directory functions take a DirEnv, which env_of builds from maps
// standing for variables and files. dir_of folds a found directory or its error into one string,
// so that a single table can hold successes and failures. The last tests cover codes outside the
// known range and paths that would climb out of a base directory.
TEST(PathTextTest, Normalize) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {".", "."},
      {"./", "./"},
      {"/", "/"},
      {"//a//b/", "/a/b/"},
      {"a/./b", "a/b"},
      {"a/b/..", "a"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"/a/../../b", "/b"},
      {"a/../", "./"},
      {"a/b/../../../c/", "../c/"},
  };
  // A trailing slash survives normalizing, even where the rest cancels out: "a/../" becomes "./".
  // A ".." above the root is dropped, but a relative path keeps those it can't cancel: in
  // "a/b/../../../c/" two of the three ".." remove b and a, which leaves "../c/".
  for (const auto& [in, want] : cases) EXPECT_EQ(path_normalize(in), want) << in;
}

TEST(PathTextTest, JoinAndResolve) {
  using V = std::vector<std::string>;
  // No parts, or only empty ones, give the current directory "." and not an empty text.
  EXPECT_EQ(path_join(V{}), ".");
  EXPECT_EQ(path_join(V{"", ""}), ".");
  // The parts are glued first and normalized as a whole, so a later part can undo an earlier one:
  // "/a/b/../c" becomes "/a/c".
  EXPECT_EQ(path_join(V{"/a", "b/", "../c"}), "/a/c");
  // Join never starts afresh at an absolute part; resolve does.
  EXPECT_EQ(path_join(V{"a", "/b"}), "a/b");
  // Reading stops mattering before the last absolute part: "/b" discards both "a" and the working
  // directory. Unlike join, resolve also drops the trailing slash of "c/".
  EXPECT_EQ(path_resolve(V{"a", "/b", "c/"}, "/cwd"), "/b/c");
  // With no absolute part the working directory comes first: "/cwd/x/a/../.." goes up past a and x
  // to "/cwd".
  EXPECT_EQ(path_resolve(V{"a", "../.."}, "/cwd/x"), "/cwd");
  EXPECT_EQ(path_resolve(V{"../../../.."}, "/cwd"), "/");
  EXPECT_EQ(path_resolve(V{}, "/cwd"), "/cwd");
}

// Trailing slashes are no part of the name, so "a/b/" has the base "b". An extension starts at the
// last dot, but not at a leading one: ".bashrc" and ".." have none, while "b." has the bare ".".
TEST(PathTextTest, Components) {
  const struct {
    std::string path, dir, base, ext;
  } cases[] = {
      {"/a/b.txt", "/a", "b.txt", ".txt"},
      {"a/b/", "a", "b", ""},
      {"b", ".", "b", ""},
      {"/", "/", "", ""},
      {"//a", "/", "a", ""},
      {"", ".", "", ""},
      {"a//b.tar.gz", "a", "b.tar.gz", ".gz"},
      {".bashrc", ".", ".bashrc", ""},
      {"a/b.", "a", "b.", "."},
      {"a/..", "a", "..", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_dirname(c.path), c.dir) << c.path;
    EXPECT_EQ(path_basename(c.path), c.base) << c.path;
    EXPECT_EQ(path_extname(c.path), c.ext) << c.path;
  }
  // The suffix is cut only when the name ends with it and something is left over.
  EXPECT_EQ(path_basename("/a/b.txt", ".txt"), "b");
  EXPECT_EQ(path_basename("/a/.txt", ".txt"), ".txt");  // never to nothing
  EXPECT_EQ(path_basename("/a/b.txt", "x"), "b.txt");
  EXPECT_TRUE(path_is_absolute("/a"));
  EXPECT_FALSE(path_is_absolute("a/b"));
  EXPECT_FALSE(path_is_absolute(""));
}

// An environment of given variables and files.
DirEnv env_of(std::map<std::string, std::string> vars,
              std::map<std::string, std::string> files = {}) {
  DirEnv env;
  // The map is captured by value because the DirEnv outlives this function's parameters. A missing
  // variable gives nullopt, which stays distinct from one set to an empty text.
  env.var = [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.read_file = [files](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  env.program_dir = "/opt/app";
  return env;
}

constexpr std::string_view kId = "io.example.app";

// Turns either outcome into text. The "error: " prefix keeps a failure from matching an expected
// directory, which in these tables starts with a slash.
std::string dir_of(std::uint64_t code, const DirEnv& env) {
  auto dir = base_directory(code, kId, env);
  return dir ? *dir : "error: " + dir.error().text();
}

TEST(BaseDirectoryTest, XdgVariablesAndTheirDefaults) {
  const DirEnv bare = env_of({{"HOME", "/home/u"}});
  const DirEnv xdg = env_of({{"HOME", "/home/u"},
                             {"XDG_CACHE_HOME", "/x/cache/"},
                             {"XDG_CONFIG_HOME", "/x/config"},
                             {"XDG_DATA_HOME", "/x/data"},
                             {"XDG_RUNTIME_DIR", "/run/user/1"},
                             {"XDG_BIN_HOME", "/x/bin"},
                             {"TMPDIR", "/x/tmp"}});
  // A relative value counts as unset, as the XDG rules say.
  const DirEnv relative = env_of({{"HOME", "/home/u"},
                                  {"XDG_CACHE_HOME", "cache"},
                                  {"XDG_CONFIG_HOME", ""},
                                  {"XDG_DATA_HOME", "./data"},
                                  {"XDG_RUNTIME_DIR", "run"},
                                  {"TMPDIR", "tmp"}});
  // Each code has one answer without XDG variables and one with them. Code 22 has no fallback and
  // fails when its variable is unusable, code 11 is the program directory whatever the variables
  // say, and codes 4 and 5 share one place. The slash ending "/x/cache/" is gone from the answers.
  const struct {
    std::uint64_t code;
    std::string bare, xdg;
  } cases[] = {
      {2, "/home/u/.cache", "/x/cache"},
      {3, "/home/u/.config", "/x/config"},
      {4, "/home/u/.local/share", "/x/data"},
      {5, "/home/u/.local/share", "/x/data"},
      {11, "/opt/app", "/opt/app"},
      {12, "/tmp", "/x/tmp"},
      {13, "/home/u/.config/io.example.app", "/x/config/io.example.app"},
      {14, "/home/u/.local/share/io.example.app", "/x/data/io.example.app"},
      {15, "/home/u/.local/share/io.example.app", "/x/data/io.example.app"},
      {16, "/home/u/.cache/io.example.app", "/x/cache/io.example.app"},
      {17, "/home/u/.local/share/io.example.app/logs", "/x/data/io.example.app/logs"},
      {18, "/home/u/Desktop", "/home/u/Desktop"},
      {19, "/home/u/.local/bin", "/x/bin"},
      {20, "/home/u/.local/share/fonts", "/x/data/fonts"},
      {21, "/home/u", "/home/u"},
      {22, "error: the Runtime directory is not known on this desktop", "/run/user/1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dir_of(c.code, bare), c.bare) << c.code;
    EXPECT_EQ(dir_of(c.code, xdg), c.xdg) << c.code;
    // Relative and empty values must give the same answers as no variables at all, hence the bare
    // column again, errors included.
    EXPECT_EQ(dir_of(c.code, relative), c.bare) << c.code;
  }
}

TEST(BaseDirectoryTest, UserDirectoriesComeFromUserDirsFile) {
  // Each entry tries one rule of the reader: an indented line, a space and escaped quotes inside a
  // value, a missing pair of quotes, a name set twice, a bare $HOME, and a value that isn't
  // absolute. The raw string keeps the backslashes as characters of the file.
  const std::string file = R"(# written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Schreibtisch"
XDG_DOWNLOAD_DIR="$HOME/Down loads/"
  XDG_MUSIC_DIR="/srv/music"
XDG_PICTURES_DIR="$HOME/Bilder \"neu\""
XDG_VIDEOS_DIR=relative
XDG_TEMPLATES_DIR="$HOME/first"
XDG_TEMPLATES_DIR="$HOME/second"
XDG_PUBLICSHARE_DIR="$HOME"
XDG_DOCUMENTS_DIR="not/absolute"
)";
  // The file lies under XDG_CONFIG_HOME and not under /home/u/.config, so it is found only if the
  // lookup follows that variable.
  const DirEnv env =
      env_of({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, {{"/cfg/user-dirs.dirs", file}});
  // The later of two entries wins, as code 23 shows. Values that aren't absolute leave the
  // directory unknown instead of being placed under HOME, and a trailing slash is removed.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {1, "/srv/music"},
      {6, "error: the Document directory is not known on this desktop"},
      {7, "/home/u/Down loads"},
      {8, "/home/u/Bilder \"neu\""},
      {9, "/home/u"},
      {10, "error: the Video directory is not known on this desktop"},
      {18, "/home/u/Schreibtisch"},
      {23, "/home/u/second"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(dir_of(code, env), want) << code;
  // Without the file only Desktop has a place.
  const DirEnv none = env_of({{"HOME", "/home/u"}});
  EXPECT_EQ(dir_of(18, none), "/home/u/Desktop");
  EXPECT_EQ(dir_of(1, none), "error: the Audio directory is not known on this desktop");
}

TEST(BaseDirectoryTest, UnknownCodes) {
  // Codes 1 to 23 are in use, so 0 and 24 are the nearest values on either side. A new code at the
  // end must move the upper one.
  const DirEnv env = env_of({{"HOME", "/home/u"}});
  EXPECT_EQ(dir_of(0, env), "error: unknown base directory code 0");
  EXPECT_EQ(dir_of(24, env), "error: unknown base directory code 24");
}

TEST(BaseDirectoryTest, AJoinedPathStaysInsideTheDirectory) {
  const DirEnv env = env_of({{"HOME", "/home/u"}});
  // A leading slash doesn't make the path absolute here: "/etc/passwd" lands below the directory.
  // Coming back to the directory itself with "a/.." is allowed, but one step higher is refused, so
  // "a/../../x" fails where "a/../b/" passes. The error quotes the path as it was given, not its
  // normalized form.
  const std::pair<std::string, std::string> cases[] = {
      {"", "/home/u/.config/io.example.app"},
      {"settings.json", "/home/u/.config/io.example.app/settings.json"},
      {"a/../b/", "/home/u/.config/io.example.app/b/"},
      {"/etc/passwd", "/home/u/.config/io.example.app/etc/passwd"},
      {"a/..", "/home/u/.config/io.example.app"},
      {"..", "error: the path `..` leads out of the AppConfig directory"},
      {"../other.app/x", "error: the path `../other.app/x` leads out of the AppConfig directory"},
      {"a/../../x", "error: the path `a/../../x` leads out of the AppConfig directory"},
      {"/../x", "error: the path `/../x` leads out of the AppConfig directory"},
      {"//..//x", "error: the path `//..//x` leads out of the AppConfig directory"},
  };
  for (const auto& [path, want] : cases) {
    auto got = resolve_in_directory(13, kId, path, env);
    EXPECT_EQ(got ? *got : "error: " + got.error().text(), want) << path;
  }
  // An unknown base directory is reported with its own error, even though the path "x" would be
  // acceptable.
  auto unknown = resolve_in_directory(22, kId, "x", env);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "the Runtime directory is not known on this desktop");
}

}  // namespace
}  // namespace fw::groups
