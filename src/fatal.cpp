// Ending the process on a start-up failure.
#include "src/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kavro {

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(kStartupFailure);
}

}  // namespace kavro
