// The asynchronous runtime on two GLib thread pools.
#include "framework/runtime.h"

#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <thread>

namespace fw {
namespace {

struct Job {
  Runtime::Task task;
  const char* thread_name;
};

void run_job(gpointer data, gpointer) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  // Pool threads are shared and unnamed; name them for what they run.
  pthread_setname_np(pthread_self(), job->thread_name);
  job->task();
}

GThreadPool* make_pool(int max_threads) {
  return g_thread_pool_new(run_job, nullptr, max_threads, FALSE, nullptr);
}

}  // namespace

Runtime& Runtime::get() {
  static Runtime runtime;  // trivially destructible: safe to use during exit
  return runtime;
}

Runtime::Runtime() {
  int cores = int(std::max(2u, std::thread::hardware_concurrency()));
  workers_ = make_pool(std::min(cores, 8));
  blocking_ = make_pool(64);
}

void Runtime::spawn(Task task) {
  auto job = std::make_unique<Job>(Job{std::move(task), "fw-worker"});
  g_thread_pool_push(workers_, job.release(), nullptr);
}

void Runtime::push_blocking(Task task) {
  auto job = std::make_unique<Job>(Job{std::move(task), "fw-blocking"});
  g_thread_pool_push(blocking_, job.release(), nullptr);
}

}  // namespace fw
