// The string literal form in which the page-script prefix writes its values.
#pragma once

#include <string>
#include <string_view>

namespace kavro {

// `text` (UTF-8) between double quotes, with quotes, backslashes, NUL, tab,
// line feed and carriage return escaped, and combining or unprintable
// characters written as \u{hex}.
std::string string_literal(std::string_view text);

}  // namespace kavro
