// The switch that turns the shared sign-in off for this application.
#include "src/signin/enabled.h"

#include "common/text.h"
#include "src/env.h"

namespace kavro {

bool shared_signin_enabled() {
  auto value = env_text("KAVRO_SHARED_SIGNIN");
  return !value || common::trim_whitespace(*value) != "0";
}

}  // namespace kavro
