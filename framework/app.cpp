// The application: GTK start, the event loop with its exit code, the
// one-shot set-up step and the registry of application-wide state.
#include "framework/app.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <vector>

#include "framework/app_state.h"
#include "framework/groups/groups.h"
#include "framework/main_thread.h"

namespace fw {

void destroy_all_windows(AppState& app) {
  // Destroying a window removes it from the table: take the list first.
  std::vector<std::shared_ptr<WindowRecord>> open;
  for (auto& [label, w] : app.windows) open.push_back(w);
  for (auto& w : open) {
    if (w->alive && w->window) gtk_widget_destroy(GTK_WIDGET(w->window));
  }
  app.windows.clear();
}

AppState::~AppState() {
  destroy_all_windows(*this);
  if (loop) g_main_loop_unref(loop);
}

void quit_loop(AppState& app, int code) {
  if (!app.exit_requested) {
    app.exit_requested = true;
    app.exit_code = code;
  }
  if (app.loop) g_main_loop_quit(app.loop);
}

App::App(std::unique_ptr<AppState> state) : s_(std::move(state)) {
  s_->app = this;
}
App::~App() = default;

const AppContext& App::context() const {
  return s_->context;
}

void App::manage_any(std::type_index type, std::shared_ptr<void> value) {
  s_->states.insert_or_assign(type, std::move(value));
}

std::shared_ptr<void> App::state_any(std::type_index type) const {
  auto it = s_->states.find(type);
  return it == s_->states.end() ? nullptr : it->second;
}

std::optional<Window> App::window(std::string_view label) const {
  auto found = main_thread::call([&]() -> std::optional<Window> {
    auto it = s_->windows.find(label);
    if (it == s_->windows.end() || !it->second->alive) return std::nullopt;
    return Window(it->second);
  });
  return found ? *found : std::nullopt;
}

bool App::request_exit(int code) {
  return main_thread::post([s = s_.get(), code] { quit_loop(*s, code); });
}

namespace {

// SIGTERM and SIGINT end the application as its last window closing does:
// the loop ends with 0 and everything is torn down in order. GLib delivers
// the signal on the GTK thread, as a source of the loop.
gboolean on_end_signal(gpointer data) {
  quit_loop(*static_cast<AppState*>(data), 0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int App::run() {
  AppState& s = *s_;
  s.loop = g_main_loop_new(nullptr, FALSE);
  const guint on_term = g_unix_signal_add(SIGTERM, on_end_signal, &s);
  const guint on_int = g_unix_signal_add(SIGINT, on_end_signal, &s);
  main_thread::set_accepting(true);
  // The set-up step runs once the loop runs, before any window exists.
  main_thread::queue([&s, this] {
    if (!s.setup) return;
    auto setup = std::move(s.setup);
    s.setup = nullptr;
    if (auto done = setup(*this); !done) {
      fmt::print(stderr, "Failed to setup app: {}\n", done.error());
      quit_loop(s, 101);
    }
  });
  if (!s.exit_requested) g_main_loop_run(s.loop);
  g_source_remove(on_term);
  g_source_remove(on_int);
  main_thread::set_accepting(false);
  destroy_all_windows(s);
  return s.exit_code;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  handler_ = handler;
  return *this;
}

AppBuilder& AppBuilder::setup(App::SetupFn fn) {
  setup_ = std::move(fn);
  return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open a display: GTK could not be initialised"));
  }
  main_thread::bind_current();
  auto state = std::make_unique<AppState>();
  state->context = std::move(context);
  state->handler = handler_;
  state->setup = std::move(setup_);
  groups::register_standard_groups(*state);
  return std::make_unique<App>(std::move(state));
}

}  // namespace fw
