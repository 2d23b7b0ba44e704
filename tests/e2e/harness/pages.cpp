// Test pages served by the fake service (see pages.h).
#include "tests/e2e/harness/pages.h"

#include <nlohmann/json.hpp>

namespace e2e {

// Builds HTML pages as strings around one shared reporting script, placed ahead of the code that
// calls it. script_page runs the caller's script after it; report_page gathers values from the
// window into one object and hands that to the reporter. Nothing is kept between calls.
std::string_view report_function_js() {
  // Any HTTP response, even an error status, counts as sent, since fetch rejects on a network
  // failure and not on a status. The try around the message covers pages where no bareView handler
  // exists.
  return R"js(window.__e2eReport = function (obj) {
  var body = JSON.stringify(obj);
  var told = function () {
    try { window.webkit.messageHandlers.bareView.postMessage(body); } catch (e) {}
  };
  return fetch('/__report', {method: 'POST', body: body,
                             headers: {'Content-Type': 'application/json'}})
      .then(told, function () {
        try { navigator.sendBeacon('/__report', body); } catch (e) {}
        told();
      });
};
)js";
}

std::string script_page(std::string_view script, std::string_view rest) {
  std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><script>\n";
  page += report_function_js();
  page += script;
  page += "\n</script>";
  page += rest;
  return page;
}

std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

std::string report_page(std::string_view label, std::string_view extra_js) {
  std::string page = R"(<!doctype html>
<html><head><script>
)";
  page += report_function_js();
  page += R"js((function () {
  var seen = {label: )js";
  page += js_string(label);
  page += R"js(,
    href: location.href,
    panel_url_type: typeof window.__KV_PANEL_URL,
    panel_url: typeof window.__KV_PANEL_URL === 'undefined' ? null : window.__KV_PANEL_URL,
    boot_lang_type: typeof window.__KV_BOOT_LANG,
    boot_lang: typeof window.__KV_BOOT_LANG === 'undefined' ? null : window.__KV_BOOT_LANG,
    ready_state: document.readyState,
    scripts_seen: document.scripts.length};
  try { seen.extra = ()js";
  // The parentheses keep a comma expression whole: "1, 2" gives 2. If the expression throws,
  // extra_error is reported instead; a syntax error stops the whole script, so no report goes out.
  page += extra_js;
  page += R"js(); } catch (e) { seen.extra_error = String(e); }
  window.__e2eReport(seen);
})();
</script><meta charset="utf-8"><title>)js";
  page += label;
  page += R"(</title></head>
<body><p>Test page )";
  page += label;
  page += "</p></body></html>\n";
  return page;
}

}  // namespace e2e
