// Ending the process on a start-up failure: one line on standard error and
// status 101.
#pragma once

#include <string_view>

namespace kavro {

inline constexpr int kStartupFailure = 101;

[[noreturn]] void fatal(std::string_view message);

}  // namespace kavro
