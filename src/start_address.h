// The start address: the panel address, or a deep link on its host given as
// the first argument after the program's path.
#pragma once

#include <string>
#include <vector>

namespace kavro {

std::string choose_start_address(const std::vector<std::string>& args, const std::string& panel);

}  // namespace kavro
