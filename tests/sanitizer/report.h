// Reading the reports that AddressSanitizer, LeakSanitizer and
// UndefinedBehaviorSanitizer write (one file per process, log_path=), and
// telling the faults of this code base from the leaks that system libraries
// make on their own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sanitizer {

// Where frames of our own code are found in a stack: source files under
// these directories, or modules (executables, libraries) built there.
struct OwnCode {
  std::vector<std::string> roots;  // absolute directories, e.g. the source and build trees
  bool is_ours(std::string_view frame) const;
};

// One leaked block as LeakSanitizer lists it.
struct Leak {
  std::string heading;              // "Direct leak of 192 byte(s) in 1 object(s) allocated from:"
  std::vector<std::string> frames;  // "#0 0x... in malloc ...", innermost first
};

struct Judgement {
  // The report shows a fault: any ASan or UBSan error, a sanitizer that
  // failed itself, anything not understood, or a leak of ours.
  bool fault = false;
  std::vector<std::string> why;  // one line for each reason
  int foreign_leaks = 0;         // leaks counted as the system libraries' own
};

// Whether a leak is ours, without debug symbols for the libraries:
// - a direct leak (a block nothing points to) is ours when a frame of our
//   code is on its stack below the event loop, that is between the
//   allocation and the first frame of the GLib main loop's dispatch (or
//   anywhere on a stack without one: a thread, code before the loop).
//   Allocations that a library makes from callbacks of its own, with our
//   code only above the loop that ran them, are the library's;
// - an indirect leak (a block only other leaked blocks point to) goes with
//   the block that holds it, so it is ours only when our own code allocated
//   it (the first frame past the allocator functions is ours): that catches
//   reference cycles of ours, while a library's cycle of its own blocks made
//   while our code called it (WebKit keeps 192 bytes for every web view
//   created so) is the library's.
bool leak_is_ours(const Leak& leak, const OwnCode& own);

std::vector<Leak> parse_leaks(std::string_view report);

Judgement judge(std::string_view report, const OwnCode& own);

// UndefinedBehaviorSanitizer's reports in a program's standard error. In a
// program that GCC links with both runtimes, UBSan's own log_path never takes
// (its runtime hands the path to ASan's by the shared symbol), so its reports
// always go to standard error, and are looked for there.
std::vector<std::string> ubsan_reports(std::string_view output);

// The report files that log_path=`prefix` made: `prefix`.PID, one for each
// process that reported.
std::vector<std::filesystem::path> report_files(const std::filesystem::path& prefix);

// The directories of our code as this build knows them (source and build
// tree).
const OwnCode& this_build();

}  // namespace sanitizer
