// The compiled-in application context of the Kavro desktop shell.
#pragma once

#include <string>

#include "framework/context.h"
#include "framework/error.h"

namespace kavro::manifest {

// The embedded front-end assets (the placeholder page at "/index.html").
fw::AssetTable compiled_assets();

// The application's context over the given assets. Fails only when the
// compiled-in version text is not a semantic version or a grant's label or
// origin pattern does not compile; the caller then stops with exit code 101.
fw::Result<fw::AppContext> app_context(fw::AssetTable assets);

}  // namespace kavro::manifest
