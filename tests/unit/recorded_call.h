// A command call whose reply is recorded, for tests that run calls through
// the bridge's readers or the program's dispatcher without a page.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "framework/bridge.h"

namespace kavro::testing {

// What a call's reply was given: whether it was a value or an error, the
// value or error text, and how many times it was answered.
struct Answer {
  std::optional<bool> ok;
  nlohmann::json value;
  int count = 0;
};

// A call of `name` with `args` whose reply is recorded in `answer`, which
// must outlive the call.
inline fw::CommandCall make_call(std::string name, fw::Payload args, Answer& answer) {
  fw::CommandCall call;
  call.name = std::move(name);
  call.args = std::move(args);
  call.reply = fw::Reply([&answer](bool ok, const nlohmann::json& value) {
    answer.ok = ok;
    answer.value = value;
    ++answer.count;
  });
  return call;
}

}  // namespace kavro::testing
