// Assembles the application context from the configuration, the embedded
// assets, the window icon and the permission tables.
#include "manifest/context.h"

#include <utility>

#include "framework/acl.h"
#include "framework/page_api.h"
#include "manifest/config.h"
#include "manifest/embedded_assets.h"
#include "manifest/permissions.h"
#include "manifest/window_icon.h"

namespace kavro::manifest {

fw::AssetTable compiled_assets() {
  return fw::AssetTable(embedded_asset_entries());
}

fw::Result<fw::AppContext> app_context(fw::AssetTable assets) {
  fw::AppSettings settings = app_settings();
  // Reads the settings by reference, so this has to run before they are moved into the context
  // below.
  auto package = package_details(settings);
  if (!package) return std::unexpected(std::move(package.error()));

  auto manifests = permission_manifests();
  // The qualifier is needed: the new variable already hides the function of the same name within
  // its own initialiser, so an unqualified call would refer to the variable itself.
  auto command_access = manifest::command_access();
  if (!command_access) {
    return std::unexpected(
        std::string("a permission grant's label or origin pattern does not compile"));
  }
  // Looked up here because the return statement moves the manifests into the context before it
  // sets this flag; a lookup there would search a moved-from container.
  const bool has_own_manifest = manifests.contains(fw::app_manifest_id);

  return fw::AppContext{
      .settings = std::move(settings),
      .package = std::move(*package),
      .assets = assets,
      .default_window_icon = {kWindowIconSize, kWindowIconSize, kWindowIconRgba},
      .global_api_scripts = {std::string(fw::kPageApiScript)},
      .manifests = std::move(manifests),
      .command_access = std::move(*command_access),
      .has_own_manifest = has_own_manifest,
  };
}

}  // namespace kavro::manifest
