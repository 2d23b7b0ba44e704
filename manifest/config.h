// The compiled-in configuration of the Kavro-quillet application and the
// package details derived from it.
#pragma once

#include <string>

#include "framework/context.h"
#include "framework/error.h"

namespace kavro::manifest {

fw::AppSettings app_settings();

// Fails when the settings' version text is not a semantic version.
fw::Result<fw::PackageDetails> package_details(const fw::AppSettings& settings);

}  // namespace kavro::manifest
