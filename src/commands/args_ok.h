// Taking a page command's arguments: the first one that could not be taken
// answers the call.
#pragma once

#include <string>

#include "framework/bridge.h"
#include "framework/error.h"

namespace kavro {

// Whether every argument was taken; if not, the call is answered with the
// error of the first one (in the order given) that was not, and the command
// stops.
template <class... T>
bool args_ok_or_reply_error(fw::CommandCall& call, const fw::Result<T>&... args) {
  const fw::Error* error = nullptr;
  ((error == nullptr && !args ? (error = &args.error(), 0) : 0), ...);
  if (error != nullptr) call.reply.error(*error);
  return error == nullptr;
}

}  // namespace kavro
