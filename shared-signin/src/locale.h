// Locale helpers shared by the shell and the sign-in library.
#pragma once

#include <string_view>

namespace kavro {

// The text without Unicode White_Space characters at either end.
std::string_view trim_whitespace(std::string_view text);

// Whether a locale or language tag ("fa_IR.UTF-8", "pes", "fa-IR") names
// Persian.
bool is_persian_locale(std::string_view tag);

}  // namespace kavro
