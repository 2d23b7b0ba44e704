// The window application: the context built on a thread of its own, the
// application assembled from the handler and the set-up step, and the loop.
#include "src/shell.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <expected>
#include <optional>
#include <string>

#include "framework/app.h"
#include "manifest/context.h"
#include "shared-signin/src/client.h"
#include "src/commands/dispatch.h"
#include "src/fatal.h"
#include "src/setup.h"
#include "src/signin/enabled.h"

namespace kavro {

using shared_signin::load_http_library;

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<fw::Result<fw::AppContext>> result;
};

// Thread "kavro-context": builds the application context. Its tables are
// built by deep straight-line code, hence the large stack.
void* build_context(void* data) {
  pthread_setname_np(pthread_self(), "kavro-context");
  auto* job = static_cast<ContextJob*>(data);
  job->result.emplace(manifest::app_context(manifest::compiled_assets()));
  return nullptr;
}

fw::AppContext make_context() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (err != 0)
    fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(err)));
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    fatal(fmt::format("the generated application context failed during its creation: {}",
                      job.result ? job.result->error().text() : "no result"));
  }
  return std::move(**job.result);
}

// Thread "kavro-http-load": loads and sets up the sign-in's HTTP library
// while this thread builds the context and the window, so that the start-up
// hand-off does not wait for it while it holds the device lock. It sends
// nothing. Not joined: a hand-off that comes first waits for the set-up.
void* load_http(void*) {
  pthread_setname_np(pthread_self(), "kavro-http-load");
  load_http_library();
  return nullptr;
}

void start_loading_http() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  // Without the thread the first request loads the library itself.
  (void)pthread_create(&thread, &attr, load_http, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace
}  // namespace kavro

extern "C" __attribute__((visibility("default"))) int kavro_shell_run(const char* title,
                                                                      const char* start) {
  using namespace kavro;
  if (shared_signin_enabled()) start_loading_http();
  fw::AppContext context = make_context();
  SetupCapture capture{title, start};
  auto app = fw::AppBuilder()
                 .invoke_handler(invoke_handler)
                 .setup([capture = std::move(capture)](fw::App& instance) mutable {
                   return setup_app(std::move(capture), instance);
                 })
                 .build(std::move(context));
  if (!app) fatal(fmt::format("error while running kavro desktop shell: {}", app.error()));
  return (*app)->run();
}
