// The start-up hand-off: when another of the maker's applications left a
// shared record, renew it with the service, trade the fresh access token for
// a one-time ticket and open the service's hand-off address instead of the
// start address. Runs on the main thread during the set-up step and blocks.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shared-signin/src/client.h"

namespace kavro {

// Why the hand-off fell back to the start address.
enum class OwnSigninReason { NoRecord, Refused, Offline, Busy, NoVault };

// "no-record", "refused", "offline", "busy", "no-vault".
std::string_view reason_word(OwnSigninReason reason);

// What the renewal gives: a new access token and a new refresh token.
struct RefreshReply {
  std::string token;
  std::string refresh_token;
};

// The renewal reply's JSON value: "token" and "refreshToken" must both be
// strings, else BadReply; other members are ignored.
std::expected<RefreshReply, shared_signin::NetError> parse_refresh_reply(
    const nlohmann::json& reply);

// Renews the sign-in: POST /api/auth/refresh with {"refreshToken": ...}.
std::expected<RefreshReply, shared_signin::NetError> refresh_tokens(
    const shared_signin::HttpClient& client, std::string_view refresh_token);

// The hand-off address for `start`, or why it fell back; writes one sign-in
// log line either way. Stores the sign-out marker found now in
// last_signed_out_seen first, so that the watcher only acts on later ones.
std::expected<std::string, OwnSigninReason> start_handoff(std::string_view start);

}  // namespace kavro
