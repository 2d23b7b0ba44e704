// Whether a calling window is the application's own page.
#include "src/commands/own_page.h"

#include "framework/url.h"
#include "src/panel.h"

namespace kavro {

bool is_own_page(const fw::Window& window) {
  // The panel address is a constant: parsing it once gives every call the
  // same answer as parsing it anew.
  static const std::optional<fw::Url> panel = fw::parse_url(panel_address());
  auto current = window.url();
  if (!panel || !current) return false;
  auto page = fw::parse_url(*current);
  if (!page || page->scheme != "https") return false;
  if (fw::url_host(*page) != fw::url_host(*panel)) return false;
  return window.label() == "main";
}

}  // namespace kavro
