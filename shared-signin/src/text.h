// Small text helpers of the sign-in library: UTF-8 validation and a strict
// reader of signed 64-bit decimal integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace shared_signin {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_utf8(std::string_view text);

// The value of an optional "+" or "-" followed by one or more ASCII digits and
// nothing else, or nothing when that is not the whole text or the value does
// not fit a signed 64-bit integer.
std::optional<std::int64_t> parse_i64(std::string_view text);

}  // namespace shared_signin
