// Stand-ins for programs that the shell starts (spd-say, xdg-open,
// installers): small shell scripts in a directory put first on PATH that
// record each command line and exit with a chosen status.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness/deadline.h"

namespace e2e {

class Recorder {
 public:
  // A fresh directory (removed by the destructor) under `parent`.
  static std::expected<Recorder, std::string> create(const std::filesystem::path& parent);

  Recorder(Recorder&&) noexcept;
  Recorder& operator=(Recorder&&) noexcept;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  ~Recorder();

  // Adds a recording stand-in called `name` that exits with `exit_code`.
  std::expected<void, std::string> add(const std::string& name, int exit_code = 0);

  // The directory to put first on PATH.
  const std::filesystem::path& dir() const { return dir_; }

  // Each call of `name` so far: its arguments (argv[1]...), oldest first.
  std::vector<std::vector<std::string>> calls(const std::string& name) const;
  // Waits until `name` was called at least `count` times; the calls then.
  std::expected<std::vector<std::vector<std::string>>, std::string> wait_calls(
      const std::string& name, std::size_t count, const Deadline& deadline) const;

 private:
  Recorder() = default;
  std::filesystem::path dir_;
};

}  // namespace e2e
