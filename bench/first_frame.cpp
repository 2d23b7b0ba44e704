// first_frame: the first-frame page and process-tree ending of the start-up
// benchmarks.
#include "first_frame.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness/deadline.h"
#include "tests/e2e/harness/proc.h"

namespace bench {

using namespace std::chrono_literals;

const std::string_view kFramePage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Kavro Quillet</title></head>
<body><p>Quillet panel</p>
<script>
requestAnimationFrame(function () {
  requestAnimationFrame(function () {
    var body = JSON.stringify({label: 'first-frame', href: location.href});
    fetch('/__report', {method: 'POST', body: body, headers: {'Content-Type': 'application/json'}})
        .catch(function () {
          try { navigator.sendBeacon('/__report', body); } catch (e) {}
        });
  });
});
</script></body></html>
)html";

bool is_first_frame_beacon(const nlohmann::json& body) {
  return body.is_object() && body.value("label", "") == "first-frame";
}

bool end_process_tree(e2e::ShellProcess& process) {
  std::vector<std::pair<pid_t, std::string>> tree;
  for (pid_t p : e2e::descendant_pids(process.pid())) tree.emplace_back(p, e2e::process_name(p));
  process.terminate();
  // The WebKit processes normally go with their parent's process group.
  auto gone = [&] {
    return std::ranges::none_of(tree, [](const auto& p) { return e2e::process_alive(p.first); });
  };
  if (e2e::poll_until(e2e::Deadline(5s), gone)) return true;
  for (const auto& [pid, name] : tree) {
    // The name guards against a number taken over by an unrelated process.
    if (e2e::process_alive(pid) && e2e::process_name(pid) == name) kill(pid, SIGKILL);
  }
  return e2e::poll_until(e2e::Deadline(5s), gone);
}

}  // namespace bench
