// kavro_open_window opens a web-view window of this process on the service
// host, or brings forward the one with the label asked for;
// kavro_open_app_window starts the program itself again on such an address.
#include "src/commands/open_window.h"

#include <algorithm>

#include "src/page_script.h"
#include "src/panel.h"
#include "src/process.h"

namespace kavro {
namespace {

constexpr std::size_t kMaxLabelChars = 48;

bool in_label_alphabet(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

std::expected<fw::Url, AddressFault> service_address(std::string_view panel, std::string_view url) {
  const std::optional<fw::Url> home = fw::parse_url(panel);
  if (!home) return std::unexpected(AddressFault::NoPanel);
  std::optional<fw::Url> target = fw::parse_url(url);
  if (!target) return std::unexpected(AddressFault::Bad);
  const std::optional<std::string> host = fw::url_host(*target);
  if (target->scheme != "https" || !host || host->empty() || host != fw::url_host(*home)) {
    return std::unexpected(AddressFault::Foreign);
  }
  return std::move(*target);
}

std::string window_label(const std::optional<std::string>& label) {
  std::string kept;
  for (char c : label.value_or(std::string(kDefaultWindowLabel))) {
    if (kept.size() == kMaxLabelChars) break;
    if (in_label_alphabet(c)) kept += c;
  }
  return kept.empty() ? std::string(kDefaultWindowLabel) : kept;
}

fw::Size open_window_size(std::optional<double> width, std::optional<double> height) {
  return {std::min(7680.0, std::max(480.0, width.value_or(1280.0))),
          std::min(4320.0, std::max(360.0, height.value_or(800.0)))};
}

std::string open_window_title(const std::optional<std::string>& title) {
  return title ? *title : std::string(kDefaultWindowTitle);
}

fw::Result<void> open_window(fw::App& app, const OpenWindowArgs& args) {
  const std::string panel = panel_address();
  auto target = service_address(panel, args.url);
  if (!target) {
    switch (target.error()) {
      case AddressFault::NoPanel:
        return std::unexpected(std::string("kavro_open_window: no panel address"));
      case AddressFault::Bad:
        return std::unexpected(std::string("kavro_open_window: bad address"));
      case AddressFault::Foreign:
        return std::unexpected(std::string("kavro_open_window: foreign host refused"));
    }
  }
  const std::string label = window_label(args.label);
  if (std::optional<fw::Window> open = app.window(label)) {
    // The window keeps its page, size and title; it only comes forward.
    (void)open->show();
    (void)open->set_focus();
    return {};
  }

  fw::WindowDesc desc;
  desc.label = label;
  desc.url = fw::WindowUrl::external(target->href());
  desc.title = open_window_title(args.title);
  desc.inner_size = open_window_size(args.width, args.height);
  desc.focused = true;
  desc.init_scripts.push_back(window_init_script(panel));
  // A second call with the same new label may have won the race: the
  // framework refuses a used label, and its text is the answer.
  auto made = app.create_window(std::move(desc));
  if (!made) return std::unexpected(made.error());
  (void)made->set_focus();
  return {};
}

fw::Result<void> open_app_window(const std::string& url) {
  auto target = service_address(panel_address(), url);
  if (!target) {
    switch (target.error()) {
      case AddressFault::NoPanel:
        return std::unexpected(std::string("kavro_open_app_window: no panel address"));
      case AddressFault::Bad:
        return std::unexpected(std::string("bad address"));
      case AddressFault::Foreign:
        return std::unexpected(std::string("foreign host refused"));
    }
  }
  auto exe = current_executable();
  if (!exe) return std::unexpected(exe.error());
  // Process boundary: the new instance is independent of this one; it is
  // reaped when it ends but otherwise neither waited for nor tracked.
  return spawn_process({*exe, target->href()}, ChildOutput::Inherit);
}

}  // namespace kavro
