// Text helpers shared by the shell and the sign-in library.
#pragma once

#include <string_view>

namespace common {

// The text without Unicode White_Space characters at either end.
std::string_view trim_whitespace(std::string_view text);

}  // namespace common
