// Taking a command's arguments from a page call.
#include "framework/args.h"

#include <fmt/format.h>

namespace fw {
namespace {

using json = nlohmann::json;

// The arguments are either JSON or raw bytes. The readers below that look up a key test for bytes
// first, because json_get returns nullptr for them and the key would merely seem to be missing.
bool is_bytes(const CommandCall& call) {
  return std::holds_alternative<std::vector<std::uint8_t>>(call.args);
}

// The JSON reader's description of a value of the wrong type.
std::string unexpected_text(const json& value, std::string_view expected) {
  std::string found;
  switch (value.type()) {
    case json::value_t::null:
      found = "null";
      break;
    case json::value_t::boolean:
      found = fmt::format("boolean `{}`", value.get<bool>());
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      found = fmt::format("integer `{}`", value.dump());
      break;
    case json::value_t::number_float:
      found = fmt::format("floating point `{}`", value.dump());
      break;
    case json::value_t::string: {
      std::string text = value.get<std::string>();
      // The cut counts bytes, so it can fall inside a multi-byte UTF-8 character. The replace
      // handler below then writes a replacement character, where the default handler would throw.
      if (text.size() > 64) text = text.substr(0, 64) + "…";
      found =
          fmt::format("string {}", json(text).dump(-1, ' ', false, json::error_handler_t::replace));
      break;
    }
    case json::value_t::array:
      found = "sequence";
      break;
    case json::value_t::object:
      found = "map";
      break;
    // Reached for the library's remaining kinds, binary and discarded values.
    default:
      found = "bytes";
      break;
  }
  // For the number 5 where a string is wanted, this gives "invalid type: integer `5`, expected a
  // string".
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string bytes_text(const CommandCall& call, std::string_view key) {
  return invalid_args_text(
      key, call.name,
      fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                  call.name, key));
}

// An optional member `key` of the kind that `is` tests for, read as T;
// `expected` names the kind in the refusal.
template <class T>
Result<std::optional<T>> optional_arg(const CommandCall& call, std::string_view key,
                                      bool (json::*is)() const noexcept,
                                      std::string_view expected) {
  if (is_bytes(call)) return std::unexpected(bytes_text(call, key));
  const json* value = json_get(call, key);
  // A missing key, an explicit null and arguments that are not a JSON object all succeed with an
  // empty optional; only a present value of the wrong kind is an error.
  if (!value || value->is_null()) return std::nullopt;
  if (!(value->*is)()) {
    return std::unexpected(invalid_args_text(key, call.name, unexpected_text(*value, expected)));
  }
  // The test passed as `is` must accept only kinds that convert to T, since get throws on others.
  return value->get<T>();
}

}  // namespace

std::string missing_key_text(const CommandCall& call, std::string_view key) {
  return invalid_args_text(key, call.name,
                           fmt::format("command {} missing required key {}", call.name, key));
}

// Key "path", command "open" and reason "r" give "invalid args `path` for command `open`: r".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The pointer leads into call.args and lasts no longer than that. A member holding null yields a
// pointer to a null value, not nullptr, so callers can tell it from a missing key.
const json* json_get(const CommandCall& call, std::string_view key) {
  const json* args = std::get_if<json>(&call.args);
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

// The view refers to the string inside the call, so the call must outlive it and stay unchanged.
// Null is refused here as a wrong type, unlike in the optional readers.
Result<std::string_view> command_string_view_arg(const CommandCall& call, std::string_view key) {
  if (is_bytes(call)) return std::unexpected(bytes_text(call, key));
  const json* value = json_get(call, key);
  if (!value) return std::unexpected(missing_key_text(call, key));
  if (!value->is_string())
    return std::unexpected(invalid_args_text(key, call.name, unexpected_text(*value, "a string")));
  // get_ref refers to the stored string; get would return a temporary and leave the view dangling.
  return std::string_view(value->get_ref<const std::string&>());
}

// Copies the text, so the result may outlive the call.
Result<std::string> command_string_arg(const CommandCall& call, std::string_view key) {
  auto text = command_string_view_arg(call, key);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::string(*text);
}

Result<std::optional<std::string>> command_opt_string_arg(const CommandCall& call,
                                                          std::string_view key) {
  return optional_arg<std::string>(call, key, &json::is_string, "a string");
}

Result<std::optional<double>> command_opt_number_arg(const CommandCall& call,
                                                     std::string_view key) {
  // is_number accepts integers too, so 3 is read as 3.0.
  return optional_arg<double>(call, key, &json::is_number, "f64");
}

// The caller looks the value up itself, and `key` only names it in the refusal. There is no bytes
// test here: a null pointer simply counts as an absent value.
Result<std::optional<std::uint64_t>> command_opt_u64_arg(const CommandCall& call,
                                                         std::string_view key, const json* value) {
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // The library can hold a non-negative number as a signed integer, for example one built from a
  // C++ int, so the sign is checked before converting. Thus -1 is refused rather than wrapping to
  // a huge value, and 3.0 is refused as a floating-point value.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return std::uint64_t(value->get<std::int64_t>());
  }
  return std::unexpected(invalid_args_text(key, call.name, unexpected_text(*value, "u64")));
}

// The refusal is plain text without the "invalid args" form, as no key is involved.
Result<Window> command_window_arg(const CommandCall& call) {
  if (!call.window) return std::unexpected(std::string("the caller is not a web-view window"));
  return *call.window;
}

// On success the pointer is never null, so callers need only check the result.
Result<App*> command_app_arg(const CommandCall& call) {
  if (!call.app) return std::unexpected(std::string("the call carries no application"));
  return call.app;
}

}  // namespace fw
