// Running work on the GTK main thread from any thread: `post` queues a
// function, `call` queues it and waits for its result. On the GTK thread
// both run the function at once.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "framework/error.h"

namespace fw::main_thread {

// Error text when the event loop can no longer take work.
inline constexpr const char* kLoopGone = "the event loop is not running";

// Marks the calling thread as the GTK main thread. Called once by the app.
void bind_current();
// Whether the event loop still takes work (false once it has ended).
void set_accepting(bool accepting);
bool is_main();

// Queues `fn` for the GTK thread, or runs it at once when called there.
// False when the event loop no longer takes work (nothing then runs).
bool post(std::move_only_function<void()> fn);
// Always queues, also on the GTK thread (for work that must not run inside
// the caller, such as closing a window from its own signal handler).
bool queue(std::move_only_function<void()> fn);

// Runs `fn` on the GTK thread and waits for its result.
template <class F>
auto call(F&& fn) -> Result<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  if (is_main()) {
    if constexpr (std::is_void_v<R>) {
      fn();
      return {};
    } else {
      return fn();
    }
  }
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
  };
  auto shared = std::make_shared<Shared>();
  // The queued function signals even when it is dropped without running
  // (a destroyed idle source), so a waiter never waits for ever.
  struct Signal {
    std::shared_ptr<Shared> s;
    ~Signal() {
      if (!s) return;
      std::lock_guard lock(s->m);
      s->done = true;
      s->cv.notify_all();
    }
  };
  bool posted = queue([s = shared, f = std::forward<F>(fn)]() mutable {
    Signal signal{s};
    if constexpr (std::is_void_v<R>) {
      f();
      std::lock_guard lock(s->m);
      s->value = true;
    } else {
      auto r = f();
      std::lock_guard lock(s->m);
      s->value.emplace(std::move(r));
    }
  });
  if (!posted) return std::unexpected(std::string(kLoopGone));
  std::unique_lock lock(shared->m);
  shared->cv.wait(lock, [&] { return shared->done; });
  if constexpr (std::is_void_v<R>) {
    if (!shared->value) return std::unexpected(std::string(kLoopGone));
    return {};
  } else {
    if (!shared->value) return std::unexpected(std::string(kLoopGone));
    return std::move(*shared->value);
  }
}

}  // namespace fw::main_thread
