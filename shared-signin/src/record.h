// The shared record: who is signed in and the refresh token that keeps the
// sign-in alive, as JSON text in the secret store. Its rules, its JSON writer
// and its strict reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shared_signin {

// True if any byte lies outside A-Z, a-z, 0-9 and "+-./=_~".
bool token_has_bad_char(std::string_view token);

// A record that satisfies the rules: version 1, a user id of 1 to 64 ASCII
// letters, digits, "_" or "-", a refresh token of 16 to 4096 bytes without a
// bad character. Only make() and from_json() build one.
class SharedRecord {
 public:
  // A new record stamped with now_ms(), or nothing when a text breaks its
  // rule.
  static std::optional<SharedRecord> make(std::string_view user_id, std::string_view refresh_token);

  // The strict reader of the stored text: a JSON object (members "v",
  // "user_id", "refresh_token", "updated_at"; other members skipped; a
  // duplicate of one of these four, or a missing one of the first three, is
  // invalid; a missing "updated_at" is 0) or an array of 3 or 4 values in
  // that order, with JSON white space around it and nothing else. Integers
  // must be JSON integers within range; a fraction, null, a boolean or a
  // string in their place is invalid. Nothing for an invalid text.
  static std::optional<SharedRecord> from_json(std::string_view text);

  // {"v":1,"user_id":"...","refresh_token":"...","updated_at":N}, without
  // white space.
  std::string to_json() const;

  std::uint8_t v() const { return v_; }
  const std::string& user_id() const { return user_id_; }
  const std::string& refresh_token() const { return refresh_token_; }
  std::int64_t updated_at() const { return updated_at_; }

  friend bool operator==(const SharedRecord&, const SharedRecord&) = default;

 private:
  SharedRecord(std::uint8_t v, std::string user_id, std::string refresh_token,
               std::int64_t updated_at)
      : v_(v),
        user_id_(std::move(user_id)),
        refresh_token_(std::move(refresh_token)),
        updated_at_(updated_at) {}

  std::uint8_t v_;
  std::string user_id_;
  std::string refresh_token_;
  std::int64_t updated_at_;
};

}  // namespace shared_signin
