// The Persian locale test.
#include "shared-signin/src/locale.h"

#include <array>

#include "common/text.h"

namespace shared_signin {

// Reduces the tag to its part before the first separator, lower-cases that and compares it with
// five codes, so "FA_IR.UTF-8" matches as "fa".
bool is_persian_locale(std::string_view tag) {
  std::string_view t = common::trim_whitespace(tag);
  if (t.empty()) return false;
  t = t.substr(0, t.find_first_of("-.@_"));
  // The upper bound keeps the loop within `low`; a tag starting with a separator is empty here.
  if (t.size() < 2 || t.size() > 3) return false;
  std::array<char, 3> low{};
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    low[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  std::string_view l(low.data(), t.size());
  return l == "fa" || l == "fas" || l == "per" || l == "pes" || l == "prs";
}

}  // namespace shared_signin
