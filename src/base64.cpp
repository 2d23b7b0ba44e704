// The lenient base64 decoder (see base64.h).
#include "src/base64.h"

#include <immintrin.h>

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

// 32 characters of the alphabet to 24 bytes at once, on processors that
// have AVX2; false (nothing written) when any of them is something else.
// Writes 32 bytes at `to`, of which the first 24 are the result. The
// characters are told apart by their high and low nibbles: for a byte of
// the alphabet the two tables share no bit, and the high nibble (and "/")
// says what to add to turn the character into its six bits.
__attribute__((target("avx2"))) bool decode_32(const unsigned char* from, std::uint8_t* to) {
  const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2f);
  const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask_2f);
  const __m256i lo_nibbles = _mm256_and_si256(in, mask_2f);
  const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
  const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
  if (!_mm256_testz_si256(lo, hi)) return false;
  const __m256i is_slash = _mm256_cmpeq_epi8(in, mask_2f);
  const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(is_slash, hi_nibbles));
  const __m256i sextets = _mm256_add_epi8(in, roll);
  // Four sextets to three bytes in each 32-bit lane, then the lanes packed.
  const __m256i pairs = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i bytes = _mm256_shuffle_epi8(
      groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                               5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  const __m256i packed =
      _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), packed);
  return true;
}

bool have_avx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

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
      // 32 characters at a time while there is room for the 32 bytes that
      // each step writes.
      if (have_avx2()) {
        std::uint8_t* const end = out.data() + out.size();
        while (i + 32 <= n && end - to >= 32 && decode_32(from + i, to)) {
          to += 24;
          i += 32;
        }
      }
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
