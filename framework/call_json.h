// Reading the call part of a command bridge message: the JSON text that the
// page API writes ({"c":NAME,"a":ARGS} or {"c":NAME,"b":BASE64}), with the
// bridge's nesting limit and its handling of lone surrogates.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/error.h"

namespace fw {

// Deeper nesting of arrays and objects than this is refused before the text
// is parsed: the values it makes recurse by depth.
inline constexpr std::size_t kMaxCallDepth = 512;

// The bridge's answers to a call text it cannot read: one that nests deeper
// than kMaxCallDepth (counted on the text, strings skipped), and one that is
// not one JSON value (or not a call).
inline constexpr std::string_view kTooDeep = "the command's arguments nest too deeply";
inline constexpr std::string_view kInvalidMessage = "invalid command bridge message";

// Parses one JSON text as nlohmann::json::parse would, except that lone
// surrogate escapes ("\ud800" without its pair) read as U+FFFD, the way the
// web platform converts such strings to text. The long plain strings of a
// call (an update chunk, a large argument) are taken out of the text and
// copied once, straight into the value; the rest is parsed as usual. Fails
// with kTooDeep or kInvalidMessage.
Result<nlohmann::json> read_call_json(std::string_view text);

// Nesting depth of a JSON text, strings skipped; stops counting just past
// `limit`.
std::size_t json_depth(std::string_view text, std::size_t limit = kMaxCallDepth);

// The text with every lone surrogate escape replaced by "\ufffd".
std::string replace_lone_surrogates(std::string_view text);

}  // namespace fw
