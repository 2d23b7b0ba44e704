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

// For four characters in a row: each one's six bits already in place in a
// 24-bit group, or a flag above the group for anything but the alphabet.
constexpr std::uint32_t kNotAlphabet = 0x01000000;
constexpr std::array<std::uint32_t, 256> make_group_table(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    const std::int8_t value = kTable[c];
    table[c] = value < 0 ? kNotAlphabet : static_cast<std::uint32_t>(value) << shift;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kGroup0 = make_group_table(18);
constexpr std::array<std::uint32_t, 256> kGroup1 = make_group_table(12);
constexpr std::array<std::uint32_t, 256> kGroup2 = make_group_table(6);
constexpr std::array<std::uint32_t, 256> kGroup3 = make_group_table(0);

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64_lenient(std::string_view text) {
  // Every four characters give at most three bytes; the three spare bytes
  // cover the partial group at the end. The bytes are written in place and
  // the vector cut to what was made.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::uint8_t* to = out.data();
  const auto* from = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::uint32_t bits = 0;
  int count = 0;  // bits waiting in `bits`, always fewer than eight
  std::size_t i = 0;
  while (i < n) {
    // Whole groups of four characters of the alphabet (the run of a chunk),
    // while no bits are waiting: three bytes each.
    if (count == 0) {
      while (i + 4 <= n) {
        const std::uint32_t group =
            kGroup0[from[i]] | kGroup1[from[i + 1]] | kGroup2[from[i + 2]] | kGroup3[from[i + 3]];
        if ((group & kNotAlphabet) != 0) break;
        to[0] = static_cast<std::uint8_t>(group >> 16);
        to[1] = static_cast<std::uint8_t>(group >> 8);
        to[2] = static_cast<std::uint8_t>(group);
        to += 3;
        i += 4;
      }
      if (i >= n) break;
    } else if (i + 4 <= n) {
      // The same with bits waiting (after a blank inside a group): 24 more
      // bits give three whole bytes, and as many bits wait as before.
      const std::uint32_t group =
          kGroup0[from[i]] | kGroup1[from[i + 1]] | kGroup2[from[i + 2]] | kGroup3[from[i + 3]];
      if ((group & kNotAlphabet) == 0) {
        const std::uint64_t all = (std::uint64_t{bits} << 24) | group;
        to[0] = static_cast<std::uint8_t>(all >> (count + 16));
        to[1] = static_cast<std::uint8_t>(all >> (count + 8));
        to[2] = static_cast<std::uint8_t>(all >> count);
        to += 3;
        bits = static_cast<std::uint32_t>(all & ((1u << count) - 1));
        i += 4;
        continue;
      }
    }
    const std::int8_t value = kTable[from[i++]];
    if (value == kSkip) continue;
    if (value == kEnd) break;
    if (value == kBad) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      *to++ = static_cast<std::uint8_t>(bits >> count);
      bits &= (1u << count) - 1;
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

}  // namespace kavro
