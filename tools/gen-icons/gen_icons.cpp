// Draws the Kavro-quillet product icon (a rounded square in a teal-to-blue
// gradient with a white quill and writing line) and writes the bundle icons
// manifest/icons/{32x32,128x128,128x128@2x,icon}.png and icon.ico, and the
// default window icon's pixels as manifest/window_icon_data.cpp. Run by hand
// with tools/gen-icons/gen-icons.sh; its output is committed and the build
// only embeds it.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  double r, g, b;
};

struct Vec {
  double x, y;
};

Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y};
}
double dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y;
}

constexpr Rgb kTeal{12, 128, 124};
constexpr Rgb kBlue{33, 70, 184};
constexpr Rgb kWhite{255, 255, 255};
constexpr double kCornerRadius = 0.22;

Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Inside the rounded square that fills the canvas.
bool in_tile(double x, double y) {
  const double cx = std::clamp(x, kCornerRadius, 1 - kCornerRadius);
  const double cy = std::clamp(y, kCornerRadius, 1 - kCornerRadius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kCornerRadius * kCornerRadius;
}

Rgb background(double x, double y) {
  // Diagonal gradient with a soft light from the top left.
  const Rgb base = mix(kTeal, kBlue, std::clamp((x * 0.45 + y * 0.55), 0.0, 1.0));
  const double d2 = (x - 0.2) * (x - 0.2) + (y - 0.15) * (y - 0.15);
  return mix(base, kWhite, 0.10 * std::exp(-d2 / 0.08));
}

// The glyph: a quill feather running from its nib at the lower left up to the
// top right, over a short writing line. Small sizes drop the finest detail.
bool in_glyph(double x, double y, bool fine) {
  constexpr Vec nib{0.25, 0.76};
  constexpr Vec tip{0.78, 0.19};
  const Vec axis = tip - nib;
  const double length = std::sqrt(dot(axis, axis));
  const Vec u{axis.x / length, axis.y / length};
  const Vec n{-u.y, u.x};  // points to the upper left of the axis
  const Vec p = Vec{x, y} - nib;
  const double along = dot(p, u);
  const double t = along / length;
  // The feather bows gently towards the upper left.
  const double perp = dot(p, n) - 0.035 * std::sin(std::numbers::pi * std::clamp(t, 0.0, 1.0));

  // Writing line under the nib, with round ends.
  {
    const double y0 = 0.815, x0 = 0.36, x1 = 0.74, r = fine ? 0.021 : 0.03;
    const double cx = std::clamp(x, x0, x1);
    if ((x - cx) * (x - cx) + (y - y0) * (y - y0) <= r * r) return true;
  }
  if (t < 0 || t > 1) return false;

  // Vane: wider on the upper-left side, rounded at its foot, pointed at the tip.
  constexpr double foot = 0.24;
  if (t >= foot) {
    const double s = (t - foot) / (1 - foot);
    const double profile = std::pow(s, 0.5) * std::pow(1 - s, 0.8) / 0.42;
    const double half = (perp >= 0 ? 0.17 : 0.085) * profile;
    if (std::abs(perp) <= half) {
      // Shaft drawn as a thin groove through the vane.
      if (fine && t < 0.9 && std::abs(perp) < 0.008 * (1.2 - t)) return false;
      // Two notches that follow the slant of the barbs towards the tip.
      const double notch_w = fine ? 0.011 : 0.02;
      const double notch_at = perp >= 0 ? foot + 0.33 * (1 - foot) : foot + 0.55 * (1 - foot);
      const double along_notch = notch_at * length + 0.9 * std::abs(perp);
      if (std::abs(along - along_notch) < notch_w && std::abs(perp) > 0.35 * half) return false;
      return true;
    }
  }
  // Stem from the nib into the vane, pointed at the nib.
  const double stem = (fine ? 0.02 : 0.026) * std::min(1.0, t / 0.12);
  return t <= foot + 0.1 && std::abs(perp) <= stem;
}

// Straight (not premultiplied) RGBA, rows top down, supersampled.
Bytes draw(int size) {
  const int grid = size <= 64 ? 8 : 4;
  const bool fine = size >= 64;
  Bytes rgba(static_cast<std::size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0;
      int covered = 0;
      for (int sy = 0; sy < grid; ++sy) {
        for (int sx = 0; sx < grid; ++sx) {
          const double x = (px + (sx + 0.5) / grid) / size;
          const double y = (py + (sy + 0.5) / grid) / size;
          if (!in_tile(x, y)) continue;
          const Rgb c = in_glyph(x, y, fine) ? kWhite : background(x, y);
          r += c.r, g += c.g, b += c.b;
          ++covered;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      if (covered == 0) continue;  // transparent black
      out[0] = static_cast<std::uint8_t>(std::lround(r / covered));
      out[1] = static_cast<std::uint8_t>(std::lround(g / covered));
      out[2] = static_cast<std::uint8_t>(std::lround(b / covered));
      out[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (grid * grid)));
    }
  }
  return rgba;
}

void put_u32be(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_u16le(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32le(Bytes& out, std::uint32_t v) {
  put_u16le(out, v & 0xffff);
  put_u16le(out, v >> 16);
}

void put_chunk(Bytes& out, const char (&type)[5], const Bytes& data) {
  put_u32be(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put_u32be(out, static_cast<std::uint32_t>(crc));
}

// A truecolour-with-alpha PNG; each row uses the Paeth filter.
std::expected<Bytes, std::string> encode_png(int size, const Bytes& rgba) {
  const std::size_t stride = static_cast<std::size_t>(size) * 4;
  Bytes raw;
  raw.reserve((stride + 1) * size);
  for (int y = 0; y < size; ++y) {
    raw.push_back(4);  // Paeth
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= 4 ? rgba[y * stride + i - 4] : 0;
      const int b = y > 0 ? rgba[(y - 1) * stride + i] : 0;
      const int c = y > 0 && i >= 4 ? rgba[(y - 1) * stride + i - 4] : 0;
      const int p = a + b - c;
      const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      const int pred = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
      raw.push_back(static_cast<std::uint8_t>(rgba[y * stride + i] - pred));
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) !=
      Z_OK) {
    return std::unexpected(std::string("zlib compression failed"));
  }
  packed.resize(packed_size);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put_u32be(header, static_cast<std::uint32_t>(size));
  put_u32be(header, static_cast<std::uint32_t>(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

// An ICO whose images are stored as PNG.
Bytes encode_ico(const std::vector<std::pair<int, Bytes>>& images) {
  Bytes ico;
  put_u16le(ico, 0);  // reserved
  put_u16le(ico, 1);  // icon
  put_u16le(ico, static_cast<std::uint32_t>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto& [size, png] : images) {
    ico.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));  // 0 means 256
    ico.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    ico.push_back(0);    // no palette
    ico.push_back(0);    // reserved
    put_u16le(ico, 1);   // planes
    put_u16le(ico, 32);  // bits per pixel
    put_u32le(ico, static_cast<std::uint32_t>(png.size()));
    put_u32le(ico, offset);
    offset += static_cast<std::uint32_t>(png.size());
  }
  for (const auto& image : images) ico.insert(ico.end(), image.second.begin(), image.second.end());
  return ico;
}

std::string window_icon_source(const Bytes& rgba) {
  std::string out =
      "// Generated by tools/gen-icons: the default window icon, 32x32 RGBA, rows top down.\n"
      "#include \"manifest/window_icon.h\"\n\n"
      "namespace kavro::manifest {\n\n"
      "// clang-format off\n"
      "constinit const std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> "
      "kWindowIconRgba = {";
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    // Four pixels a line.
    out += i % 16 == 0 ? "\n    " : " ";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x,", rgba[i]);
    out += hex;
  }
  out += "\n};\n// clang-format on\n\n}  // namespace kavro::manifest\n";
  return out;
}

std::expected<void, std::string> write_file(const std::string& path, const auto& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected("cannot create " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return std::unexpected("cannot write " + path);
  return {};
}

std::expected<void, std::string> run(const std::string& manifest_dir) {
  const std::string icons = manifest_dir + "/icons/";
  const std::array<std::pair<int, const char*>, 4> pngs = {{
      {32, "32x32.png"},
      {128, "128x128.png"},
      {256, "128x128@2x.png"},
      {512, "icon.png"},
  }};
  for (const auto& [size, name] : pngs) {
    const auto png = encode_png(size, draw(size));
    if (!png) return std::unexpected(png.error());
    if (auto written = write_file(icons + name, *png); !written) return written;
  }

  std::vector<std::pair<int, Bytes>> ico_images;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    auto png = encode_png(size, draw(size));
    if (!png) return std::unexpected(png.error());
    ico_images.emplace_back(size, std::move(*png));
  }
  if (auto written = write_file(icons + "icon.ico", encode_ico(ico_images)); !written) {
    return written;
  }
  return write_file(manifest_dir + "/window_icon_data.cpp", window_icon_source(draw(32)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_icons MANIFEST_DIR\n");
    return 2;
  }
  if (const auto result = run(argv[1]); !result) {
    std::fprintf(stderr, "gen_icons: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
