// The application: built once from a context, a command handler and a
// one-shot set-up step, then run on the GTK main thread until it exits.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "framework/bridge.h"
#include "framework/context.h"
#include "framework/error.h"
#include "framework/window.h"

namespace fw {

// The framework's scheme for the application's own pages.
inline constexpr std::string_view kLocalScheme = "app";
inline constexpr std::string_view kLocalOrigin = "app://localhost";

struct AppState;

class App {
 public:
  using SetupFn = std::move_only_function<Result<void>(App&)>;

  // Runs the event loop; the set-up step runs once when the loop starts.
  // Returns the exit code: 0, or the code of an exit request.
  int run();
  // Asks the event loop to end with `code`; callable from any thread. False
  // when the loop is gone already.
  bool request_exit(int code);

  const AppContext& context() const;

  // Registers an application-wide state object by its type.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    manage_any(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(typeid(T)));
  }

  // Creates a window and its web view on the GTK thread.
  Result<Window> create_window(WindowDesc desc);
  std::optional<Window> window(std::string_view label) const;

  // Made by AppBuilder::build; AppState is the framework's own.
  explicit App(std::unique_ptr<AppState> state);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

 private:
  void manage_any(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::unique_ptr<AppState> s_;
};

class AppBuilder {
 public:
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& setup(App::SetupFn fn);
  // Initialises GTK and makes the application; fails when GTK cannot start
  // (no display, for one).
  Result<std::unique_ptr<App>> build(AppContext context);

 private:
  CommandHandler handler_ = nullptr;
  App::SetupFn setup_;
};

}  // namespace fw
