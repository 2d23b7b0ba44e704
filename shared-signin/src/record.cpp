// The shared record's rules, JSON writer and strict reader (see record.h).
#include "shared-signin/src/record.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "shared-signin/src/dir.h"

namespace shared_signin {
namespace {

constexpr std::size_t kUserIdMax = 64;
constexpr std::size_t kTokenMin = 16;
constexpr std::size_t kTokenMax = 4096;

bool is_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool user_id_ok(std::string_view id) {
  if (id.empty() || id.size() > kUserIdMax) return false;
  for (unsigned char c : id) {
    if (!is_alnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

bool token_ok(std::string_view token) {
  return token.size() >= kTokenMin && token.size() <= kTokenMax && !token_has_bad_char(token);
}

// The four fields in their declared order, which is also the order of the
// array form.
enum class Field : std::size_t { V, UserId, RefreshToken, UpdatedAt, Count, Skipped };

// Reads the record's fields from the parser's events. Any event that breaks
// the format returns false, which stops the parser.
class RecordReader {
 public:
  using json = nlohmann::json;

  bool null() { return scalar_type_error(); }
  bool boolean(bool) { return scalar_type_error(); }
  bool number_integer(json::number_integer_t value) {
    if (skipping()) return true;
    return take_integer(value >= 0, static_cast<std::uint64_t>(value), value);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (skipping()) return true;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return take_integer(true, value, value <= kMax ? static_cast<std::int64_t>(value) : 0,
                        value <= kMax);
  }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar_type_error(); }
  bool string(json::string_t& value) {
    if (skipping()) return true;
    auto field = value_field();
    if (field != Field::UserId && field != Field::RefreshToken) return false;
    (field == Field::UserId ? user_id_ : refresh_token_) = std::move(value);
    return mark(field);
  }
  bool binary(json::binary_t&) { return skipping(); }

  bool start_object(std::size_t) {
    if (depth_ == 0) {
      form_ = Form::Object;
      ++depth_;
      return true;
    }
    return open_nested();
  }
  bool key(json::string_t& name) {
    if (depth_ != 1) return true;
    static constexpr std::array<std::string_view, 4> kNames = {"v", "user_id", "refresh_token",
                                                               "updated_at"};
    current_ = Field::Skipped;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (name == kNames[i]) current_ = static_cast<Field>(i);
    }
    // A second occurrence of one of the four names makes the text
    // ambiguous; other names are skipped whatever they hold.
    return current_ == Field::Skipped || !seen_[index(current_)];
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) {
      form_ = Form::Array;
      ++depth_;
      return true;
    }
    return open_nested();
  }
  bool end_array() {
    --depth_;
    if (depth_ == 0) return elements_ >= 3 && elements_ <= 4;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  // The fields read, once the parser accepted the whole text; nothing when
  // "v", "user_id" or "refresh_token" was missing.
  struct Fields {
    std::uint8_t v;
    std::string user_id;
    std::string refresh_token;
    std::int64_t updated_at;
  };
  std::optional<Fields> take() && {
    if (!seen_[index(Field::V)] || !seen_[index(Field::UserId)] ||
        !seen_[index(Field::RefreshToken)]) {
      return std::nullopt;
    }
    return Fields{v_, std::move(user_id_), std::move(refresh_token_), updated_at_};
  }

 private:
  enum class Form { None, Object, Array };

  static std::size_t index(Field f) { return static_cast<std::size_t>(f); }

  // Inside a skipped member's value (or deeper), every event is accepted.
  bool skipping() const {
    return depth_ >= 2 || (depth_ == 1 && form_ == Form::Object && current_ == Field::Skipped);
  }

  // The field that the value now arriving belongs to: the member's name in
  // the object form, the position in the array form (Count past the fourth),
  // nothing (Count) at the top level.
  Field value_field() {
    if (depth_ == 0) return Field::Count;
    if (form_ == Form::Object) return current_;
    const std::size_t at = elements_++;
    return at < index(Field::Count) ? static_cast<Field>(at) : Field::Count;
  }

  bool mark(Field f) {
    seen_[index(f)] = true;
    return true;
  }

  // A null, boolean or fraction: only allowed where it is skipped.
  bool scalar_type_error() { return skipping(); }

  // An object or array inside the top-level value: skipped in an unknown
  // member, an error where a field's value is expected.
  bool open_nested() {
    if (skipping()) {
      ++depth_;
      return true;
    }
    return false;
  }

  bool take_integer(bool non_negative, std::uint64_t as_unsigned, std::int64_t as_signed,
                    bool fits_signed = true) {
    const Field field = value_field();
    if (field == Field::V) {
      if (!non_negative || as_unsigned > 255) return false;
      v_ = static_cast<std::uint8_t>(as_unsigned);
      return mark(field);
    }
    if (field == Field::UpdatedAt) {
      if (!fits_signed) return false;
      updated_at_ = as_signed;
      return mark(field);
    }
    return false;
  }

  Form form_ = Form::None;
  int depth_ = 0;
  Field current_ = Field::Skipped;
  std::size_t elements_ = 0;
  std::array<bool, 4> seen_{};
  std::uint8_t v_ = 0;
  std::string user_id_;
  std::string refresh_token_;
  std::int64_t updated_at_ = 0;  // 0 when the text has none
};

}  // namespace

bool token_has_bad_char(std::string_view token) {
  for (unsigned char c : token) {
    if (is_alnum(c)) continue;
    switch (c) {
      case '+':
      case '-':
      case '.':
      case '/':
      case '=':
      case '_':
      case '~':
        continue;
      default:
        return true;
    }
  }
  return false;
}

std::optional<SharedRecord> SharedRecord::make(std::string_view user_id,
                                               std::string_view refresh_token) {
  if (!user_id_ok(user_id) || !token_ok(refresh_token)) return std::nullopt;
  return SharedRecord(1, std::string(user_id), std::string(refresh_token), now_ms());
}

std::optional<SharedRecord> SharedRecord::from_json(std::string_view text) {
  // The JSON reader would skip a byte order mark, and it takes a NUL byte
  // for the end of the input; in this format both are characters outside
  // the value like any other (a NUL is never valid JSON).
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  RecordReader reader;
  // strict: after the value only white space may follow.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                 nlohmann::json::input_format_t::json, /*strict=*/true)) {
    return std::nullopt;
  }
  auto fields = std::move(reader).take();
  if (!fields || fields->v != 1 || !user_id_ok(fields->user_id) ||
      !token_ok(fields->refresh_token)) {
    return std::nullopt;
  }
  return SharedRecord(fields->v, std::move(fields->user_id), std::move(fields->refresh_token),
                      fields->updated_at);
}

std::string SharedRecord::to_json() const {
  nlohmann::ordered_json j;
  j["v"] = v_;
  j["user_id"] = user_id_;
  j["refresh_token"] = refresh_token_;
  j["updated_at"] = updated_at_;
  // The record rules leave only ASCII in the texts, so the strict UTF-8
  // check of the writer cannot fail; `replace` keeps it from throwing anyway.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace shared_signin
