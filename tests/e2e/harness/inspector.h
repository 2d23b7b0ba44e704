// Script in the pages of an unmodified WebKitGTK program, driven from a test
// through WebKit's remote inspector. The program is started with
// WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT (WebKit's own switch; nothing
// in the program has to turn on developer extras). WebKit then serves on
// that port a list of the inspectable pages (HTML at "/") and, per page, a
// WebSocket that speaks the Web Inspector protocol.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness/deadline.h"
#include "tests/e2e/harness/shell_process.h"

namespace e2e {

struct InspectorTarget {
  std::string title;
  std::string url;
  std::string socket_path;  // "/socket/CONNECTION/TARGET/WebPage"
};

class Inspector {
 public:
  explicit Inspector(int port) : port_(port) {}

  int port() const { return port_; }
  // Adds the environment variable that opens the inspector server.
  ShellOptions& enable(ShellOptions& options) const;

  // The pages open for inspection now.
  std::expected<std::vector<InspectorTarget>, std::string> targets() const;
  // Polls until a page whose address contains `url_substring` is listed.
  std::expected<InspectorTarget, std::string> wait_target(std::string_view url_substring,
                                                          const Deadline& deadline) const;

  // Evaluates the expression `js` in the main frame of the first page whose
  // address contains `url_substring` (waiting for one to appear) and returns
  // its value, as JSON; an exception thrown by the script is an error.
  std::expected<nlohmann::json, std::string> eval_in_page(
      std::string_view url_substring, std::string_view js,
      const Deadline& deadline = std::chrono::seconds{20}) const;

 private:
  int port_;
};

}  // namespace e2e
