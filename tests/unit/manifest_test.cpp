// Tests of the compiled-in application context: configuration values, package
// details and version parsing, the embedded asset table, the default window
// icon and the committed bundle icons.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.h"
#include "framework/page_api.h"
#include "manifest/context.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kManifestDir = KAVRO_MANIFEST_DIR;

fw::AppContext context() {
  auto ctx = kavro::manifest::app_context(kavro::manifest::compiled_assets());
  EXPECT_TRUE(ctx.has_value()) << (ctx ? "" : ctx.error());
  return ctx ? std::move(*ctx) : fw::AppContext{};
}

std::optional<Bytes> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes brotli(const Bytes& input) {
  Bytes out(BrotliEncoderMaxCompressedSize(input.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                    BROTLI_MODE_GENERIC, input.size(), input.data(), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::uint32_t le16(const Bytes& b, std::size_t at) {
  return b[at] | std::uint32_t{b[at + 1]} << 8;
}
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}

const Bytes kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Width and height of a PNG from its IHDR chunk.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const Bytes& png) {
  if (png.size() < 24 || !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin()) ||
      std::string_view(reinterpret_cast<const char*>(&png[12]), 4) != "IHDR") {
    return std::nullopt;
  }
  return std::pair{be32(png, 16), be32(png, 20)};
}

TEST(CompiledAssets, HoldOnlyThePlaceholderPage) {
  const fw::AssetTable assets = kavro::manifest::compiled_assets();
  EXPECT_EQ(assets.keys(), std::vector<std::string_view>{"/index.html"});
  EXPECT_EQ(assets.get("/missing.html"), std::nullopt);
  EXPECT_EQ(assets.get("index.html"), std::nullopt);

  const auto page = assets.get("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string text(page->begin(), page->end());
  EXPECT_EQ(text.size(), 472u);
  EXPECT_TRUE(text.starts_with("<!DOCTYPE html>") || text.starts_with("<!doctype html>"));
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_NE(text.find("<body></body>"), std::string::npos);
  // The build embeds the current page, not a stale one.
  EXPECT_EQ(page, read_file(std::string(kManifestDir) + "/dist-stub/index.html"));
  // Each lookup decompresses anew and gives the same bytes.
  EXPECT_EQ(assets.get("/index.html"), page);
}

TEST(AssetTable, RoundTripsAnAssetManyTimesLargerThanItsCompressedForm) {
  Bytes big(1 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
  const Bytes packed = brotli(big);
  const fw::AssetEntry entries[] = {{"/a.bin", packed}, {"/b.bin", packed}};
  const fw::AssetTable table(entries);
  EXPECT_EQ(table.get("/b.bin"), big);
  EXPECT_EQ(table.keys(), (std::vector<std::string_view>{"/a.bin", "/b.bin"}));
}

TEST(AssetTable, CorruptEntryGivesNothing) {
  const std::string page = "<!DOCTYPE html><html><body>hello</body></html>\n";
  const Bytes good = brotli(Bytes(page.begin(), page.end()));
  Bytes truncated(good.begin(), good.end() - 2);
  Bytes trailing = good;
  trailing.push_back(0x00);
  const std::string junk = "this is not a brotli stream at all";
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"bytes after the stream", trailing},
      {"not brotli", Bytes(junk.begin(), junk.end())},
  };
  {
    const fw::AssetEntry entry{"/index.html", good};
    ASSERT_EQ(fw::AssetTable({&entry, 1}).get("/index.html"), Bytes(page.begin(), page.end()));
  }
  for (const auto& c : cases) {
    const fw::AssetEntry entry{"/index.html", c.bytes};
    EXPECT_EQ(fw::AssetTable({&entry, 1}).get("/index.html"), std::nullopt) << c.name;
  }
}

TEST(ParseSemver, AcceptsOnlySemanticVersions) {
  struct Case {
    std::string_view text;
    std::optional<
        std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::string_view, std::string_view>>
        want;
  };
  const Case cases[] = {
      {"1.0.0", {{1, 0, 0, "", ""}}},
      {"0.0.0", {{0, 0, 0, "", ""}}},
      {"10.20.30-rc.1+build.5", {{10, 20, 30, "rc.1", "build.5"}}},
      {"1.2.3-alpha-beta.0", {{1, 2, 3, "alpha-beta.0", ""}}},
      {"1.2.3+001.x-y", {{1, 2, 3, "", "001.x-y"}}},
      {"18446744073709551615.0.0", {{18446744073709551615u, 0, 0, "", ""}}},
      {"18446744073709551616.0.0", std::nullopt},  // overflow
      {"1.0", std::nullopt},
      {"1.0.0.0", std::nullopt},
      {"01.0.0", std::nullopt},
      {"1.00.0", std::nullopt},
      {"1..0", std::nullopt},
      {"1.0.0-", std::nullopt},
      {"1.0.0+", std::nullopt},
      {"1.0.0-rc..1", std::nullopt},
      {"1.0.0-01", std::nullopt},
      {"1.0.0-rc_1", std::nullopt},
      {"a.b.c", std::nullopt},
      {"-1.0.0", std::nullopt},
      {"+1.0.0", std::nullopt},
      {" 1.0.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = fw::parse_semver(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    const auto& [major, minor, patch, pre, build] = *c.want;
    EXPECT_EQ(got->major, major) << c.text;
    EXPECT_EQ(got->minor, minor) << c.text;
    EXPECT_EQ(got->patch, patch) << c.text;
    EXPECT_EQ(got->pre, pre) << c.text;
    EXPECT_EQ(got->build, build) << c.text;
  }
}

TEST(AppContext, SettingsAndPackage) {
  const fw::AppContext ctx = context();
  const fw::AppSettings& s = ctx.settings;
  EXPECT_EQ(s.product_name, "Kavro-quillet");
  EXPECT_EQ(s.version, "1.0.0");
  EXPECT_EQ(s.identifier, "io.kavro.desktop.quillet");
  EXPECT_EQ(s.frontend_dist, "../dist-stub");
  EXPECT_EQ(s.dev_url, std::nullopt);
  EXPECT_EQ(s.csp, std::nullopt);
  EXPECT_EQ(s.dev_csp, std::nullopt);
  EXPECT_TRUE(s.global_api);
  EXPECT_FALSE(s.isolation);
  EXPECT_TRUE(s.plugin_settings.empty());
  EXPECT_EQ(s.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.png", "icons/icon.ico"}));

  const fw::PackageDetails& p = ctx.package;
  EXPECT_EQ(p.name, "Kavro-quillet");
  EXPECT_EQ(p.version.major, 1u);
  EXPECT_EQ(p.version.minor, 0u);
  EXPECT_EQ(p.version.patch, 0u);
  EXPECT_EQ(p.version.pre, "");
  EXPECT_EQ(p.version.build, "");
  EXPECT_EQ(p.authors, "Kavro");
  EXPECT_EQ(p.description, "Kavro desktop standalone \xE2\x80\x94 quillet");
  EXPECT_EQ(p.build_name, "kavro_quillet");

  // The framework's page API is the one global script.
  ASSERT_EQ(ctx.global_api_scripts.size(), 1u);
  EXPECT_EQ(ctx.global_api_scripts[0], fw::kPageApiScript);
  EXPECT_TRUE(ctx.has_own_manifest);
  EXPECT_EQ(ctx.assets.keys(), std::vector<std::string_view>{"/index.html"});
}

TEST(AppContext, KeepsTheAssetsItIsGiven) {
  const std::string page = "x";
  const Bytes packed = brotli(Bytes(page.begin(), page.end()));
  const fw::AssetEntry entry{"/other.html", packed};
  const auto ctx = kavro::manifest::app_context(fw::AssetTable({&entry, 1}));
  ASSERT_TRUE(ctx.has_value());
  EXPECT_EQ(ctx->assets.keys(), std::vector<std::string_view>{"/other.html"});
}

TEST(AppContext, DefaultWindowIconIsTheRoundedProductSquare) {
  const fw::WindowIcon icon = context().default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) {
    return icon.rgba[(y * 32 + x) * 4 + 3];
  };
  for (const auto& [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
    EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  }
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(16, 0), 255);  // the square reaches the edge between its corners
}

TEST(BundleIcons, AreValidImagesOfTheirSizes) {
  const std::map<std::string, std::uint32_t> png_sizes = {
      {"icons/32x32.png", 32},
      {"icons/128x128.png", 128},
      {"icons/128x128@2x.png", 256},
      {"icons/icon.png", 512},
  };
  for (const std::string& path : context().settings.bundle_icons) {
    SCOPED_TRACE(path);
    const auto bytes = read_file(std::string(kManifestDir) + "/" + path);
    ASSERT_TRUE(bytes.has_value());
    if (path.ends_with(".png")) {
      ASSERT_TRUE(png_sizes.contains(path));
      const auto size = png_size(*bytes);
      ASSERT_TRUE(size.has_value());
      EXPECT_EQ(size->first, png_sizes.at(path));
      EXPECT_EQ(size->second, png_sizes.at(path));
      continue;
    }
    ASSERT_TRUE(path.ends_with(".ico"));
    ASSERT_GE(bytes->size(), 6u);
    EXPECT_EQ(le16(*bytes, 0), 0u);
    EXPECT_EQ(le16(*bytes, 2), 1u);
    const std::uint32_t count = le16(*bytes, 4);
    ASSERT_GE(count, 4u);
    ASSERT_GE(bytes->size(), 6 + 16 * count);
    std::set<std::uint32_t> sizes;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t dir = 6 + 16 * i;
      const std::uint32_t side = (*bytes)[dir] == 0 ? 256 : (*bytes)[dir];
      const std::uint32_t length = le32(*bytes, dir + 8), offset = le32(*bytes, dir + 12);
      ASSERT_LE(std::uint64_t{offset} + length, bytes->size());
      // Every image is stored as a PNG whose header agrees with the directory.
      const Bytes image(bytes->begin() + offset, bytes->begin() + offset + length);
      EXPECT_EQ(png_size(image), (std::pair{side, side}));
      sizes.insert(side);
    }
    for (const std::uint32_t side : {16u, 32u, 48u, 256u})
      EXPECT_TRUE(sizes.contains(side)) << side;
  }
}

}  // namespace
