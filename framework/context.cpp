// Semantic version parsing and the lookups of the compressed asset table.
#include "framework/context.h"

#include <brotli/decode.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace fw {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// A version number: decimal digits, no leading zero unless it is "0", within
// 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty. Pre-release
// identifiers that are all digits may not carry a leading zero; build
// metadata identifiers may.
bool valid_identifiers(std::string_view text, bool numeric_leading_zero_allowed) {
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return false;
    if (!numeric_leading_zero_allowed && part.size() > 1 && part.front() == '0' &&
        std::all_of(part.begin(), part.end(), is_digit)) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(build, true)) return std::nullopt;
    version.build = build;
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = text.substr(dash + 1);
    if (!valid_identifiers(pre, false)) return std::nullopt;
    version.pre = pre;
    text = text.substr(0, dash);
  }
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    const std::size_t dot = text.find('.');
    const bool last = i + 1 == std::size(fields);
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *fields[i] = *number;
    if (!last) text.remove_prefix(dot + 1);
  }
  return version;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const AssetEntry& e) { return e.key == key; });
  if (entry == entries_.end()) return std::nullopt;

  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::size_t available_in = entry->brotli.size();
  const std::uint8_t* next_in = entry->brotli.data();
  // Text assets usually shrink to a quarter or less; start from there and grow.
  std::vector<std::uint8_t> out(std::max<std::size_t>(entry->brotli.size() * 4, 256));
  std::size_t produced = 0;
  while (true) {
    std::size_t available_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what was
        // stored.
        if (available_in != 0) return std::nullopt;
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream stops short
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> result;
  result.reserve(entries_.size());
  for (const AssetEntry& entry : entries_) result.push_back(entry.key);
  return result;
}

}  // namespace fw
