// The lenient base64 decoder of the update chunks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavro {

// Decodes base64 of the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+",
// "/") leniently: tab, line feed, carriage return and blank are skipped
// wherever they stand; the first "=" ends the input and whatever follows it
// is ignored; bits left over at the end (fewer than eight) are dropped, so
// neither the padding nor the length is checked. Nothing when any other
// character stands before the first "=".
std::optional<std::vector<std::uint8_t>> decode_base64_lenient(std::string_view text);

}  // namespace kavro
