// The asynchronous runtime: tasks on named worker threads, blocking work on
// the blocking pool with its continuation back on a worker, and no worker
// parked while blocking work waits.
#include "framework/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

using namespace std::chrono_literals;

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int count = 0;
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  bool wait_open() {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return open; });
  }
  void add() {
    std::lock_guard lock(m);
    ++count;
    cv.notify_all();
  }
  bool wait_count(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return count >= n; });
  }
};

TEST(Runtime, BlockingWorkDoesNotParkWorkers) {
  auto& rt = fw::Runtime::get();
  Gate blocked, done, plain;
  std::mutex names_lock;
  std::string work_thread, then_thread;
  // More waits than there are workers: each waits on the blocking pool.
  constexpr int kWaits = 32;
  for (int i = 0; i < kWaits; ++i) {
    rt.spawn([&] {
      rt.spawn_blocking(
          [&] {
            {
              std::lock_guard lock(names_lock);
              work_thread = thread_name();
            }
            blocked.wait_open();
            return 1;
          },
          [&](int v) {
            {
              std::lock_guard lock(names_lock);
              then_thread = thread_name();
            }
            if (v == 1) done.add();
          });
    });
  }
  // With every blocking job waiting, a plain task still gets a worker.
  rt.spawn([&] { plain.add(); });
  ASSERT_TRUE(plain.wait_count(1)) << "a task found no free worker";
  blocked.release();
  ASSERT_TRUE(done.wait_count(kWaits));
  std::lock_guard lock(names_lock);
  EXPECT_EQ(work_thread, "fw-blocking");
  EXPECT_EQ(then_thread, "fw-worker");
}

}  // namespace
