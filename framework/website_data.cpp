// Clearing website data through WebKit's website data manager (see
// website_data.h). The clear is asynchronous: WebKit's network process does
// the work and reports back on the GTK thread's event loop.
#include "framework/website_data.h"

#include <webkit2/webkit2.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/gobj.h"
#include "framework/main_thread.h"

namespace fw {
namespace {

// The data of one clear in flight: the manager kept alive until WebKit
// reports, and what runs then.
struct Clearing {
  Gobj<WebKitWebsiteDataManager> manager;
  ClearDone done;
};

// GTK thread: WebKit's report of the end of the clear.
void on_cleared(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Clearing> clearing(static_cast<Clearing*>(data));
  Gerror error;
  const bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                           result, error.out());
  if (ok) {
    clearing->done({});
  } else {
    clearing->done(std::unexpected(error.message()));
  }
}

}  // namespace

void clear_browsing_data(const Window& window, ClearDone done) {
  // Shared with the hook so that `done` is still here to run when the hook
  // could not be delivered; with_platform_webview has run or dropped the
  // hook by the time it returns, so nothing else touches it then.
  auto pending = std::make_shared<std::optional<ClearDone>>(std::move(done));
  auto delivered = window.with_platform_webview([pending](WebKitWebView* view) {
    ClearDone then = std::move(**pending);
    pending->reset();
    WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view);
    if (manager == nullptr) {
      then(std::unexpected(std::string("the web view has no website data manager")));
      return;
    }
    auto clearing = std::make_unique<Clearing>(
        Clearing{Gobj<WebKitWebsiteDataManager>::ref(manager), std::move(then)});
    // A time span of 0 clears the data of all time.
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared,
                                      clearing.release());
  });
  if (*pending) {
    ClearDone then = std::move(**pending);
    pending->reset();
    then(std::unexpected(delivered ? std::string("the clear was not started") : delivered.error()));
  }
}

Result<void> clear_browsing_data(const Window& window) {
  if (main_thread::is_main()) {
    return std::unexpected(std::string("cannot wait for a clear on the GTK thread"));
  }
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result<void>> result;
  };
  auto wait = std::make_shared<Wait>();
  clear_browsing_data(window, [wait](Result<void> result) {
    std::lock_guard lock(wait->m);
    wait->result = std::move(result);
    wait->cv.notify_all();
  });
  std::unique_lock lock(wait->m);
  wait->cv.wait(lock, [&] { return wait->result.has_value(); });
  return std::move(*wait->result);
}

}  // namespace fw
