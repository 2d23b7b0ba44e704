// The lenient base64 decoder of the update chunks.
#pragma once

#include <cstddef>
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

// The same into `out`, which grows to at least (size of `text` / 4) * 3 + 3
// bytes (a larger buffer is kept as it is, and nothing in it is cleared
// first): the number of bytes decoded at its start, or nothing as above. A
// caller that decodes many chunks can hand the same buffer in each time, so
// its memory is not fresh (and faulted in) for every chunk.
std::optional<std::size_t> decode_base64_lenient_into(std::string_view text,
                                                      std::vector<std::uint8_t>& out);

}  // namespace kavro
