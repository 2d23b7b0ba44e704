// kavro_open_window and kavro_open_app_window: further windows of this
// process, and further instances of the program, on https addresses of the
// service host only.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/error.h"
#include "framework/url.h"

namespace kavro {

inline constexpr std::string_view kDefaultWindowLabel = "kavro-game";
// The product name in Persian script.
inline constexpr std::string_view kDefaultWindowTitle = "کاورو";

struct OpenWindowArgs {
  std::string url;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> label;
  std::optional<std::string> title;
};

// Why an address is refused.
enum class AddressFault { NoPanel, Bad, Foreign };

// `url` parsed, when it is an https address whose host is the host of
// `panel` (the port is not compared).
std::expected<fw::Url, AddressFault> service_address(std::string_view panel, std::string_view url);

// The label kept from `label` (else the default): ASCII letters, digits, "_"
// and "-" in order, at most 48 of them; the default when none remain.
std::string window_label(const std::optional<std::string>& label);

// The new window's logical inner size: 1280 x 800 by default, bounded to
// 480 .. 7680 by 360 .. 4320.
fw::Size open_window_size(std::optional<double> width, std::optional<double> height);

// The given title (an empty one too), else the product name.
std::string open_window_title(const std::optional<std::string>& title);

// Runs on a runtime worker; the window is made on the GTK thread.
fw::Result<void> open_window(fw::App& app, const OpenWindowArgs& args);

// Runs on the GTK thread; returns once the new instance has been started.
fw::Result<void> open_app_window(const std::string& url);

}  // namespace kavro
