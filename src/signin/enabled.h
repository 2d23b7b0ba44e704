// The switch that turns the shared sign-in off for this application.
#pragma once

namespace kavro {

// On unless KAVRO_SHARED_SIGNIN, trimmed, is exactly "0".
bool shared_signin_enabled();

}  // namespace kavro
