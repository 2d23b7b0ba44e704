// The GTK thread's work queue: GLib idle sources on the default main context.
#include "framework/main_thread.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <thread>

namespace fw::main_thread {
namespace {

std::atomic<bool> g_accepting{false};
std::thread::id g_main_id;

using Task = std::move_only_function<void()>;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) {
  std::unique_ptr<Task>(static_cast<Task*>(data));
}

}  // namespace

void bind_current() {
  g_main_id = std::this_thread::get_id();
}
void set_accepting(bool accepting) {
  g_accepting.store(accepting);
}
bool is_main() {
  return std::this_thread::get_id() == g_main_id;
}

bool queue(std::move_only_function<void()> fn) {
  if (!g_accepting.load()) return false;
  // Ownership passes to the idle source; drop_task frees it after it ran or
  // when the source is destroyed unrun.
  auto task = std::make_unique<Task>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, task.release(), drop_task);
  return true;
}

bool post(std::move_only_function<void()> fn) {
  if (is_main() && g_accepting.load()) {
    fn();
    return true;
  }
  return queue(std::move(fn));
}

}  // namespace fw::main_thread
