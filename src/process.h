// Child processes of the shell: started from an argument vector with
// posix_spawn (never through a shell), either waited for or left to run and
// reaped in the background.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace kavro {

// Where a child's standard output and standard error go.
enum class ChildOutput { Inherit, Discard };

// Starts `args[0]` (looked up on PATH unless it holds a "/") with the
// arguments as they are, and returns its pid; the error is the errno text.
std::expected<pid_t, std::string> start_process(std::vector<std::string> args, ChildOutput output);

// Starts the program and waits for it on the calling thread. The answer is
// whether it exited with status 0; the error says why it could not start.
std::expected<bool, std::string> run_process(std::vector<std::string> args, ChildOutput output);

// Starts the program and does not wait for it; it is reaped when it exits.
std::expected<void, std::string> spawn_process(std::vector<std::string> args, ChildOutput output);

// The path of the running program (what /proc/self/exe names); the error is
// the I/O error's text.
std::expected<std::string, std::string> current_executable();

}  // namespace kavro
