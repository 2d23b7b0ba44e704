// The path group ("path"): POSIX path texts and the base directories.
// Paths are only computed: no operation reads or touches the file system
// (finding a base directory reads the user's user-dirs.dirs, nothing else).
//
// Operations:
//   resolve_directory {directory, path?} -> the base directory (a code below),
//       joined with `path` when given. `path` stays inside the directory: one
//       whose ".." components lead out of it is refused.
//   resolve {paths}  -> an absolute path: the paths applied in turn to the
//       working directory (an absolute one starts afresh), normalised.
//   join {paths}     -> the paths joined with "/" and normalised.
//   normalize {path} -> "." and empty components dropped, ".." applied;
//       a trailing "/" is kept; "" becomes ".".
//   dirname {path}   -> all but the last component ("." when none, "/" for root).
//   extname {path}   -> the last component's extension with its dot, or "".
//   basename {path, ext?} -> the last component, less `ext` when it ends with
//       it and is longer.
//   is_absolute {path} -> whether it starts with "/".
// Directory codes: 1 Audio, 2 Cache, 3 Config, 4 Data, 5 LocalData,
// 6 Document, 7 Download, 8 Picture, 9 Public, 10 Video, 11 Resource,
// 12 Temp, 13 AppConfig, 14 AppData, 15 AppLocalData, 16 AppCache,
// 17 AppLog, 18 Desktop, 19 Executable, 20 Font, 21 Home, 22 Runtime,
// 23 Template.
// They follow the XDG base-directory rules: XDG_CACHE_HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME (Data and LocalData), XDG_RUNTIME_DIR and XDG_BIN_HOME
// (Executable) when set to an absolute path, else ~/.cache, ~/.config,
// ~/.local/share, none and ~/.local/bin. The user directories (Audio,
// Document, Download, Picture, Public, Video, Desktop, Template) are the
// XDG_*_DIR entries of the config directory's user-dirs.dirs; Desktop is
// ~/Desktop without one. The App* directories are the config, data or cache
// directory joined with the application identifier (AppLog: AppData/logs);
// Font is Data/fonts; Resource is the directory of the running program;
// Temp is TMPDIR when absolute, else /tmp; Home is HOME.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/error.h"
#include "framework/groups/common.h"

namespace fw::groups {

std::string path_normalize(std::string_view path);
std::string path_join(std::span<const std::string> paths);
std::string path_resolve(std::span<const std::string> paths, std::string_view cwd);
std::string path_dirname(std::string_view path);
std::string path_basename(std::string_view path, std::string_view ext = {});
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

// Where base directories are found: environment variables, the contents
// of a file (user-dirs.dirs), the running program's directory.
struct DirEnv {
  std::function<std::optional<std::string>(const std::string& name)> var;
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  std::string program_dir;
};
// The process's own environment and file system.
DirEnv process_dir_env();

// The base directory of a code; an error for an unknown code or a directory
// this desktop does not have.
Result<std::string> base_directory(std::uint64_t code, std::string_view identifier,
                                   const DirEnv& env);
// The base directory joined with `path`, which must not lead out of it.
Result<std::string> resolve_in_directory(std::uint64_t code, std::string_view identifier,
                                         std::string_view path, const DirEnv& env);

void register_path_group(AppState& app);

}  // namespace fw::groups
