// Reading the process environment as text.
#include "src/env.h"

#include <glib.h>

#include <cstdlib>

namespace kavro {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string(value);
}

}  // namespace kavro
