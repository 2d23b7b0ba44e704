// The script every main-frame page of the main window gets before its own.
#pragma once

#include <string>
#include <string_view>

namespace kavro {

// The compiled-in page script (desktop bridge and launcher scope guard).
extern const std::string_view kPageScript;

// The prefix that hands the page its start address and boot language,
// followed by the page script.
std::string main_init_script(std::string_view start, std::string_view boot_lang);

}  // namespace kavro
