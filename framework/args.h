// Taking a command's arguments from a page call, with the command bridge's
// own error texts.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/bridge.h"
#include "framework/error.h"

namespace fw {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
// The invalid_args_text of a call that lacks the required member `key`.
std::string missing_key_text(const CommandCall& call, std::string_view key);

// The member `key` of the argument object, or nothing (also for a byte body
// or arguments that are not an object).
const nlohmann::json* json_get(const CommandCall& call, std::string_view key);

Result<std::string> command_string_arg(const CommandCall& call, std::string_view key);
// The same text, borrowed from the call's arguments (valid while the call
// is not changed): for long texts that the command only reads.
Result<std::string_view> command_string_view_arg(const CommandCall& call, std::string_view key);
Result<std::optional<std::string>> command_opt_string_arg(const CommandCall& call,
                                                          std::string_view key);
Result<std::optional<double>> command_opt_number_arg(const CommandCall& call, std::string_view key);
// An optional unsigned integer from a value found with json_get.
Result<std::optional<std::uint64_t>> command_opt_u64_arg(const CommandCall& call,
                                                         std::string_view key,
                                                         const nlohmann::json* value);
// The calling web view's window.
Result<Window> command_window_arg(const CommandCall& call);
// The application.
Result<App*> command_app_arg(const CommandCall& call);

// An application-wide state object registered with App::manage.
template <class T>
Result<std::shared_ptr<T>> command_state_arg(const CommandCall& call, std::string_view key) {
  std::shared_ptr<T> state = call.app ? call.app->state<T>() : nullptr;
  if (!state) {
    return std::unexpected(invalid_args_text(key, call.name, "state not managed for this command"));
  }
  return state;
}

// Replies.
inline nlohmann::json null_reply() {
  return nullptr;
}
inline nlohmann::json bool_reply(bool value) {
  return value;
}

}  // namespace fw
