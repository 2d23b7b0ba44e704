// The per-user sign-in directory shared by the maker's desktop applications,
// the sign-out marker file in it, and the wall clock in milliseconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace shared_signin {

// Names of the two files of the sign-in directory.
inline constexpr std::string_view kLockFileName = "device.lock";
inline constexpr std::string_view kMarkerFileName = "signed-out-at";

// The sign-in directory, computed from the environment on every call:
// KAVRO_SIGNIN_DIR when set and not empty; else "kavro-signin-" and eight
// lower-case hex digits of a hash of HOME, under XDG_RUNTIME_DIR when set and
// not empty, else under TMPDIR (when set) or "/tmp". Never fails.
std::filesystem::path signin_dir();

// The marker's value from its text: Unicode white space around an optional
// "+" or "-" and decimal digits that fit a signed 64-bit integer; 0 for
// anything else, text that is not UTF-8 included.
std::int64_t parse_signed_out_at(std::string_view text);

// The value of dir/"signed-out-at" (milliseconds since the UNIX epoch); 0
// whenever no value can be read. The file is opened without following a
// symbolic link.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// The wall clock in whole milliseconds since the UNIX epoch; 0 before it.
std::int64_t now_ms();

}  // namespace shared_signin
