// Script text that native code runs in a page or injects into one.
#include "framework/script_text.h"

#include <nlohmann/json.hpp>

namespace fw {

std::string script_string(std::string_view text) {
  using json = nlohmann::json;
  return json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace fw
