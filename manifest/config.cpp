// The configuration values of the Kavro-quillet application.
#include "manifest/config.h"

namespace kavro::manifest {

fw::AppSettings app_settings() {
  fw::AppSettings settings;
  settings.product_name = "Kavro-quillet";
  settings.version = "1.0.0";
  settings.identifier = "io.kavro.desktop.quillet";
  settings.frontend_dist = "../dist-stub";
  // No development server: the window always loads the embedded assets. No
  // content security policy is set for either case.
  settings.dev_url = std::nullopt;
  settings.csp = std::nullopt;
  settings.dev_csp = std::nullopt;
  settings.global_api = true;
  settings.isolation = false;
  settings.bundle_icons = {
      "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
      "icons/icon.png",  "icons/icon.ico",
  };
  return settings;
}

fw::Result<fw::PackageDetails> package_details(const fw::AppSettings& settings) {
  auto version = fw::parse_semver(settings.version);
  if (!version) {
    return fw::fail("the version \"{}\" is not a semantic version", settings.version);
  }
  return fw::PackageDetails{
      .name = settings.product_name,
      .version = std::move(*version),
      .authors = "Kavro",
      .description = "Kavro desktop standalone \u2014 quillet",
      .build_name = "kavro_quillet",
  };
}

}  // namespace kavro::manifest
