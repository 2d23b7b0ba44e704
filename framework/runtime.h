// The asynchronous runtime of task commands: a pool of worker threads for
// tasks and a larger pool for blocking work (file locks, the secret store,
// HTTP). A task that needs blocking work hands it to the blocking pool with
// a continuation, so no worker is parked while it waits.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

typedef struct _GThreadPool GThreadPool;

namespace fw {

class Runtime {
 public:
  using Task = std::move_only_function<void()>;

  // The process's runtime, started on first use.
  static Runtime& get();

  // Runs `task` on a worker thread ("fw-worker").
  void spawn(Task task);
  // Runs `work` on a blocking thread ("fw-blocking"), then `then(result)` as
  // a task on a worker thread.
  template <class Work, class Then>
  void spawn_blocking(Work work, Then then) {
    using R = std::invoke_result_t<Work&>;
    push_blocking([this, work = std::move(work), then = std::move(then)]() mutable {
      if constexpr (std::is_void_v<R>) {
        work();
        spawn([then = std::move(then)]() mutable { then(); });
      } else {
        auto result = std::make_shared<R>(work());
        spawn([then = std::move(then), result]() mutable { then(std::move(*result)); });
      }
    });
  }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Runtime();
  void push_blocking(Task task);
  // Never freed: worker threads may still use them while the process exits.
  GThreadPool* workers_;
  GThreadPool* blocking_;
};

}  // namespace fw
