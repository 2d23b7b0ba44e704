// Whether a page call comes from the application's own page.
#include "src/commands/own_page.h"

#include <optional>
#include <string>
#include <string_view>

#include "framework/url.h"
#include "src/panel.h"

namespace kavro {
namespace {

// https on the panel's host; two absent hosts count as equal.
bool on_panel_host(const fw::Url& panel, std::string_view address) {
  auto page = fw::parse_url(address);
  return page && page->scheme == "https" && fw::url_host(*page) == fw::url_host(panel);
}

// The same, with the answer for the last address kept: a call asks for the
// web view's address and the calling document's, which are nearly always
// one text, and the next call asks for it again. Per thread (the inline
// commands ask on the GTK thread, the sign-in tasks on the runtime's).
bool on_panel_host_kept(const fw::Url& panel, std::string_view address) {
  thread_local std::string last;
  thread_local bool answer = false;
  thread_local bool have = false;
  if (!have || address != last) {
    answer = on_panel_host(panel, address);
    last = address;
    have = true;
  }
  return answer;
}

}  // namespace

bool is_own_page_at(std::string_view label, std::string_view current, std::string_view page_url) {
  // The panel address is a constant: parsing it once gives every call the
  // same answer as parsing it anew.
  static const std::optional<fw::Url> panel = fw::parse_url(panel_address());
  if (!panel) return false;
  return on_panel_host_kept(*panel, current) && on_panel_host_kept(*panel, page_url) &&
         label == "main";
}

bool is_own_page(const fw::Window& window, std::string_view page_url) {
  auto current = window.url();
  if (!current) return false;
  return is_own_page_at(window.label(), *current, page_url);
}

}  // namespace kavro
