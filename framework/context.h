// The compiled-in description of an application that the framework needs
// before it can run: configuration, package details, embedded assets, the
// default window icon, the page API scripts and the permission tables.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.h"

namespace fw {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; nothing when the text is not one.
std::optional<SemVer> parse_semver(std::string_view text);

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;           // build-time directory of the assets
  std::optional<std::string> dev_url;  // none: assets are always embedded
  std::optional<std::string> csp;      // content security policy
  std::optional<std::string> dev_csp;
  bool global_api = true;                 // inject global_api_scripts into every page
  bool isolation = false;                 // isolating frame between page and bridge
  std::vector<std::string> bundle_icons;  // paths of the bundle's icon files
  std::map<std::string, std::string> plugin_settings;
};

struct PackageDetails {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string build_name;
};

// One compressed asset: its key ("/index.html") and its Brotli bytes.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

// Read-only table of Brotli-compressed assets; bytes are decompressed anew at
// each lookup so the program keeps only the compressed form in memory.
class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  std::vector<std::string_view> keys() const;
  // Script and style hashes of a content security policy for a page: those
  // for all pages followed by the page's own. None are kept here.
  std::vector<std::string> csp_hashes(std::string_view /*page_key*/) const { return {}; }

 private:
  std::span<const AssetEntry> entries_;
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // rows top down, 4 bytes a pixel (R, G, B, A)
};

struct AppContext {
  AppSettings settings;
  PackageDetails package;
  AssetTable assets;
  WindowIcon default_window_icon;
  std::vector<std::string> global_api_scripts;
  std::map<std::string, PermissionManifest, std::less<>> manifests;
  CommandAccess command_access;
  bool has_own_manifest = false;
};

}  // namespace fw
