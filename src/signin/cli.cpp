// The command-line sign-in modes (see cli.h).
#include "src/signin/cli.h"

#include <fmt/format.h>

#include <string>

#include "shared-signin/src/store.h"
#include "src/signin/service.h"

namespace kavro {

using shared_signin::load_record;
using shared_signin::SharedStore;
using shared_signin::sign_out;

namespace {

constexpr int kSignOutFailed = 2;

void put_line(std::FILE* stream, const std::string& line) {
  fmt::print(stream, "{}\n", line);
  std::fflush(stream);
}

}  // namespace

int run_signin_mode_to(SigninMode mode, std::FILE* out, std::FILE* err) {
  // Built whole in both modes; the shared sign-in switch is not consulted.
  const SharedStore store = shared_store();

  if (mode == SigninMode::State) {
    // A secret store that cannot be reached reads as signed out.
    auto record = load_record(store);
    const bool signed_in = record && record->has_value();
    put_line(out, fmt::format("shared sign-in: {}", signed_in ? "signed in" : "signed out"));
    return 0;
  }

  auto removed = sign_out(store);
  if (!removed) {
    put_line(err, fmt::format("shared sign-in: sign-out failed ({})", removed.error().word()));
    return kSignOutFailed;
  }
  put_line(out, fmt::format("shared sign-in: signed out ({})",
                            *removed ? "record removed" : "no record"));
  return 0;
}

}  // namespace kavro
