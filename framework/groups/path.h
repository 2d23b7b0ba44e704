// The path group ("path"): POSIX path texts and the base directories.
// Paths are only computed: no operation reads or touches the file system.
//
// Operations:
//   resolve_directory {directory, path?} -> the base directory (a code below),
//       joined with `path` when given.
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
// 23 Template. The App* directories are the user's config, data or cache
// directory joined with the application identifier (AppLog: AppData/logs);
// Resource is the directory of the running program.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "framework/groups/common.h"

namespace fw::groups {

std::string path_normalize(std::string_view path);
std::string path_join(std::span<const std::string> paths);
std::string path_resolve(std::span<const std::string> paths, std::string_view cwd);
std::string path_dirname(std::string_view path);
std::string path_basename(std::string_view path, std::string_view ext = {});
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

// The base directory of a code; an error for an unknown code or a directory
// this desktop does not have.
std::expected<std::string, std::string> base_directory(std::uint64_t code,
                                                       std::string_view identifier);

void register_path_group(AppState& app);

}  // namespace fw::groups
