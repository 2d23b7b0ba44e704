// The image group: images from raw RGBA pixels (GTK thread).
#include "framework/groups/image.h"

#include <fmt/format.h>
#include <glib.h>

#include <memory>

#include "framework/groups/common.h"

namespace fw::groups {
namespace {

using json = nlohmann::json;

Result<std::vector<std::uint8_t>> rgba_arg(const CommandCall& call) {
  const json* value = json_get(call, "rgba");
  if (value && value->is_array()) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value->size());
    for (const auto& b : *value) {
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
        return std::unexpected(invalid_args_text("rgba", call.name, "expected numbers 0 to 255"));
      }
      bytes.push_back(std::uint8_t(b.get<std::int64_t>()));
    }
    return bytes;
  }
  if (value && value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    gsize len = 0;
    const std::unique_ptr<guchar, decltype(&g_free)> raw(g_base64_decode(text.c_str(), &len),
                                                         &g_free);
    return std::vector<std::uint8_t>(raw.get(), raw.get() + len);
  }
  return std::unexpected(
      invalid_args_text("rgba", call.name, "expected an array of bytes or a base64 text"));
}

std::string no_file_support(std::string_view op) {
  return fmt::format(
      "{}: this image group has no image-file support; make images from RGBA pixels with `new`",
      op);
}

}  // namespace

Result<Image> make_image(std::vector<std::uint8_t> rgba, std::uint64_t width,
                         std::uint64_t height) {
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
    return fail("image width and height must be 1 to {}", kMaxImageSide);
  }
  if (width * height > kMaxImagePixels) {
    return fail("an image may have at most {} pixels, not {}", kMaxImagePixels, width * height);
  }
  if (rgba.size() != width * height * 4) {
    return fail("an image of {}x{} needs {} RGBA bytes, not {}", width, height, width * height * 4,
                rgba.size());
  }
  Image image;
  image.width = std::uint32_t(width);
  image.height = std::uint32_t(height);
  image.rgba = std::move(rgba);
  return image;
}

void register_image_group(AppState& app) {
  auto table = group_state<ResourceTable>(app);
  Operations ops;
  ops["new"] = [table](CommandCall&& call) {
    auto rgba = rgba_arg(call);
    if (!rgba) return call.reply.error(rgba.error());
    auto width = u64_arg(call, "width");
    if (!width) return call.reply.error(width.error());
    auto height = u64_arg(call, "height");
    if (!height) return call.reply.error(height.error());
    auto image = make_image(std::move(*rgba), *width, *height);
    if (!image) return call.reply.error(image.error());
    call.reply.ok(table->add(std::make_shared<Image>(std::move(*image)), call.document));
  };
  ops["from_bytes"] = [](CommandCall&& call) { call.reply.error(no_file_support("from_bytes")); };
  ops["from_path"] = [](CommandCall&& call) { call.reply.error(no_file_support("from_path")); };
  ops["rgba"] = [table](CommandCall&& call) {
    auto rid = u64_arg(call, "rid");
    if (!rid) return call.reply.error(rid.error());
    auto image = table->get<Image>(*rid, call.document);
    if (!image) return call.reply.error(resource_not_found(*rid));
    call.reply.ok(image->rgba);
  };
  ops["size"] = [table](CommandCall&& call) {
    auto rid = u64_arg(call, "rid");
    if (!rid) return call.reply.error(rid.error());
    auto image = table->get<Image>(*rid, call.document);
    if (!image) return call.reply.error(resource_not_found(*rid));
    call.reply.ok(json{{"width", image->width}, {"height", image->height}});
  };
  app.groups["image"] = std::move(ops);
}

}  // namespace fw::groups
