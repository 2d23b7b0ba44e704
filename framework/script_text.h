// Script text that native code runs in a page or injects into one, written
// one way: script_text, a pattern whose "{}" take values that it writes as
// script (texts quoted, numbers as numbers, ScriptCode as it stands).
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

namespace fw {

// Script source that goes into the text as it stands: a function body, or a
// value that the caller has written as a literal of its own form.
struct ScriptCode {
  std::string_view text;
};

// `text` as a JavaScript string literal: JSON's quoting with every character
// outside ASCII escaped, so that it is also a valid script literal (U+2028
// and U+2029 included) whatever the text holds. Invalid UTF-8 reads as
// U+FFFD.
std::string script_string(std::string_view text);

namespace script_detail {
inline std::string value(std::string_view text) {
  return script_string(text);
}
inline std::string_view value(const ScriptCode& code) {
  return code.text;
}
template <std::integral N>
N value(N number) {
  return number;
}
template <class A>
using Value = decltype(value(std::declval<const A&>()));
}  // namespace script_detail

// The script text of `pattern` (fmt's syntax: "{}" takes the next value,
// "{{" and "}}" stand for braces) with each value written as script: a text
// as script_string writes it, a number in decimal, a ScriptCode as it is.
// For example script_text("f({}, {});", "a\"b", 2) is `f("a\"b", 2);`.
template <class... A>
std::string script_text(fmt::format_string<script_detail::Value<A>...> pattern,
                        const A&... values) {
  return fmt::format(pattern, script_detail::value(values)...);
}

}  // namespace fw
