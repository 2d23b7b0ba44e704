// The compiled-in configuration of the Kavro-quillet application and the
// package details derived from it.
#pragma once

#include <expected>
#include <string>

#include "framework/context.h"

namespace kavro::manifest {

fw::AppSettings app_settings();

// Fails when the settings' version text is not a semantic version.
std::expected<fw::PackageDetails, std::string> package_details(const fw::AppSettings& settings);

}  // namespace kavro::manifest
