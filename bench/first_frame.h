// first_frame: what the whole-program start-up benchmarks (startup_bench,
// signin_startup_bench) share: the panel page that reports its first frame
// to the fake service, the test for that report, and ending a started
// program's process tree.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "tests/e2e/harness/shell_process.h"

namespace bench {

// The panel page: its second animation frame callback runs once the first
// frame has been presented; it then tells the service with a report labelled
// "first-frame" that carries the page's address as "href".
extern const std::string_view kFramePage;

// Whether a report the service received is the page's first-frame beacon.
bool is_first_frame_beacon(const nlohmann::json& body);

// Terminates `process` and ends what is left of its tree; false when some of
// its processes are still alive after that.
bool end_process_tree(e2e::ShellProcess& process);

}  // namespace bench
