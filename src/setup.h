// The set-up step: runs once when the application is ready and opens the
// main window.
#pragma once

#include <string>

#include "framework/app.h"
#include "framework/error.h"

namespace kavro {

struct SetupCapture {
  std::string title;
  std::string start;
};

fw::Result<void> setup_app(SetupCapture capture, fw::App& app);

}  // namespace kavro
