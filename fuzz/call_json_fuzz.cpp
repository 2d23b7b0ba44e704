// Fuzzes the command bridge's reader of a call's JSON text against the
// plain reading it stands for: the nesting limit on the text, then
// nlohmann's DOM parser, and on failure the same text with lone surrogates
// replaced. Both must agree on the outcome and, value by value and type by
// type, on what was read. Long plain strings are spliced into the input, so
// that the cut-out path is exercised too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/call_json.h"

namespace {

using json = nlohmann::json;

enum class Outcome { Ok, TooDeep, NotJson };

Outcome reference(std::string_view text, json& out) {
  if (fw::json_depth(text) > fw::kMaxCallDepth) return Outcome::TooDeep;
  out = json::parse(text, nullptr, false);
  if (out.is_discarded() && text.find("\\u") != std::string_view::npos) {
    out = json::parse(fw::replace_lone_surrogates(text), nullptr, false);
  }
  return out.is_discarded() ? Outcome::NotJson : Outcome::Ok;
}

bool same(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !same(*ia, *ib)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // "@N" (N a digit) becomes a run of 300 * (N + 1) printable characters,
  // some of them the input's own.
  for (std::size_t at = text.find('@'); at != std::string::npos && at + 1 < text.size();
       at = text.find('@', at + 1)) {
    const char d = text[at + 1];
    if (d < '0' || d > '9') continue;
    std::string run(300 * static_cast<std::size_t>(d - '0' + 1), 'x');
    for (std::size_t i = 0; i < run.size(); i += 7) {
      run[i] = static_cast<char>(0x20 + (i * 31 + static_cast<std::size_t>(d)) % 95);
    }
    text.replace(at, 2, run);
    at += run.size() - 1;
  }
  json want;
  const Outcome expected = reference(text, want);
  auto got = fw::read_call_json(text);
  if (expected == Outcome::Ok) {
    if (!got || !same(*got, want)) std::abort();
  } else if (got) {
    std::abort();
  } else if ((expected == Outcome::TooDeep) != (got.error() == fw::kTooDeep)) {
    std::abort();
  }
  return 0;
}
