// The start address: the panel address, or a deep link on its host given as
// the first argument after the program's path.
#include "src/start_address.h"

#include <glib.h>

#include "framework/url.h"

namespace kavro {

std::string choose_start_address(const std::vector<std::string>& args, const std::string& panel) {
  if (args.size() < 2) return panel;
  const std::string& candidate = args[1];
  // An argument that is not text names no address.
  if (!g_utf8_validate(candidate.data(), gssize(candidate.size()), nullptr)) return panel;
  auto url = fw::parse_url(candidate);
  auto panel_url = fw::parse_url(panel);
  if (!url || !panel_url) return panel;
  if (url->scheme != "https") return panel;
  auto host = fw::url_host(*url);
  if (!host || host != fw::url_host(*panel_url)) return panel;
  return candidate;
}

}  // namespace kavro
