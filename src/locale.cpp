// The product title by locale, and the boot language handed to the page.
#include "src/locale.h"

#include <glib.h>

#include <optional>

#include "common/text.h"
#include "shared-signin/src/locale.h"
#include "src/env.h"

namespace kavro {

using shared_signin::is_persian_locale;

namespace {

std::optional<std::string> first_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env_text(name);
    if (!value) continue;
    std::string_view trimmed = common::trim_whitespace(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

}  // namespace

std::string product_title_for_locale() {
  auto locale = first_locale();
  if (!locale) return std::string(kTitleEnglish);
  if (*locale == "C" || *locale == "POSIX" || locale->starts_with("C.")) {
    return std::string(kTitleEnglish);
  }
  std::string language = *locale;
  if (auto list = env_text("LANGUAGE")) {
    std::string_view rest = common::trim_whitespace(*list);
    while (!rest.empty()) {
      auto colon = rest.find(':');
      std::string_view piece = common::trim_whitespace(rest.substr(0, colon));
      if (!piece.empty()) {
        language = std::string(piece);
        break;
      }
      if (colon == std::string_view::npos) break;
      rest = rest.substr(colon + 1);
    }
  }
  return std::string(is_persian_locale(language) ? kTitlePersian : kTitleEnglish);
}

std::string boot_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env_text(name);
    if (!value) continue;
    std::string head = value->substr(0, value->find_first_of("_.-@"));
    gchar* lower = g_utf8_strdown(head.data(), gssize(head.size()));
    std::string code(lower);
    g_free(lower);
    if (code.size() == 2) return code;
  }
  return {};
}

}  // namespace kavro
