// Test pages served by the fake service. Every page reports what its first
// script saw by posting JSON to /__report on its own origin.
#pragma once

#include <string>
#include <string_view>

namespace e2e {

// The script (without <script> tags) that defines window.__e2eReport(obj):
// POSTs JSON.stringify(obj) to /__report (sendBeacon when fetch fails), then
// tells bare_view, where it runs there, that the report went out.
std::string_view report_function_js();

// A page whose first script (in <head>) is the report function and then
// `script`; `rest` follows that script's </script> and ends the page.
std::string script_page(std::string_view script,
                        std::string_view rest = "</head><body></body></html>\n");

// A page whose first script in <head> reports, under `label`:
//   label, href, panel_url_type / panel_url (typeof and value of
//   window.__KV_PANEL_URL, null when undefined), boot_lang_type / boot_lang
//   (the same for window.__KV_BOOT_LANG), ready_state, scripts_seen (the
//   number of scripts in the document when it ran: 1 for the first one),
//   and extra: the value of `extra_js` (an expression) evaluated there.
std::string report_page(std::string_view label, std::string_view extra_js = "null");

// Quotes text as a JavaScript string literal (via JSON).
std::string js_string(std::string_view text);

}  // namespace e2e
