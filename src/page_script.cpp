// The script every main-frame page of the shell's windows gets before its
// own: a prefix of page globals, then the compiled-in page script.
#include "src/page_script.h"

#include "framework/script_text.h"
#include "src/literal.h"

namespace kavro {

// The values stand in the string literal form of src/literal.h.
std::string main_init_script(std::string_view start, std::string_view boot_lang) {
  return fw::script_text("window.__KV_PANEL_URL={};\nwindow.__KV_BOOT_LANG={};\n{}",
                         fw::ScriptCode{string_literal(start)},
                         fw::ScriptCode{string_literal(boot_lang)}, fw::ScriptCode{kPageScript});
}

std::string window_init_script(std::string_view panel) {
  return fw::script_text("window.__KV_PANEL_URL={};\n{}", fw::ScriptCode{string_literal(panel)},
                         fw::ScriptCode{kPageScript});
}

}  // namespace kavro
