// Agreement of fw::parse_url with the browser engine the shell embeds: for a
// table of hostile addresses, a real WebKitGTK web view on about:blank runs
// `new URL(input)` and our parser must give the same href and host, or fail
// where the engine throws. Needs an X display (CTest runs it under xvfb-run).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/url.h"

namespace {

struct GobjUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GFreeString {
  void operator()(char* p) const { g_free(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// What `new URL(input)` gave in the engine.
struct EngineResult {
  bool threw = false;
  std::string href, host, error;
};

// One web view in an offscreen window, with about:blank loaded.
class Engine {
 public:
  // Nothing when no display can be opened or the page does not load; *why
  // says what went wrong.
  static std::unique_ptr<Engine> open(std::string* why) {
    // The shell's own rendering set-up, where the user set nothing.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    if (!gtk_init_check(nullptr, nullptr)) {
      *why = "cannot open an X display (DISPLAY is " +
             std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "unset") + ")";
      return nullptr;
    }
    auto engine = std::make_unique<Engine>();
    if (!engine->load_blank(why)) return nullptr;
    return engine;
  }

  Engine() : loop_(g_main_loop_new(nullptr, FALSE)) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  ~Engine() {
    if (window_) gtk_widget_destroy(window_);
    g_main_loop_unref(loop_);
  }

  // Runs `new URL(input)`; nothing when the engine gives no answer in time.
  std::optional<EngineResult> evaluate(std::string_view input, std::string* why) {
    // A JSON string is a JavaScript string literal too.
    const std::string literal = nlohmann::json(std::string(input))
                                    .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    const std::string script =
        "(() => { try { const u = new URL(" + literal +
        "); return JSON.stringify({threw: false, href: u.href, host: u.host}); }"
        " catch (e) { return JSON.stringify({threw: true, error: String(e)}); } })()";
    reply_.reset();
    failure_.clear();
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        &Engine::on_evaluated, this);
    if (!run_loop(10)) {
      *why = "no answer from the engine within 10 s";
      return std::nullopt;
    }
    if (!reply_) {
      *why = "the script failed: " + failure_;
      return std::nullopt;
    }
    auto json = nlohmann::json::parse(*reply_, nullptr, false);
    if (!json.is_object()) {
      *why = "unreadable reply: " + *reply_;
      return std::nullopt;
    }
    EngineResult result;
    result.threw = json.value("threw", true);
    result.href = json.value("href", std::string());
    result.host = json.value("host", std::string());
    result.error = json.value("error", std::string());
    return result;
  }

 private:
  bool load_blank(std::string* why) {
    window_ = gtk_offscreen_window_new();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Engine::on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&Engine::on_load_failed), this);
    webkit_web_view_load_uri(view_, "about:blank");
    if (!run_loop(30)) {
      *why = "about:blank did not load within 30 s";
      return false;
    }
    if (!loaded_) {
      *why = "about:blank failed to load: " + failure_;
      return false;
    }
    return true;
  }

  // Runs the main loop until a callback quits it; false on timeout.
  bool run_loop(unsigned seconds) {
    timed_out_ = false;
    guint timer = g_timeout_add_seconds(seconds, &Engine::on_timeout, this);
    g_main_loop_run(loop_);
    if (!timed_out_) g_source_remove(timer);
    return !timed_out_;
  }

  static gboolean on_timeout(gpointer data) {
    auto* self = static_cast<Engine*>(data);
    self->timed_out_ = true;
    g_main_loop_quit(self->loop_);
    return G_SOURCE_REMOVE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Engine*>(data);
    if (event != WEBKIT_LOAD_FINISHED || self->loaded_) return;
    self->loaded_ = self->failure_.empty();
    g_main_loop_quit(self->loop_);
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                 gpointer data) {
    auto* self = static_cast<Engine*>(data);
    self->failure_ = error ? error->message : "unknown error";
    return FALSE;  // load-changed still reports the end of the load
  }

  static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Engine*>(data);
    GError* raw_error = nullptr;
    JSCValue* raw_value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw_error);
    std::unique_ptr<JSCValue, GobjUnref> value(raw_value);
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    if (value && jsc_value_is_string(value.get())) {
      std::unique_ptr<char, GFreeString> text(jsc_value_to_string(value.get()));
      self->reply_ = text.get();
    } else {
      self->failure_ = error ? error->message : "the result is not a string";
    }
    g_main_loop_quit(self->loop_);
  }

  GMainLoop* loop_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by window_
  bool loaded_ = false;
  bool timed_out_ = false;
  std::string failure_;
  std::optional<std::string> reply_;
};

// The addresses whose reading must not differ between the engine and our
// checks.
constexpr std::string_view kHostileInputs[] = {
    // Backslashes
    "https:\\\\app.kavro.io\\x",
    "https://app.kavro.io\\@evil.example/",
    // "@" in the user info
    "https://app.kavro.io@evil.example/",
    "https://user:pa@ss@app.kavro.io/",
    // Tabs and newlines inside the scheme and host, missing slashes
    "ht\ttps://app.kav\nro.io/",
    "https:app.kavro.io",
    "https:/app.kavro.io",
    // IPv4 shorthand
    "https://0x7f.1/",
    "https://127.1/",
    "https://0177.0.0.1/",
    "https://2130706433/",
    "https://1.2.3.4.5/",
    // Full-width digits and dots
    "https://\xEF\xBC\x90x7f.\xEF\xBC\x91/",
    "https://app\xE3\x80\x82kavro\xE3\x80\x82io/",
    // IDNA
    "https://\xC3\x84PP.kavro.io/",
    "https://xn--pp-yia.kavro.io/",
    "https://app.kavro.io./",
    "https://xn--/",
    // Upper case and ports
    "HTTPS://APP.KAVRO.IO:443/",
    "https://app.kavro.io:0443/",
    "https://app.kavro.io:65536/",
    // Percent-encoded hosts
    "https://app%2Ekavro.io/",
    "https://%41pp.kavro.io/",
    // IPv6
    "https://[::ffff:127.0.0.1]/",
    "https://[0:0::1]/",
    // Opaque and non-special
    "kavro://update-progress",
    "foo://ex ample/",
};

// Where our domain to ASCII works around libidn2 (see url.cpp), and a few
// other corners the shell meets. Left out: "https://xn--xn---epa/", whose
// Unicode form starts with "xn--": UTS #46 refuses it since Unicode 15.1, but
// the engine (through ICU 72) still takes it.
constexpr std::string_view kCornerInputs[] = {
    "https://\xE2\x98\x83.kavro.io/",
    "https://xn--n3h.kavro.io/",
    "https://\xD7\x90\xE2\x98\x83/",
    "https://-\xC3\xA4.io/",
    "https://ab--\xC3\xA4.io/",
    "https://\xC3\xA4\xEF\xBC\x8Dx/",
    "https://xn----0fa.io/",
    "https://a!\xC3\xA4/",
    "https://xn--a!-wia/",
    "https://xn--abc-/",
    // Full-width "x": maps to an A-label, which is then checked as one.
    "https://\xEF\xBD\x98n--zca.io/",
    "https://\xEF\xBD\x98n--pokn-xn--pokn---pnc/",
    "https://xn--pokn-xn--pokn---pnc/",
    "https://\xC3\x9F.io/",
    "https://a\u200Cb.io/",
    "https://a.\xD7\x90/",
    "https://0a.\xD7\x90/",
    "https://\xD7\x90.a-/",
    "https://app\uFF0Fevil.example/",
    "https://%FF.kavro.io/",
    "https://[1:0:0:2:0:0:3:4]/",
    "https://0x/",
    "https://09.1/",
    "data:text/html, <b> ?x #y",
    "file://C|/x",
    "file://LOCALHOST/etc/",
};

class UrlMatchesEngine : public testing::TestWithParam<std::string_view> {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("KAVRO_NO_XVFB_RUN")) {
      skip_reason_ = "xvfb-run is not installed, so there is no X display for the web view";
      return;
    }
    std::string why;
    engine_ = Engine::open(&why);
    if (!engine_) open_failure_ = why;
  }
  static void TearDownTestSuite() { engine_.reset(); }

  static std::unique_ptr<Engine> engine_;
  static std::optional<std::string> skip_reason_;
  static std::string open_failure_;
};

std::unique_ptr<Engine> UrlMatchesEngine::engine_;
std::optional<std::string> UrlMatchesEngine::skip_reason_;
std::string UrlMatchesEngine::open_failure_;

TEST_P(UrlMatchesEngine, SameHrefAndHost) {
  if (skip_reason_) GTEST_SKIP() << *skip_reason_;
  ASSERT_NE(engine_, nullptr) << "no web view: " << open_failure_;
  const std::string_view input = GetParam();
  SCOPED_TRACE("input " + nlohmann::json(std::string(input))
                              .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
  std::string why;
  auto engine = engine_->evaluate(input, &why);
  ASSERT_TRUE(engine.has_value()) << why;

  auto ours = fw::parse_url(input);
  if (engine->threw) {
    EXPECT_FALSE(ours.has_value())
        << "the engine throws (" << engine->error << ") but we parse it as " << ours->href();
    return;
  }
  ASSERT_TRUE(ours.has_value()) << "the engine parses it as " << engine->href;
  EXPECT_EQ(ours->href(), engine->href);
  EXPECT_EQ(ours->host_port(), engine->host);
}

// Test names from the table row, as GoogleTest allows only [A-Za-z0-9_].
std::string row_name(const testing::TestParamInfo<std::string_view>& info) {
  return "row" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Hostile, UrlMatchesEngine, testing::ValuesIn(kHostileInputs), row_name);
INSTANTIATE_TEST_SUITE_P(Corners, UrlMatchesEngine, testing::ValuesIn(kCornerInputs), row_name);

}  // namespace
