// The panel address: this edition's panel on the maker's web service.
#pragma once

#include <string>

#include "build_config.h"

namespace kavro {

inline std::string panel_address() {
  return "https://" + std::string(build::service_host) + "/app/quillet?standalone=1&sv=1.0.0.2";
}

}  // namespace kavro
