// The set-up step: runs once when the application is ready and opens the
// main window.
#pragma once

#include <expected>
#include <string>

#include "framework/app.h"

namespace kavro {

struct SetupCapture {
  std::string title;
  std::string start;
};

std::expected<void, std::string> setup_app(SetupCapture capture, fw::App& app);

}  // namespace kavro
