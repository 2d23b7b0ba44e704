// Page events: the registry of the listeners that pages subscribe through
// the event group, delivery to a page's callback in its web view, and the
// emission of an event from native code to every listening page.
#include "framework/events.h"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "framework/groups/event.h"
#include "framework/main_thread.h"

namespace fw {
namespace groups {

using json = nlohmann::json;

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string invalid_event_name_text(std::string_view name) {
  std::string shown = json(std::string(name)).dump(-1, ' ', false, json::error_handler_t::replace);
  return "invalid event name " + shown +
         ": event names hold only ASCII letters, digits, `-`, `/`, `:` and `_`";
}

void run_page_callback(WindowImpl& window, std::uint64_t id,
                       const nlohmann::ordered_json& payload) {
  if (!window.alive || !window.webview) return;
  // ASCII-only JSON is also a valid JavaScript expression.
  std::string script = "window.__FW__ && window.__FW__.runCallback(" + std::to_string(id) + ", " +
                       payload.dump(-1, ' ', true, json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(window.webview, script.c_str(), gssize(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

struct Watch {
  std::weak_ptr<EventRegistry> registry;
  std::weak_ptr<WindowImpl> window;
};

// A committed load replaces the document, and with it the page's callbacks.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* watch = static_cast<Watch*>(data);
  auto registry = watch->registry.lock();
  auto window = watch->window.lock();
  if (registry && window) registry->forget(*window);
}

}  // namespace

void EventRegistry::watch(const std::shared_ptr<WindowImpl>& window) {
  std::erase_if(watched_, [](const auto& w) { return w.expired(); });
  for (const auto& w : watched_) {
    if (w.lock() == window) return;
  }
  watched_.push_back(window);
  g_signal_connect_data(
      window->webview, "load-changed", G_CALLBACK(on_load_changed),
      std::make_unique<Watch>(Watch{weak_from_this(), window}).release(),
      [](gpointer data, GClosure*) { std::unique_ptr<Watch>(static_cast<Watch*>(data)); },
      GConnectFlags(0));
}

std::uint64_t EventRegistry::listen(const std::shared_ptr<WindowImpl>& window, std::string event,
                                    std::uint64_t handler) {
  watch(window);
  std::uint64_t id = next_id_++;
  listeners_.push_back(Listener{id, std::move(event), handler, window});
  return id;
}

bool EventRegistry::unlisten(const WindowImpl& window, std::string_view event, std::uint64_t id) {
  auto before = listeners_.size();
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.id == id && l.event == event && l.window.lock().get() == &window;
  });
  return listeners_.size() != before;
}

void EventRegistry::forget(const WindowImpl& window) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.window.lock().get() == &window; });
}

void EventRegistry::emit(std::string_view event, const nlohmann::ordered_json& payload,
                         std::optional<std::string_view> label) {
  std::erase_if(listeners_, [](const Listener& l) {
    auto w = l.window.lock();
    return !w || !w->alive;
  });
  // Each handler runs later, in its page: nothing here changes the list.
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    auto window = l.window.lock();
    if (!window || (label && window->label != *label)) continue;
    run_page_callback(
        *window, l.handler,
        nlohmann::ordered_json{{"event", std::string(event)}, {"id", l.id}, {"payload", payload}});
  }
}

}  // namespace groups

std::expected<void, std::string> emit_page_event(App& app, std::string_view event,
                                                 const nlohmann::ordered_json& payload) {
  if (!groups::valid_event_name(event)) {
    return std::unexpected(groups::invalid_event_name_text(event));
  }
  // Any thread -> GTK thread: the registry and the web views live there.
  bool posted = main_thread::post([&app, name = std::string(event), payload] {
    if (auto registry = app.state<groups::EventRegistry>()) registry->emit(name, payload);
  });
  if (!posted) return std::unexpected(std::string(main_thread::kLoopGone));
  return {};
}

}  // namespace fw
