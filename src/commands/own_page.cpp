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
// A call asks for the web view's address and the calling document's, nearly
// always one text, as the bridge did just before: the kept parse serves all.
bool on_panel_host(const fw::Url& panel, std::string_view address) {
  const std::optional<fw::Url>& page = fw::parse_url_kept(address);
  return page && page->scheme == "https" && fw::url_host(*page) == fw::url_host(panel);
}

}  // namespace

bool is_own_page_at(std::string_view label, std::string_view current, std::string_view page_url) {
  // The panel address is a constant: parsing it once gives every call the
  // same answer as parsing it anew.
  static const std::optional<fw::Url> panel = fw::parse_url(panel_address());
  if (!panel) return false;
  return on_panel_host(*panel, current) && on_panel_host(*panel, page_url) && label == "main";
}

bool is_own_page(const fw::Window& window, std::string_view page_url) {
  auto current = window.url();
  if (!current) return false;
  return is_own_page_at(window.label(), *current, page_url);
}

}  // namespace kavro
