// The window application's entry, loaded by the launcher from
// libkavro-shell.so beside it.
#pragma once

extern "C" {

// Runs the desktop shell with the product title and start address and
// returns the process's exit status.
using kavro_shell_run_fn = int (*)(const char* title, const char* start);
inline constexpr const char* kShellEntry = "kavro_shell_run";
int kavro_shell_run(const char* title, const char* start);
}
