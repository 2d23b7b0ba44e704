// The launcher's two command-line sign-in modes: report whether a shared
// sign-in exists, or sign the user out of all the maker's applications.
#pragma once

#include <cstdio>

namespace kavro {

enum class SigninMode { State, SignOut };

// Runs the mode on the calling (main) thread and writes its one line to
// `out` or `err`; returns the exit status: 0, or 2 for a failed sign-out.
// Opens no window and leaves the environment alone.
int run_signin_mode_to(SigninMode mode, std::FILE* out, std::FILE* err);

}  // namespace kavro
