// Reading other processes through /proc (see proc.h).
#include "tests/e2e/harness/proc.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace e2e {
namespace {

// Takes what it tells about other processes from files under /proc, read afresh on each call with
// nothing cached. read_stat serves both the search for descendants and the check for life. A
// process can end between two reads, so a file that has gone is an ordinary result and not an
// exception.
struct Stat {
  char state = '?';
  pid_t ppid = -1;
};

// State and parent from /proc/PID/stat; nothing when the process is gone.
std::optional<Stat> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // "PID (COMM) STATE PPID ...": COMM may hold spaces and parentheses.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Searching for the last ")" copes with odd names: "42 (a) b) S 7" leaves " S 7", so the state
  // is S and the parent 7.
  std::istringstream rest(line.substr(close + 1));
  Stat s;
  rest >> s.state >> s.ppid;
  return s;
}

}  // namespace

std::expected<std::map<std::string, std::string>, std::string> process_environ(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/environ";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path);
  std::map<std::string, std::string> env;
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first "=", so "A=b=c" gives A the value "b=c". If a name occurs twice, emplace
    // keeps the first value.
    env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

std::vector<pid_t> descendant_pids(pid_t pid) {
  std::map<pid_t, pid_t> parents;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t p = std::stoi(name);
    // A process that ended since the directory was listed gives no Stat and is left out.
    if (auto st = read_stat(p)) parents[p] = st->ppid;
  }
  std::vector<pid_t> found;
  // Walks down from `pid` over the table just taken. With parents {11: 10, 12: 11, 20: 1} and pid
  // 10 it finds 11, then 12; `pid` itself is not in the result.
  std::vector<pid_t> frontier{pid};
  while (!frontier.empty()) {
    pid_t parent = frontier.back();
    frontier.pop_back();
    for (const auto& [child, ppid] : parents) {
      if (ppid == parent) {
        found.push_back(child);
        frontier.push_back(child);
      }
    }
  }
  return found;
}

bool process_alive(pid_t pid) {
  auto st = read_stat(pid);
  // A zombie keeps its /proc entry until its parent reaps it, so finding the file is not enough.
  return st && st->state != 'Z' && st->state != 'X';
}

std::string process_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  // The kernel cuts this name to 15 characters: "xdg-desktop-portal" reads as "xdg-desktop-por".
  std::getline(in, name);
  return name;
}

}  // namespace e2e
