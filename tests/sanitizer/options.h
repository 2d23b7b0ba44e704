// The sanitizer options that every sanitized program of the tests runs with,
// and the environment that gives them to a program whose reports go to
// files of its own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace sanitizer {

// ASAN_OPTIONS:
//   intercept_tls_get_addr=0  GCC 12's leak checker on glibc 2.36 otherwise
//                             dies at a normal exit ("Tracer caught signal 11");
//   exitcode=0                a report, not the exit status, tells of a fault:
//                             the program's own status stays its verdict, and
//                             whoever started it reads the report files;
//   fast_unwind_on_malloc=0   the system libraries have no frame pointers, so
//                             only the slow unwinder gives whole allocation
//                             stacks, which the leak judgement reads.
// LSAN_OPTIONS: the repository's suppressions of system libraries' leaks.
// UBSAN_OPTIONS: a stack for every report.
// G_SLICE=always-malloc: GLib's slice allocator would hide leaked GLib objects.
inline constexpr const char* kAsanOptions =
    "intercept_tls_get_addr=0:detect_leaks=1:exitcode=0:fast_unwind_on_malloc=0";
inline constexpr const char* kLsanOptions =
    "suppressions=" KAVRO_LSAN_SUPPRESSIONS ":print_suppressions=0";
inline constexpr const char* kUbsanOptions = "print_stacktrace=1:halt_on_error=1";

// The values for a program whose reports go to `log_prefix`.PID: these
// defaults, then what this process was given (which may override them), then
// the report file. One log_path for all three: they share it in the end.
inline std::map<std::string, std::string> options_env(const std::filesystem::path& log_prefix) {
  std::map<std::string, std::string> env;
  auto compose = [&](const char* name, const char* defaults) {
    std::string value = defaults;
    if (const char* given = std::getenv(name); given != nullptr && *given != '\0') {
      value += ":";
      value += given;
    }
    value += ":log_path=" + log_prefix.string();
    env[name] = value;
  };
  compose("ASAN_OPTIONS", kAsanOptions);
  compose("LSAN_OPTIONS", kLsanOptions);
  compose("UBSAN_OPTIONS", kUbsanOptions);
  const char* slice = std::getenv("G_SLICE");
  env["G_SLICE"] = slice != nullptr ? slice : "always-malloc";
  return env;
}

// Puts them into this process's environment, for the programs it starts.
inline void set_options(const std::filesystem::path& log_prefix) {
  for (const auto& [name, value] : options_env(log_prefix)) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace sanitizer
