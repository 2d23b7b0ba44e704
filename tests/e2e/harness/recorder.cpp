// Recording stand-ins for started programs (see recorder.h).
//
// Each call appends one record to NAME.calls beside the script: the number of
// arguments and then each argument, every field ended by a NUL byte. A record
// is written with a single append so that concurrent calls do not interleave.
#include "tests/e2e/harness/recorder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace e2e {
namespace {

// Writes small shell scripts that log how they were called, and reads those logs back. add fills
// the name and exit status into this template; the script gathers its record in a temporary file,
// then appends it to the log in one go. calls parses the log from the start each time, and
// wait_calls repeats that until enough records are there. The Recorder owns the directory that
// holds scripts and logs, and removes it when destroyed.
constexpr std::string_view kScript = R"sh(#!/bin/sh
# Test stand-in: records its arguments, then exits with a fixed status.
here=$(dirname "$0")
tmp=$(mktemp "$here/.record.XXXXXX") || exit 125
{
  printf '%s\0' "$#"
  for arg in "$@"; do printf '%s\0' "$arg"; done
} >"$tmp"
cat "$tmp" >>"$here/@NAME@.calls"
rm -f "$tmp"
exit @EXIT@
)sh";

// The search goes on after the inserted text, so a `to` that contains `from` is not replaced
// again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, as that matches at every
// position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::expected<Recorder, std::string> Recorder::create(const std::filesystem::path& parent) {
  std::string pattern = (parent / "recorder.XXXXXX").string();
  // mkdtemp writes the chosen name over the XXXXXX in place, so it needs a buffer of its own to
  // change.
  if (mkdtemp(pattern.data()) == nullptr)
    return std::unexpected("mkdtemp failed in " + parent.string());
  Recorder r;
  r.dir_ = pattern;
  std::error_code ec;
  // mkdtemp gives access to the owner alone; this lets other users list and enter the directory
  // too. A failure here is not reported.
  std::filesystem::permissions(
      r.dir_,
      std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
          std::filesystem::perms::others_exec,
      ec);
  return r;
}

// A path that was merely moved from has no specified value. Emptying it makes sure that the
// destructor of `other` does not remove the directory now owned here.
Recorder::Recorder(Recorder&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}

Recorder& Recorder::operator=(Recorder&& other) noexcept {
  // Without this test, assigning an object to itself would delete its own directory.
  if (this != &other) {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    dir_ = std::exchange(other.dir_, {});
  }
  return *this;
}

Recorder::~Recorder() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::expected<void, std::string> Recorder::add(const std::string& name, int exit_code) {
  // An empty name would mean the directory itself, and a slash could lead out of it.
  if (name.empty() || name.find('/') != std::string::npos)
    return std::unexpected("bad program name '" + name + "'");
  const auto path = dir_ / name;
  {
    // The inner block closes the file before it can be run: Linux refuses to execute a file that
    // is still open for writing. Adding a name again replaces its script but keeps the calls
    // logged so far.
    std::ofstream out(path, std::ios::trunc);
    out << replace_all(replace_all(std::string(kScript), "@NAME@", name), "@EXIT@",
                       std::to_string(exit_code));
    if (!out) return std::unexpected("cannot write " + path.string());
  }
  if (chmod(path.c_str(), 0755) != 0) return std::unexpected("cannot chmod " + path.string());
  return {};
}

std::vector<std::vector<std::string>> Recorder::calls(const std::string& name) const {
  std::ifstream in(dir_ / (name + ".calls"), std::ios::binary);
  std::vector<std::vector<std::string>> out;
  std::string field;
  // The command "spd-say -l en" is logged as the fields "2", "-l", "en". If the log does not exist
  // yet, the loop ends at once and the result is empty.
  while (std::getline(in, field, '\0')) {
    std::size_t count = 0;
    try {
      count = std::stoul(field);
    } catch (...) {
      break;  // not a record start: the file is damaged
    }
    std::vector<std::string> args;
    // The count is tested before reading, so that the field that starts the next record is not
    // swallowed. A record with too few fields ends the parsing and is dropped.
    for (std::size_t i = 0; i < count && std::getline(in, field, '\0'); ++i) args.push_back(field);
    if (args.size() != count) break;
    out.push_back(std::move(args));
  }
  return out;
}

std::expected<std::vector<std::vector<std::string>>, std::string> Recorder::wait_calls(
    const std::string& name, std::size_t count, const Deadline& deadline) const {
  // Kept outside the lambda so that the caller gets the very list that met the condition, and the
  // error can give the last count.
  std::vector<std::vector<std::string>> seen;
  if (poll_until(deadline, [&] {
        seen = calls(name);
        return seen.size() >= count;
      })) {
    return seen;
  }
  return std::unexpected(name + " was called " + std::to_string(seen.size()) +
                         " time(s), expected at least " + std::to_string(count));
}

}  // namespace e2e
