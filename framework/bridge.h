// One page call as the command bridge delivers it to the program's handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/error.h"
#include "framework/window.h"

namespace fw {

class App;

// The page's answer channel. Answered once: with a JSON value, or with an
// error text that the page sees as the rejection of its call.
class Reply {
 public:
  using Sink = std::move_only_function<void(bool ok, const nlohmann::json& value)>;
  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&& o) noexcept : sink_(std::move(o.sink_)) { o.sink_ = nullptr; }
  Reply& operator=(Reply&& o) noexcept {
    if (this != &o) {
      sink_ = std::move(o.sink_);
      o.sink_ = nullptr;
    }
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  // Answers a call that was never answered (and counts it: that is a fault).
  ~Reply();

  void ok(const nlohmann::json& value) { send(true, value); }
  void error(Error e) { send(false, nlohmann::json(std::move(e).text())); }
  bool answered() const { return !sink_; }

  // Faults seen in this process: calls dropped unanswered, and answers given
  // to a call that had its answer already.
  static std::uint64_t unanswered_count();
  static std::uint64_t answered_twice_count();

 private:
  void send(bool ok, const nlohmann::json& value);
  Sink sink_;
};

// The bridge's answer to a call from a frame that is not the top frame.
inline constexpr std::string_view kTopFrameOnly =
    "commands are answered only for the top frame of a web view";

// Arguments of a call: a JSON value, or a raw byte body.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct CommandCall {
  std::string name;
  Payload args;
  std::optional<Window> window;  // the calling web view's window
  // The calling document of that web view (framework/document.h); 0 for a
  // call that no page made.
  std::uint64_t document = 0;
  // The call's JSON text as the page sent it ({"c": NAME, "a": ARGS}), a
  // view into `message`, the whole message's text (freed by the function it
  // holds); empty for a call that no page made.
  std::unique_ptr<char, void (*)(void*)> message{nullptr, nullptr};
  std::string_view text;
  std::string_view call_text() const { return text; }
  // The address of the document that made the call, as it said when it
  // called (the web view's own address may already name the next page
  // while a navigation is under way).
  std::string page_url;
  App* app = nullptr;
  Reply reply;
};

// The program's handler: true when it recognised the command (it then owns
// the answer), false when it did not (the bridge answers "not found").
using CommandHandler = bool (*)(CommandCall&&);

}  // namespace fw
