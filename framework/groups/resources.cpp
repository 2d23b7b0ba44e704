// The resources group: releasing page resources by id, and the resources
// that go with their page's document (GTK thread).
#include "framework/groups/resources.h"

#include <webkit2/webkit2.h>

namespace fw::groups {
namespace {

struct Watch {
  std::weak_ptr<ResourceTable> table;
  const WindowImpl* window;
};

Watch& watch_of(gpointer data) {
  return *static_cast<Watch*>(data);
}

// A committed load replaces the document that made the resources.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (auto table = watch_of(data).table.lock()) table->release_owned_by(watch_of(data).window);
}

// The web view went away (its window closed): so did its document.
void on_watch_dropped(gpointer data, GClosure*) {
  std::unique_ptr<Watch> watch(static_cast<Watch*>(data));
  if (auto table = watch->table.lock()) table->release_owned_by(watch->window);
}

}  // namespace

std::uint64_t ResourceTable::add(std::shared_ptr<Resource> resource,
                                 const std::shared_ptr<WindowImpl>& owner) {
  if (!owner || !owner->alive || !owner->webview || weak_from_this().expired()) {
    return put(std::move(resource), nullptr);
  }
  watch(owner);
  return put(std::move(resource), owner.get());
}

void ResourceTable::release_owned_by(const WindowImpl* owner) {
  std::erase_if(table_, [owner](const auto& entry) { return entry.second.owner == owner; });
}

void ResourceTable::watch(const std::shared_ptr<WindowImpl>& window) {
  std::erase_if(watched_, [](const auto& w) { return w.expired(); });
  for (const auto& w : watched_) {
    if (w.lock() == window) return;
  }
  watched_.push_back(window);
  g_signal_connect_data(window->webview, "load-changed", G_CALLBACK(on_load_changed),
                        std::make_unique<Watch>(Watch{weak_from_this(), window.get()}).release(),
                        on_watch_dropped, GConnectFlags(0));
}

void register_resources_group(AppState& app) {
  auto table = group_state<ResourceTable>(app);
  Operations ops;
  ops["close"] = [table](CommandCall&& call) {
    auto rid = u64_arg(call, "rid");
    if (!rid) return call.reply.error(rid.error());
    if (!table->close(*rid)) return call.reply.error(resource_not_found(*rid));
    call.reply.ok(nullptr);
  };
  app.groups["resources"] = std::move(ops);
}

}  // namespace fw::groups
