// Helpers shared by the standard operation groups: their operation tables,
// application-wide group state, argument readers beyond framework/args.h and
// the window an operation acts on. Everything here runs on the GTK thread,
// where the command bridge dispatches every group operation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/app_state.h"
#include "framework/args.h"
#include "framework/error.h"

namespace fw::groups {

using Operations = std::map<std::string, AppState::Operation, std::less<>>;

// The state object of type T kept in the application's state table, made on
// first use (GTK thread, or while the application is being built).
template <class T>
std::shared_ptr<T> group_state(AppState& app) {
  auto& slot = app.states[typeid(T)];
  if (!slot) slot = std::make_shared<T>();
  return std::static_pointer_cast<T>(slot);
}

// Calls `release(*state, document)` when a document of a window made from
// now on is gone, while the group's `state` lives: what a document made
// goes with it.
template <class T, class F>
void release_with_document(AppState& app, const std::shared_ptr<T>& state, F release) {
  app.window_created.push_back(
      [weak = std::weak_ptr<T>(state), release](const std::shared_ptr<WindowRecord>& window) {
        DocumentHooks hooks;
        hooks.gone = [weak, release](WindowRecord&, DocumentId document) {
          if (auto s = weak.lock()) release(*s, document);
        };
        window->documents.add_hooks(std::move(hooks));
      });
}

// Answers the call with the value or the error text.
inline void reply_result(CommandCall& call, Result<nlohmann::json> result) {
  if (result) {
    call.reply.ok(*result);
  } else {
    call.reply.error(result.error());
  }
}

// A required unsigned integer argument.
inline Result<std::uint64_t> u64_arg(const CommandCall& call, std::string_view key) {
  const nlohmann::json* value = json_get(call, key);
  if (!value) {
    return std::unexpected(missing_key_text(call, key));
  }
  auto got = command_opt_u64_arg(call, key, value);
  if (!got) return std::unexpected(got.error());
  if (!*got) {
    return std::unexpected(invalid_args_text(key, call.name, "invalid type: null, expected u64"));
  }
  return **got;
}

// A required boolean argument.
inline Result<bool> bool_arg(const CommandCall& call, std::string_view key) {
  const nlohmann::json* value = json_get(call, key);
  if (!value || !value->is_boolean()) {
    return std::unexpected(invalid_args_text(key, call.name, "expected a boolean"));
  }
  return value->get<bool>();
}

// The live window named by the text argument `key`, or the calling window
// when the argument is absent or null.
inline Result<std::shared_ptr<WindowRecord>> target_window(AppState& app, const CommandCall& call,
                                                           std::string_view key = "label") {
  auto label = command_opt_string_arg(call, key);
  if (!label) return std::unexpected(label.error());
  if (!*label) {
    if (!call.window || !call.window->record()->alive) {
      return std::unexpected(std::string("the calling window is closed"));
    }
    return call.window->record();
  }
  auto it = app.windows.find(**label);
  if (it == app.windows.end() || !it->second->alive) {
    return fail("window `{}` not found", **label);
  }
  return it->second;
}

// An operation on the window that `find(app, call)` names for the call:
// `fn(window, call)` answers it, or the call is refused with find's error.
template <class Find, class F>
AppState::Operation on_found_window(AppState& app, Find find, F fn) {
  return [s = &app, find, fn](CommandCall&& call) {
    auto w = find(*s, call);
    if (!w) return call.reply.error(w.error());
    reply_result(call, fn(**w, call));
  };
}

}  // namespace fw::groups
