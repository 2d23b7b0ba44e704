// bench_view: the runs, windows and context that bridge_bench and
// update_bench share.
#include "bench_view.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "framework/gobj.h"
#include "framework/window.h"
#include "manifest/context.h"
#include "src/page_script.h"

namespace bench {

namespace {

// Stack size for the thread in build_context, set there so that the build does not depend on the
// stack of whichever thread calls it.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The title is the page's channel back to its run. "ready" and "round K" go to Turns, and only
// while the run has turns and is unfinished; "done ..." and "failed ..." become the outcome. Other
// titles, an empty one and those after the end are ignored, so the first outcome stands. A page's
// own "failed WHY" lands in `outcome`, not in `failure`.
void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* run = static_cast<ViewRun*>(data);
  const gchar* title = webkit_web_view_get_title(view);
  std::string_view text = title != nullptr ? title : "";
  if (run->turns != nullptr && !run->finished() &&
      (text == "ready" || text.starts_with("round "))) {
    run->turns->page_said(*run, text);
    return;
  }
  if (run->finished() || !(text.starts_with("done ") || text.starts_with("failed "))) return;
  run->outcome = std::string(text);
  run->finish();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  static_cast<ViewRun*>(data)->fail("the web process ended (reason " +
                                    std::to_string(static_cast<int>(reason)) + ")");
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  // The framework's first address is replaced at once; that load ends cancelled.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  static_cast<ViewRun*>(data)->fail(std::string("loading ") + (uri ? uri : "") +
                                    " failed: " + (error ? error->message : "unknown error"));
  // TRUE tells WebKit that the failure is handled, so its stock error page is not loaded in place
  // of the bench page.
  return TRUE;
}

// fail() leads to finish(), which removes a nonzero deadline_source. Clearing the id first leaves
// this source to end by its return value alone.
gboolean on_deadline(gpointer data) {
  auto* run = static_cast<ViewRun*>(data);
  run->deadline_source = 0;  // this source ends with the return below
  run->fail("no outcome within " + std::to_string(run->deadline_seconds) + " s" +
            run->deadline_note());
  return G_SOURCE_REMOVE;
}

void arm_deadline(ViewRun& run, guint seconds) {
  run.deadline_seconds = seconds;
  run.deadline_source = g_timeout_add_seconds(seconds, on_deadline, &run);
}

}  // namespace

// May run more than once for a run: the functions that drive a loop call it again after the loop
// ends. Hence the zeroed id, and the null tests that skip whatever the run does not use. Set
// `outcome` or `failure` before calling it, because Turns::run_ended reads them to decide whether
// the loop ends.
void ViewRun::finish() {
  if (deadline_source != 0) {
    g_source_remove(deadline_source);
    deadline_source = 0;
  }
  stop_timers();
  if (app != nullptr) app->request_exit(0);
  if (loop != nullptr) g_main_loop_quit(loop);
  if (turns != nullptr) turns->run_ended();
}

void Turns::page_said(ViewRun& run, std::string_view title) {
  if (ended) return;
  const int side = &run == runs[0] ? 0 : 1;
  if (title == "ready") {
    ready[side] = true;
    // The first round waits for both pages, whichever loads first; once the rounds have begun, a
    // further "ready" starts nothing.
    if (step == 0 && ready[0] && ready[1]) next();
    return;
  }
  // "round K" of the side whose turn it is: the other side's turn next.
  if (side != step % 2 || title != "round " + std::to_string(step / 2)) {
    run.fail("the page said \"" + std::string(title) + "\" out of turn");
    return;
  }
  // Advance first, because next() starts the turn that `step` names.
  ++step;
  next();
}

void Turns::next() {
  // With 41 rounds, steps 0 to 81 are the turns; reaching step 82 asks for the reports.
  if (step >= 2 * rounds) {
    // After the last round: both pages report.
    for (ViewRun* run : runs) {
      webkit_web_view_evaluate_javascript(run->view, "window.benchReport()", -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
    return;
  }
  ViewRun& run = *runs[step % 2];
  // Called before the script is sent, so whatever it records, such as the count of calls so far,
  // precedes the round's first call.
  if (on_round != nullptr) on_round(run, step / 2);
  const std::string script = "window.benchRound(" + std::to_string(step / 2) + ")";
  // No callback is passed: the answer comes back as a title change through on_title.
  webkit_web_view_evaluate_javascript(run.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Reached from finish() of either run. One normal end keeps the loop going until the other run
// reports; a failure on either side ends it at once. `ended` makes later calls and titles do
// nothing.
void Turns::run_ended() {
  if (ended) return;
  // One run failed: the other cannot go on. Both reported: done.
  const bool failed = (runs[0]->failure || runs[1]->failure);
  if (!failed && !(runs[0]->finished() && runs[1]->finished())) return;
  ended = true;
  for (ViewRun* run : runs) {
    // Only the reason is set here; the other run's deadline and timers stay until run_by_turns
    // calls its finish() after the loop.
    if (!run->finished()) run->failure = std::string("the other run failed");
  }
  if (app != nullptr) app->request_exit(0);
}

// The first reason is kept: a failure after an outcome or an earlier failure changes neither, but
// finish() still runs.
void ViewRun::fail(std::string why) {
  if (!finished()) failure = std::move(why);
  finish();
}

// The handlers are connected before the load starts, so that its events reach them. They hold a
// plain pointer to `run`, which must therefore outlive the view's signals.
void watch_and_load(WebKitWebView* view, ViewRun& run, const std::string& page,
                    std::string_view base) {
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), &run);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &run);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &run);
  // WebKit takes a C string, and a string_view need not end in a null character.
  const std::string address(base);
  webkit_web_view_load_html(view, page.c_str(), address.c_str());
}

// `job` lives on this stack frame, which holds because the thread is joined before the function
// returns. The join also makes the thread's write to `result` visible here.
fw::Result<fw::AppContext> build_context() {
  struct Job {
    std::optional<fw::Result<fw::AppContext>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  // Thread boundary: the context is built on this short-lived thread and
  // handed back through `job` once it is joined.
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
  // pthread_create returns its error number instead of setting errno, so `err` goes to strerror
  // directly.
  if (err != 0) return std::unexpected(std::string("pthread_create: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  if (!job.result) return std::unexpected(std::string("no context was built"));
  return std::move(*job.result);
}

std::expected<std::unique_ptr<fw::App>, int> build_app(const char* name, fw::CommandHandler handler,
                                                       fw::App::SetupFn setup) {
  // The last argument 0 keeps a value already in the environment, so a caller can override either
  // setting.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  auto context = build_context();
  if (!context) {
    std::fprintf(stderr, "%s: the application context failed: %s\n", name,
                 context.error().text().c_str());
    return std::unexpected(1);
  }
  auto app = fw::AppBuilder()
                 .invoke_handler(std::move(handler))
                 .setup(std::move(setup))
                 .build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "%s: SKIP: %s; run it under xvfb-run -a\n", name,
                 app.error().text().c_str());
    return std::unexpected(77);
  }
  return std::move(*app);
}

std::expected<void, std::string> open_main_window(fw::App& app, ViewRun& run,
                                                  const std::string& title,
                                                  std::string_view address,
                                                  const std::string& page) {
  fw::WindowDesc desc;
  desc.label = "main";
  // Replaced at once by the bench page, loaded from memory.
  desc.url = fw::WindowUrl::external("about:blank");
  desc.title = title;
  desc.inner_size = {1280, 800};
  desc.min_inner_size = fw::Size{480, 360};
  desc.init_scripts.push_back(kavro::main_init_script(address, ""));
  desc.drag_drop_handler = false;
  auto window = app.create_window(desc);
  if (!window) return std::unexpected("cannot create the window: " + window.error().text());
  auto hooked = window->with_platform_webview([&](WebKitWebView* view) {
    run.view = view;
    watch_and_load(view, run, page, address);
  });
  if (!hooked) return std::unexpected("cannot reach the web view: " + hooked.error().text());
  return {};
}

void run_app(fw::App& app, ViewRun& run, guint deadline_seconds) {
  run.app = &app;
  arm_deadline(run, deadline_seconds);
  // An exit code counts as the failure only if nothing ended the run before. Exit code 0 without
  // an outcome leaves both `outcome` and `failure` empty, so callers must check for that.
  if (int code = app.run(); code != 0 && !run.finished()) {
    run.fail("the application ended with exit code " + std::to_string(code));
  }
  // Cleared first, so that this finish() only removes the deadline and timers and does not ask an
  // application whose loop has returned to exit.
  run.app = nullptr;
  run.finish();
}

namespace {

// A window with a bare web view loading `page` on behalf of `run`.
GtkWidget* open_bare_window(ViewRun& run, const char* title, GCallback on_message,
                            const std::string& page, std::string_view base) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  fw::Gobj<WebKitUserContentManager> content =
      fw::Gobj<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The signal detail "x" must match the name registered next, which is also the name in
  // messageHandlers.x on the page. Connecting before registering leaves no moment when a message
  // could arrive unheard.
  g_signal_connect(content.get(), "script-message-with-reply-received::x", on_message, &run);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "x",
                                                                         nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content.get());
  gtk_container_add(GTK_CONTAINER(window), view);
  run.view = WEBKIT_WEB_VIEW(view);
  watch_and_load(WEBKIT_WEB_VIEW(view), run, page, base);
  gtk_widget_show_all(window);
  return window;
}

}  // namespace

void run_by_turns(fw::App& app, ViewRun& shell, ViewRun& bare, GCallback on_bare_message,
                  const char* bare_title, const std::string& bare_page, std::string_view base,
                  int rounds, void (*on_round)(ViewRun&, int), guint deadline_seconds) {
  Turns turns;
  turns.runs[0] = &shell;
  turns.runs[1] = &bare;
  turns.rounds = rounds;
  turns.app = &app;
  turns.on_round = on_round;
  // Set before the loop runs: without `turns`, on_title would drop the "ready" title and no round
  // would start. Neither run gets `app` here, so the loop is ended through Turns::run_ended.
  shell.turns = &turns;
  bare.turns = &turns;
  GtkWidget* window = open_bare_window(bare, bare_title, on_bare_message, bare_page, base);
  arm_deadline(shell, deadline_seconds);
  if (int code = app.run(); code != 0 && !shell.finished()) {
    shell.fail("the application ended with exit code " + std::to_string(code));
  }
  shell.finish();
  bare.finish();
  // `turns` is a local, so both runs must let go of it before returning, but only after the
  // finish() calls, which still use it.
  shell.turns = nullptr;
  bare.turns = nullptr;
  shell.view = nullptr;
  bare.view = nullptr;
  gtk_widget_destroy(window);
}

void run_bare_view(ViewRun& run, const char* title, GCallback on_message, const std::string& page,
                   std::string_view base, guint deadline_seconds) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Set before the page loads, so that finish() has a loop to quit.
  run.loop = loop;
  arm_deadline(run, deadline_seconds);
  GtkWidget* window = open_bare_window(run, title, on_message, page, base);

  g_main_loop_run(loop);
  run.loop = nullptr;
  run.finish();
  gtk_widget_destroy(window);
  g_main_loop_unref(loop);
}

// Takes a copy, so sorting leaves the caller's order alone. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5,
// {5, 1, 3} gives 3, and an empty list gives 0.
double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each name serves as both variable and directory: XDG_CACHE_HOME points to ROOT/XDG_CACHE_HOME,
// replacing any earlier value. If no temporary directory can be made, root_ stays empty and the
// environment is untouched.
ScratchDirs::ScratchDirs(const char* name_template, std::initializer_list<const char*> names) {
  gchar* made = g_dir_make_tmp(name_template, nullptr);
  if (made == nullptr) return;
  root_ = made;
  g_free(made);
  for (const char* name : names) {
    const std::filesystem::path dir = root_ / name;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    chmod(dir.c_str(), 0700);
    setenv(name, dir.c_str(), 1);
  }
}

ScratchDirs::~ScratchDirs() {
  std::error_code ec;
  // An empty root_ means nothing was made. The error_code form reports a failed removal without
  // throwing from the destructor.
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

}  // namespace bench
