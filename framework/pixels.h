// Logical sizes and positions in whole pixels: rounded, and kept within
// what the window system takes (X11 sizes and positions are 16-bit).
#pragma once

#include <algorithm>
#include <cmath>

namespace fw {

// A size; NaN counts as the smallest one.
inline int pixels(double logical) {
  if (std::isnan(logical)) return 1;
  return int(std::lround(std::clamp(logical, 1.0, 65535.0)));
}

// A position's coordinate; NaN counts as the origin.
inline int coordinate(double logical) {
  if (std::isnan(logical)) return 0;
  return int(std::lround(std::clamp(logical, -32768.0, 32767.0)));
}

}  // namespace fw
