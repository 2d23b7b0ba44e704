// The Persian locale test, shared by the shell and the sign-in library.
#pragma once

#include <string_view>

namespace shared_signin {

// Whether a locale or language tag ("fa_IR.UTF-8", "pes", "fa-IR") names
// Persian.
bool is_persian_locale(std::string_view tag);

}  // namespace shared_signin
