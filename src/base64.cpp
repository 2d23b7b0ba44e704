// The lenient base64 decoder (see base64.h).
#include "src/base64.h"

#include <array>

namespace kavro {
namespace {

constexpr std::int8_t kSkip = -1;
constexpr std::int8_t kEnd = -2;
constexpr std::int8_t kBad = -3;

// Each byte's meaning: its six bits, or one of the marks above.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(kBad);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  for (char blank : {'\t', '\n', '\r', ' '}) table[static_cast<unsigned char>(blank)] = kSkip;
  table['='] = kEnd;
  return table;
}

constexpr std::array<std::int8_t, 256> kTable = make_table();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64_lenient(std::string_view text) {
  std::vector<std::uint8_t> out;
  // Every four characters give at most three bytes; the three spare bytes
  // cover the partial group at the end.
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int count = 0;  // bits waiting in `bits`, always fewer than eight
  for (char c : text) {
    const std::int8_t value = kTable[static_cast<unsigned char>(c)];
    if (value == kSkip) continue;
    if (value == kEnd) break;
    if (value == kBad) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
      bits &= (1u << count) - 1;
    }
  }
  return out;
}

}  // namespace kavro
