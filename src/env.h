// Reading the process environment as text.
#pragma once

#include <optional>
#include <string>

namespace kavro {

// The variable's value, or nothing when it is unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name);

}  // namespace kavro
