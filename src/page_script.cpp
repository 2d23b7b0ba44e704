// The script every main-frame page of the shell's windows gets before its
// own: a prefix of page globals, then the compiled-in page script.
#include "src/page_script.h"

#include "src/literal.h"

namespace kavro {
namespace {

// "window.__KV_PANEL_URL=<panel>;\n", the first global of every prefix.
std::string panel_global(std::string_view panel) {
  std::string script = "window.__KV_PANEL_URL=";
  script += string_literal(panel);
  script += ";\n";
  return script;
}

}  // namespace

std::string main_init_script(std::string_view start, std::string_view boot_lang) {
  std::string script = panel_global(start);
  script += "window.__KV_BOOT_LANG=";
  script += string_literal(boot_lang);
  script += ";\n";
  script += kPageScript;
  return script;
}

std::string window_init_script(std::string_view panel) {
  std::string script = panel_global(panel);
  script += kPageScript;
  return script;
}

}  // namespace kavro
