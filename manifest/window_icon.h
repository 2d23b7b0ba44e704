// The default window icon's pixels, drawn by tools/gen-icons together with the
// bundle icons in icons/ (window_icon_data.cpp is its output).
#pragma once

#include <array>
#include <cstdint>

namespace kavro::manifest {

inline constexpr std::uint32_t kWindowIconSize = 32;

// Rows top down, 4 bytes a pixel (R, G, B, A), alpha not premultiplied.
extern const std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> kWindowIconRgba;

}  // namespace kavro::manifest
