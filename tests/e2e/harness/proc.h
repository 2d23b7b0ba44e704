// Reading other processes through /proc: environments and descendants.
#pragma once

#include <sys/types.h>

#include <expected>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The environment a process was started with (/proc/PID/environ). Note: a
// process's own setenv() calls do not show here; they show in the
// environments of the processes it starts afterwards.
std::expected<std::map<std::string, std::string>, std::string> process_environ(pid_t pid);

// The processes whose parent is `pid`, and all their descendants, in no
// particular order.
std::vector<pid_t> descendant_pids(pid_t pid);

// Whether the process exists and has not ended (a zombie has ended).
bool process_alive(pid_t pid);

// The command name of a process (/proc/PID/comm), "" when it is gone.
std::string process_name(pid_t pid);

}  // namespace e2e
