// The `kavro` launcher. It reads the command line, answers the command-line
// sign-in modes itself, and only for the window application loads the
// window libraries, by loading libkavro-shell.so from its own directory, so
// that the command-line modes never pay for GTK and WebKit.
#include <dlfcn.h>
#include <fmt/format.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/fatal.h"
#include "src/locale.h"
#include "src/panel.h"
#include "src/shell.h"
#include "src/signin/cli.h"
#include "src/start_address.h"

namespace kavro {
namespace {

std::optional<SigninMode> scan_modes(const std::vector<std::string>& args) {
  bool sign_out = false;
  for (const auto& arg : args) {
    if (arg == "--kavro-signin-state") return SigninMode::State;
    if (arg == "--kavro-signout") sign_out = true;
  }
  if (sign_out) return SigninMode::SignOut;
  return std::nullopt;
}

// Prints the mode's one line and ends the process with its status, before
// anything of the window application is loaded or the environment changed.
[[noreturn]] void run_signin_mode(SigninMode mode) {
  std::exit(run_signin_mode_to(mode, stdout, stderr));
}

void set_default_env(const char* name) {
  if (!std::getenv(name)) setenv(name, "1", 0);
}

// libkavro-shell.so beside the executable.
std::string shell_library_path() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string exe = n > 0 ? std::string(buf.data(), std::size_t(n)) : std::string();
  auto slash = exe.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  return dir + "/libkavro-shell.so";
}

[[noreturn]] void shell_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (auto mode = scan_modes(args)) run_signin_mode(*mode);

  // Before WebKit is loaded: the DMA-BUF renderer and compositing are off
  // unless the user says otherwise.
  set_default_env("WEBKIT_DISABLE_DMABUF_RENDERER");
  set_default_env("WEBKIT_DISABLE_COMPOSITING_MODE");

  std::string start = choose_start_address(args, panel_address());
  std::string title = product_title_for_locale();

  std::string library = shell_library_path();
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) fatal(fmt::format("cannot load the window application {}: {}", library, dlerror()));
  auto run = reinterpret_cast<kavro_shell_run_fn>(dlsym(handle, kShellEntry));
  if (!run) fatal(fmt::format("cannot load the window application {}: {}", library, dlerror()));
  std::exit(run(title.c_str(), start.c_str()));
}

}  // namespace
}  // namespace kavro

int main(int argc, char** argv) {
  kavro::shell_main(argc, argv);
}
