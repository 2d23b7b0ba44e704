// bridge_bench: the command bridge's round trip against a bare WebKit script
// message handler with reply, both in this one process.
//
//   xvfb-run -a build/bench/bridge_bench
//
// (a) The real application (the shell's context and command handler, a main
// window labelled "main") shows a page whose address is the panel address;
// the page makes 10,000 sequential awaited __FW__.invoke("kavro_app_ready")
// calls, which the shell answers with null on its own page. (b) A bare web
// view whose handler answers every postMessage with null at once gets the
// same 10,000 sequential awaited calls. The round trip of a call is the
// interval between the arrivals of successive calls at the native side.
// Both pages are loaded from memory with the panel address as their base,
// so nothing goes to the network. Exit status: 0 once measured (target met
// or not), 1 when a run fails, 77 without a display.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/app.h"
#include "framework/bridge.h"
#include "framework/gobj.h"
#include "framework/window.h"
#include "manifest/context.h"
#include "src/commands/dispatch.h"
#include "src/page_script.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCalls = 10000;
constexpr std::string_view kPageAddress =
    "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2";
constexpr std::string_view kOrigin = "https://app.kavro.io";
constexpr double kTarget = 1.15;
constexpr guint kRunDeadlineSeconds = 120;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The page of both runs; CALL is an expression of `i` that makes call i and
// gives a promise of its answer. When done, the page puts the outcome in its
// title: "done {href, origin}" or "failed WHY".
constexpr std::string_view kPageTemplate = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge bench</title></head>
<body><p>bridge bench</p>
<script>
async function run() {
  const n = @CALLS@;
  const call = function (i) { return @CALL@; };
  try {
    const first = await call(0);
    if (first !== null) throw new Error('the first answer is ' + JSON.stringify(first) + ', not null');
    for (let i = 1; i < n; ++i) {
      const answer = await call(i);
      if (answer !== null) throw new Error('answer ' + i + ' is ' + JSON.stringify(answer));
    }
    document.title = 'done ' + JSON.stringify({href: location.href, origin: location.origin});
  } catch (e) {
    document.title = 'failed ' + String(e && e.message ? e.message : e);
  }
}
window.addEventListener('load', function () { setTimeout(run, 0); });
</script></body></html>
)html";

constexpr std::string_view kFrameworkCall = "window.__FW__.invoke('kavro_app_ready', {})";
// The same JSON text the page API would send, through a bare handler.
constexpr std::string_view kBareCall =
    "window.webkit.messageHandlers.x.postMessage("
    "JSON.stringify({i: i, c: 'kavro_app_ready', a: {}}))";

std::string page_for(std::string_view call) {
  std::string page(kPageTemplate);
  auto put = [&page](std::string_view key, std::string_view value) {
    auto at = page.find(key);
    if (at != std::string::npos) page.replace(at, key.size(), value);
  };
  put("@CALLS@", std::to_string(kCalls));
  put("@CALL@", call);
  return page;
}

// One run's record: arrival times at the native side, and how it ended.
struct Run {
  const char* name = "";
  std::vector<Clock::time_point> arrivals;
  std::vector<double> handler_us;      // from each arrival until the handler returned
  std::optional<std::string> outcome;  // the page title: "done ..." or "failed ..."
  std::optional<std::string> failure;  // set by the bench itself (timeout, crash, load error)
  guint deadline_source = 0;
  fw::App* app = nullptr;     // framework run: the application whose loop runs
  GMainLoop* loop = nullptr;  // bare run: the plain loop

  Run() {
    arrivals.reserve(kCalls + 16);
    handler_us.reserve(kCalls + 16);
  }
  bool finished() const { return outcome || failure; }
  void finish() {
    if (deadline_source != 0) {
      g_source_remove(deadline_source);
      deadline_source = 0;
    }
    if (app != nullptr) app->request_exit(0);
    if (loop != nullptr) g_main_loop_quit(loop);
  }
  void fail(std::string why) {
    if (!finished()) failure = std::move(why);
    finish();
  }
};

// The command handler is a plain function: its run is a file-level value.
Run g_framework;

bool timed_handler(fw::CommandCall&& call) {
  const auto arrived = Clock::now();
  g_framework.arrivals.push_back(arrived);
  const bool known = kavro::invoke_handler(std::move(call));
  g_framework.handler_us.push_back(
      std::chrono::duration<double, std::micro>(Clock::now() - arrived).count());
  return known;
}

gboolean on_bare_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* run = static_cast<Run*>(data);
  const auto arrived = Clock::now();
  run->arrivals.push_back(arrived);
  fw::Gobj<JSCValue> answer =
      fw::Gobj<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(message)));
  webkit_script_message_reply_return_value(reply, answer.get());
  run->handler_us.push_back(
      std::chrono::duration<double, std::micro>(Clock::now() - arrived).count());
  return TRUE;
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  const gchar* title = webkit_web_view_get_title(view);
  std::string_view text = title != nullptr ? title : "";
  if (run->finished() || !(text.starts_with("done ") || text.starts_with("failed "))) return;
  run->outcome = std::string(text);
  run->finish();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  static_cast<Run*>(data)->fail("the web process ended (reason " +
                                std::to_string(static_cast<int>(reason)) + ")");
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  // The framework's first address is replaced at once; that load ends cancelled.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  static_cast<Run*>(data)->fail(std::string("loading ") + (uri ? uri : "") +
                                " failed: " + (error ? error->message : "unknown error"));
  return TRUE;
}

gboolean on_deadline(gpointer data) {
  auto* run = static_cast<Run*>(data);
  run->deadline_source = 0;  // this source ends with the return below
  run->fail("no outcome within " + std::to_string(kRunDeadlineSeconds) + " s (" +
            std::to_string(run->arrivals.size()) + " calls arrived)");
  return G_SOURCE_REMOVE;
}

// Loads the bench page into a view and watches it on behalf of `run`.
void watch_and_load(WebKitWebView* view, Run& run, std::string_view call) {
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), &run);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &run);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &run);
  const std::string page = page_for(call);
  const std::string base(kPageAddress);
  webkit_web_view_load_html(view, page.c_str(), base.c_str());
}

// The shell builds its context on a thread with a large stack (deep
// generated code); so does this bench.
std::expected<fw::AppContext, std::string> build_context() {
  struct Job {
    std::optional<std::expected<fw::AppContext, std::string>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int err = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        static_cast<Job*>(data)->result.emplace(
            kavro::manifest::app_context(kavro::manifest::compiled_assets()));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (err != 0) return std::unexpected(std::string("pthread_create: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  if (!job.result) return std::unexpected(std::string("no context was built"));
  return std::move(*job.result);
}

fw::WindowDesc bench_window() {
  fw::WindowDesc desc;
  desc.label = "main";
  // Replaced at once by the bench page, loaded from memory.
  desc.url = fw::WindowUrl::external("about:blank");
  desc.title = "bridge bench: framework";
  desc.inner_size = {1280, 800};
  desc.min_inner_size = fw::Size{480, 360};
  desc.init_scripts.push_back(kavro::main_init_script(kPageAddress, ""));
  desc.drag_drop_handler = false;
  return desc;
}

// The set-up step of the framework run, in place of the shell's own: the main window
// with the bench page.
std::expected<void, std::string> open_bench_window(fw::App& app) {
  auto window = app.create_window(bench_window());
  if (!window) return std::unexpected("cannot create the window: " + window.error());
  auto hooked = window->with_platform_webview(
      [](WebKitWebView* view) { watch_and_load(view, g_framework, kFrameworkCall); });
  if (!hooked) return std::unexpected("cannot reach the web view: " + hooked.error());
  return {};
}

// The framework run; the application is built already, so GTK is up.
void run_framework(fw::App& app) {
  Run& run = g_framework;
  run.name = "framework";
  run.app = &app;
  run.deadline_source = g_timeout_add_seconds(kRunDeadlineSeconds, on_deadline, &run);
  if (int code = app.run(); code != 0 && !run.finished()) {
    run.fail("the application ended with exit code " + std::to_string(code));
  }
  run.app = nullptr;
  if (run.deadline_source != 0) {
    g_source_remove(run.deadline_source);
    run.deadline_source = 0;
  }
}

// The bare run: a window with a bare web view on WebKit's default context.
void run_bare(Run& run) {
  run.name = "bare";
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  run.loop = loop;
  run.deadline_source = g_timeout_add_seconds(kRunDeadlineSeconds, on_deadline, &run);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bridge bench: bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  fw::Gobj<WebKitUserContentManager> content =
      fw::Gobj<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  g_signal_connect(content.get(), "script-message-with-reply-received::x",
                   G_CALLBACK(on_bare_message), &run);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "x",
                                                                         nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content.get());
  gtk_container_add(GTK_CONTAINER(window), view);
  watch_and_load(WEBKIT_WEB_VIEW(view), run, kBareCall);
  gtk_widget_show_all(window);

  g_main_loop_run(loop);
  run.loop = nullptr;
  gtk_widget_destroy(window);
  g_main_loop_unref(loop);
}

struct Stats {
  double median_us = 0;
  double p99_us = 0;
  double mean_us = 0;
  double total_ms = 0;
  std::size_t intervals = 0;
};

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Stats stats_of(const std::vector<Clock::time_point>& arrivals) {
  Stats s;
  if (arrivals.size() < 2) return s;
  std::vector<double> us;
  us.reserve(arrivals.size() - 1);
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    us.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
  }
  s.intervals = us.size();
  s.total_ms =
      std::chrono::duration<double, std::milli>(arrivals.back() - arrivals.front()).count();
  s.mean_us = s.total_ms * 1000 / static_cast<double>(us.size());
  s.median_us = median_of(us);
  std::ranges::sort(us);
  const std::size_t n = us.size();
  // Nearest rank.
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
  s.p99_us = us[std::clamp<std::size_t>(rank, 1, n) - 1];
  return s;
}

// What went wrong with a run, or nothing when it measured what it should.
std::optional<std::string> problem_of(const Run& run) {
  if (run.failure) return *run.failure;
  if (!run.outcome) return std::string("no outcome");
  if (!run.outcome->starts_with("done ")) return "the page says: " + *run.outcome;
  if (run.arrivals.size() != static_cast<std::size_t>(kCalls)) {
    return std::to_string(run.arrivals.size()) + " calls arrived, not " + std::to_string(kCalls);
  }
  return std::nullopt;
}

// A private XDG tree for the web context's data and cache, removed at exit.
class ScratchDirs {
 public:
  ScratchDirs() {
    gchar* made = g_dir_make_tmp("bridge_bench.XXXXXX", nullptr);
    if (made == nullptr) return;
    root_ = made;
    g_free(made);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      const std::filesystem::path dir = root_ / name;
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      setenv(name, dir.c_str(), 1);
    }
  }
  ScratchDirs(const ScratchDirs&) = delete;
  ScratchDirs& operator=(const ScratchDirs&) = delete;
  ~ScratchDirs() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace

int main() {
  // Before GLib reads them, and the same rendering set-up as the shell.
  ScratchDirs scratch;
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);

  auto context = build_context();
  if (!context) {
    std::fprintf(stderr, "bridge_bench: the application context failed: %s\n",
                 context.error().c_str());
    return 1;
  }
  auto app = fw::AppBuilder()
                 .invoke_handler(timed_handler)
                 .setup(open_bench_window)
                 .build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "bridge_bench: SKIP: %s; run it under xvfb-run -a\n", app.error().c_str());
    return 77;
  }

  run_framework(**app);
  app->reset();  // its windows and web processes go before bare run
  const std::uint64_t unanswered = fw::Reply::unanswered_count();
  const std::uint64_t twice = fw::Reply::answered_twice_count();
  Run bare;
  run_bare(bare);

  bool ok = true;
  for (const Run* run : {&g_framework, &bare}) {
    if (auto problem = problem_of(*run)) {
      std::fprintf(stderr, "bridge_bench: %s run failed: %s\n", run->name, problem->c_str());
      ok = false;
    }
  }
  if (unanswered != 0 || twice != 0) {
    std::fprintf(stderr, "bridge_bench: the bridge dropped %llu and answered twice %llu call(s)\n",
                 static_cast<unsigned long long>(unanswered),
                 static_cast<unsigned long long>(twice));
    ok = false;
  }
  if (!ok) return 1;

  const Stats fw_stats = stats_of(g_framework.arrivals);
  const Stats bare_stats = stats_of(bare.arrivals);
  std::printf(
      "bridge_bench: %d sequential awaited calls each; round trip = interval between\n"
      "successive arrivals at the native side (%zu intervals)\n",
      kCalls, fw_stats.intervals);
  std::printf("  page (framework): %s\n", g_framework.outcome->c_str() + 5);
  std::printf("  %-44s %9s %9s %9s %10s\n", "", "median", "p99", "mean", "total");
  auto row = [](const char* name, const Stats& s) {
    std::printf("  %-44s %6.1f us %6.1f us %6.1f us %7.1f ms\n", name, s.median_us, s.p99_us,
                s.mean_us, s.total_ms);
  };
  row("framework: __FW__.invoke('kavro_app_ready')", fw_stats);
  row("bare: messageHandlers.x.postMessage", bare_stats);
  std::printf(
      "  in the handler from arrival to return, answer sent: framework (kavro::invoke_handler)\n"
      "  median %.1f us, bare median %.1f us\n",
      median_of(g_framework.handler_us), median_of(bare.handler_us));
  const double ratio = bare_stats.median_us > 0 ? fw_stats.median_us / bare_stats.median_us : 0;
  std::printf("  ratio framework / bare (medians): %.3f   target <= %.2f: %s\n", ratio, kTarget,
              ratio <= kTarget ? "met" : "TARGET MISSED");
  const std::string expected_href = "\"href\":\"" + std::string(kPageAddress) + "\"";
  const std::string expected_origin = "\"origin\":\"" + std::string(kOrigin) + "\"";
  if (g_framework.outcome->find(expected_href) == std::string::npos ||
      g_framework.outcome->find(expected_origin) == std::string::npos) {
    std::printf("  note: the framework page's location is not the panel address\n");
  }
  return 0;
}
