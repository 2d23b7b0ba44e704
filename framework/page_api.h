// The framework's page API script, for an application context's
// global_api_scripts.
#pragma once

#include <string_view>

namespace fw {

extern const std::string_view kPageApiScript;

}  // namespace fw
