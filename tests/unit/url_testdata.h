// Reading the URL Standard's shared test file (tests/data/url/
// urltestdata.json): shared by the URL parser's tests and the seed writer of
// its fuzz target.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavro::test {

// The file holds lone UTF-16 surrogates in \u escapes, which JSON parsers
// refuse. The URL constructor takes a USVString, so a browser reads each of
// them as U+FFFD; the escapes are rewritten the same way before parsing.
inline std::string replace_lone_surrogates(std::string_view text) {
  auto escape_at = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    int v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      char c = text[k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    int v = escape_at(i);
    if (v >= 0xD800 && v <= 0xDBFF) {
      int next = escape_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
    } else if (v >= 0xDC00 && v <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.append(text.substr(i, 2));  // any other escape, \\ included, as it is
      i += 2;
    }
  }
  return out;
}

}  // namespace kavro::test
