// Reading the call part of a command bridge message (see call_json.h).
//
// nlohmann's reader takes a string one character at a time and copies it
// twice on the way into the value; for a call that carries a 1.4 MB chunk
// that is most of the call's cost, all of it on the GTK thread. So the text
// is scanned first, with memchr inside strings, and every long string
// literal of printable ASCII without escapes is cut down to "": the reader
// parses what is left, and the events for those strings are given the cut
// text instead. Such a literal reads as exactly its own bytes, so the value
// is the one the whole text would give.
#include "framework/call_json.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace fw {
namespace {

using json = nlohmann::json;

// Shorter strings cost little to parse; not worth a cut.
constexpr std::size_t kCutLength = 256;

struct Cut {
  std::size_t literal;  // index among the text's string literals (keys and values)
  std::size_t begin;    // offset of the first byte after the opening quote
  std::size_t size;
};

// Printable ASCII: what a cut string may hold. Quote and backslash are
// already ruled out by the scan. Eight bytes at a time: a byte is out of
// range when its top bit is set, when it is below 0x20, or when it is 0x7f.
bool plain_ascii(const char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t bad = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t del = w ^ (kOnes * 0x7f);
    bad |= w | ((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del);
  }
  if ((bad & kHigh) != 0) return false;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

struct Scan {
  std::size_t deepest = 0;
  std::vector<Cut> cuts;
};

// One pass over the text: the nesting depth (the way json_depth counts it)
// and the strings to cut.
Scan scan(std::string_view text, std::size_t limit) {
  Scan out;
  std::size_t depth = 0;
  std::size_t literals = 0;
  const char* data = text.data();
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (c == '"') {
      // A string: a backslash escapes the next byte, a quote ends it.
      const std::size_t begin = i + 1;
      std::size_t at = begin;
      bool escaped = false;
      std::size_t end = n;  // no closing quote: the string runs to the end
      while (at < n) {
        const void* q = std::memchr(data + at, '"', n - at);
        const std::size_t quote =
            q ? static_cast<std::size_t>(static_cast<const char*>(q) - data) : n;
        const void* b = std::memchr(data + at, '\\', quote - at);
        if (b == nullptr) {
          end = quote;
          break;
        }
        escaped = true;
        at = static_cast<std::size_t>(static_cast<const char*>(b) - data) + 2;
      }
      if (end < n && !escaped && end - begin >= kCutLength &&
          plain_ascii(data + begin, end - begin)) {
        out.cuts.push_back(Cut{literals, begin, end - begin});
      }
      ++literals;
      i = end;  // at the closing quote (or past the end)
    } else if (c == '[' || c == '{') {
      if (++depth > out.deepest && (out.deepest = depth) > limit) return out;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return out;
}

// nlohmann's DOM building, with the cut strings put back in place.
class Builder {
 public:
  Builder(json& root, std::string_view text, const std::vector<Cut>& cuts)
      : root_(root), text_(text), cuts_(cuts) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(literal(v)); }
  bool binary(json::binary_t& v) { return put(json::binary_t(std::move(v))); }
  bool start_object(std::size_t) {
    open(json::object());
    return true;
  }
  bool key(std::string& v) {
    // A repeated key takes the later value, as the DOM parser does.
    slot_ = &(*stack_.back())[literal(v)];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open(json::array());
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // The next string literal's text: the cut bytes, or what the reader made.
  std::string literal(std::string& parsed) {
    const std::size_t index = literals_++;
    if (next_cut_ < cuts_.size() && cuts_[next_cut_].literal == index) {
      const Cut& cut = cuts_[next_cut_++];
      return std::string(text_.substr(cut.begin, cut.size));
    }
    return std::move(parsed);
  }

  template <class V>
  json* place(V&& v) {
    if (stack_.empty()) {
      root_ = json(std::forward<V>(v));
      return &root_;
    }
    json* top = stack_.back();
    if (top->is_array()) {
      top->emplace_back(std::forward<V>(v));
      return &top->back();
    }
    *slot_ = json(std::forward<V>(v));
    return slot_;
  }
  template <class V>
  bool put(V&& v) {
    place(std::forward<V>(v));
    return true;
  }
  // A container's elements are added only after its inner containers have
  // ended, so the pointers on the stack stay valid.
  void open(json&& container) { stack_.push_back(place(std::move(container))); }

  json& root_;
  std::string_view text_;
  const std::vector<Cut>& cuts_;
  std::vector<json*> stack_;
  json* slot_ = nullptr;
  std::size_t literals_ = 0;
  std::size_t next_cut_ = 0;
};

bool parse_into(json& out, std::string_view text, std::string_view original,
                const std::vector<Cut>& cuts) {
  Builder builder(out, original, cuts);
  return json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at `i`, or -1.
int escape_at(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = hex_value(text[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// A call without arguments exactly as the page API writes it,
// {"c":"NAME","a":{}} with a name of printable ASCII that holds no quote and
// no backslash, read without the parser: the value the parser would give.
// Nothing for any other text.
std::optional<json> read_plain_call(std::string_view text) {
  constexpr std::string_view head = "{\"c\":\"";
  constexpr std::string_view tail = "\",\"a\":{}}";
  if (text.size() < head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail)) {
    return std::nullopt;
  }
  const std::string_view name = text.substr(head.size(), text.size() - head.size() - tail.size());
  for (const char c : name) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return std::nullopt;
  }
  json value = json::object();
  value["a"] = json::object();
  value["c"] = std::string(name);
  return value;
}

}  // namespace

std::size_t json_depth(std::string_view text, std::size_t limit) {
  return scan(text, limit).deepest;
}

// JavaScript strings may hold lone surrogates, which JSON.stringify writes
// as escapes and a strict JSON reader refuses.
std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    int unit = escape_at(text, i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int low = escape_at(text, i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 11;
      } else {
        out += "\\ufffd";
        i += 5;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\ufffd";
      i += 5;
    } else {
      // Any other escape: copy the backslash and the character it escapes.
      out += c;
      if (i + 1 < text.size()) out += text[++i];
    }
  }
  return out;
}

Result<json> read_call_json(std::string_view text) {
  if (auto plain = read_plain_call(text)) return std::move(*plain);
  Scan found = scan(text, kMaxCallDepth);
  if (found.deepest > kMaxCallDepth) return std::unexpected(kTooDeep);

  // What the reader gets: the text with the cut strings emptied.
  std::string rest;
  std::string_view parsed_text = text;
  if (!found.cuts.empty()) {
    std::size_t cut_bytes = 0;
    for (const Cut& cut : found.cuts) cut_bytes += cut.size;
    rest.reserve(text.size() - cut_bytes);
    std::size_t from = 0;
    for (const Cut& cut : found.cuts) {
      rest.append(text.substr(from, cut.begin - from));
      from = cut.begin + cut.size;
    }
    rest.append(text.substr(from));
    parsed_text = rest;
  }

  json value;
  if (parse_into(value, parsed_text, text, found.cuts)) return value;
  // Cut strings hold no escapes, so the replacement leaves them (and the
  // count of string literals) as they are.
  if (parsed_text.find("\\u") != std::string_view::npos) {
    value = json();
    if (parse_into(value, replace_lone_surrogates(parsed_text), text, found.cuts)) return value;
  }
  return std::unexpected(kInvalidMessage);
}

}  // namespace fw
