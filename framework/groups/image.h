// The image group ("image"): images made from raw pixels, kept as page
// resources (framework/groups/resources.h). Image files are not decoded.
//
// Operations:
//   new        {rgba, width, height} -> the new image's resource id.
//              `rgba`: the pixels, rows top down, 4 bytes a pixel, as an array
//              of numbers 0..255 or as a base64 text; exactly width*height*4
//              bytes, width and height 1..16384, at most kMaxImagePixels
//              pixels. The image belongs to the calling document, and lives
//              until closed or until that document is gone (resources.h).
//   from_bytes {bytes}, from_path {path} -> always an error (no image-file
//              support); the argument is not read, no file is opened.
//   rgba       {rid} -> the pixels as an array of numbers.
//   size       {rid} -> {width, height}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/error.h"
#include "framework/groups/resources.h"

namespace fw::groups {

struct Image : Resource {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

inline constexpr std::uint32_t kMaxImageSide = 16384;
// A 4K screen's worth (3840 x 2160 fits): 32 MiB of pixels. The pixels are
// answered as a JSON array of numbers, many times their own size.
inline constexpr std::uint64_t kMaxImagePixels = 8 * 1024 * 1024;

// Checks the pixel count against the size.
Result<Image> make_image(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height);

void register_image_group(AppState& app);

}  // namespace fw::groups
