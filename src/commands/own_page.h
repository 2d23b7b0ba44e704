// Whether a page call comes from the application's own page: the main
// window showing an https page on the panel address's host, called from a
// document that is itself such a page.
#pragma once

#include <string_view>

#include "framework/window.h"

namespace kavro {

// The rule on plain values: `label` is the calling window's label,
// `current` the web view's current address and `page_url` the address of
// the document that made the call. Both addresses must be https on the
// panel host (port and path are not compared) and the label "main".
//
// The web view's address alone is not enough: while a navigation is under
// way it already names the page being loaded, so a page of another host
// that sends the window to the panel host would pass for the own page until
// the new page replaces it. The calling document's own address closes that
// gap.
bool is_own_page_at(std::string_view label, std::string_view current, std::string_view page_url);

// The rule for a calling window, asking its web view for the current
// address (on the GTK thread; from another thread this waits for it).
bool is_own_page(const fw::Window& window, std::string_view page_url);

}  // namespace kavro
