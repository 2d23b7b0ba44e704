// The program's command handler: picks a page command by its exact name.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "framework/bridge.h"

namespace kavro {

// Runs the command `call` names and returns true; the command answers the
// call. False when the name is none of the program's: the call is left
// unanswered, for the command bridge to answer.
bool invoke_handler(fw::CommandCall&& call);

// The names of the commands the handler runs, in table order. The bridge
// lets a page call one only when manifest/permissions.cpp permits it too.
std::vector<std::string_view> handled_commands();

// For a command that answers only the application's own page, the text with
// which any other calling page is refused; nothing for every other name.
std::optional<std::string_view> own_page_refusal(std::string_view name);

}  // namespace kavro
