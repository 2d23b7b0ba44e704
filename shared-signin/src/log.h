// The sign-in log line: "[kavro-signin] ", the message and a line feed, on
// standard error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace shared_signin {

inline void signin_log(std::string_view message) {
  std::string line = "[kavro-signin] ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace shared_signin
