// The script every main-frame page of the shell's windows gets before its
// own: a prefix of page globals, then the compiled-in page script.
#pragma once

#include <string>
#include <string_view>

namespace kavro {

// The compiled-in page script (desktop bridge and launcher scope guard).
extern const std::string_view kPageScript;

// The prefix that hands the page its start address and boot language,
// followed by the page script.
std::string main_init_script(std::string_view start, std::string_view boot_lang);

// The shorter prefix of the further windows pages open: the panel address
// only (no boot language), followed by the page script.
std::string window_init_script(std::string_view panel);

}  // namespace kavro
