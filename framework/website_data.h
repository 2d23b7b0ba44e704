// Clearing a web view's website data: cookies, storage and caches of every
// kind and of all time, for the web context the web view belongs to.
#pragma once

#include <functional>
#include <string>

#include "framework/error.h"
#include "framework/window.h"

namespace fw {

// What runs once a clear has ended: nothing on success, else the reason.
using ClearDone = std::move_only_function<void(Result<void>)>;

// Starts clearing all website data of the window's web context on the GTK
// thread (the context is shared, so every window of it loses its data) and
// runs `done` on the GTK thread once WebKit has finished. `done` always runs
// exactly once: when the window is gone or the event loop no longer takes
// work it runs at once on the calling thread with the error. Callable from
// any thread; it never waits for the clear itself.
void clear_browsing_data(const Window& window, ClearDone done);

// The same, waiting until the clear has finished. Only for threads other
// than the GTK thread: the clear finishes on the event loop, which a waiting
// GTK thread would hold; there it fails at once without clearing.
Result<void> clear_browsing_data(const Window& window);

}  // namespace fw
