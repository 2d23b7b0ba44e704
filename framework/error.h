// The framework's one kind of failure: `Error`, the text of what went wrong
// exactly as the page or the log receives it, and `Result<T>`, what every
// framework operation that can fail returns.
#pragma once

#include <fmt/format.h>

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace fw {

class Error {
 public:
  // From its text: `return std::unexpected(text);` fails a Result.
  Error(std::string text) : text_(std::move(text)) {}
  Error(std::string_view text) : text_(text) {}
  Error(const char* text) : text_(text) {}

  const std::string& text() const& { return text_; }
  std::string&& text() && { return std::move(text_); }

  friend bool operator==(const Error& e, std::string_view text) { return e.text_ == text; }
  friend std::ostream& operator<<(std::ostream& out, const Error& e) { return out << e.text_; }

 private:
  std::string text_;
};

template <class T>
using Result = std::expected<T, Error>;

// Fails a Result with the text fmt::format makes of `text` and `args`.
template <class... A>
std::unexpected<Error> fail(fmt::format_string<A...> text, A&&... args) {
  return std::unexpected<Error>(fmt::format(text, std::forward<A>(args)...));
}

}  // namespace fw

// An error stands in a format as its text.
template <>
struct fmt::formatter<fw::Error> : fmt::formatter<std::string_view> {
  auto format(const fw::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.text(), ctx);
  }
};
