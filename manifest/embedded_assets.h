// The table of Brotli-compressed front-end assets that embed_assets
// generates at build time from dist-stub/.
#pragma once

#include <span>

#include "framework/context.h"

namespace kavro::manifest {

std::span<const fw::AssetEntry> embedded_asset_entries();

}  // namespace kavro::manifest
