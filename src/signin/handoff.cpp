// The start-up hand-off (see handoff.h).
#include "src/signin/handoff.h"

#include <fmt/format.h>

#include <optional>

#include "shared-signin/src/dir.h"
#include "shared-signin/src/lock.h"
#include "shared-signin/src/log.h"
#include "shared-signin/src/store.h"
#include "src/signin/service.h"
#include "src/signin/watcher.h"

namespace kavro {

using shared_signin::DeviceLock;
using shared_signin::handoff_url;
using shared_signin::http_post;
using shared_signin::HttpClient;
using shared_signin::HttpRequest;
using shared_signin::load_record;
using shared_signin::mint_ticket;
using shared_signin::NetError;
using shared_signin::path_of;
using shared_signin::read_reply;
using shared_signin::read_signed_out_at;
using shared_signin::SharedRecord;
using shared_signin::SharedStore;
using shared_signin::signin_log;
using shared_signin::vault_delete;
using shared_signin::vault_entry;
using shared_signin::write_secret;

namespace {

const std::string* string_member(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// The renewal and the ticket fail alike: a refusal is "refused", anything
// else "offline".
OwnSigninReason from_net(NetError error) {
  return error == NetError::Refused ? OwnSigninReason::Refused : OwnSigninReason::Offline;
}

// Steps under the device lock; the lock is the caller's and is released
// when the caller's guard ends, after the step that ended the flow.
std::expected<std::string, OwnSigninReason> renew_and_mint(const SharedStore& store) {
  // One entry for the read and the write of the renewed record.
  auto entry = vault_entry(store.vault_ids);
  if (!entry) return std::unexpected(OwnSigninReason::NoVault);
  auto loaded = load_record(*entry);
  if (!loaded) return std::unexpected(OwnSigninReason::NoVault);
  if (!*loaded) return std::unexpected(OwnSigninReason::NoRecord);
  const SharedRecord& record = **loaded;

  auto renewed = refresh_tokens(store.client, record.refresh_token());
  if (!renewed) {
    // A refused renewal means the stored sign-in is dead for every
    // application: it goes (a failure to delete is ignored).
    if (renewed.error() == NetError::Refused) (void)vault_delete(store.vault_ids);
    return std::unexpected(from_net(renewed.error()));
  }

  auto next = SharedRecord::make(record.user_id(), renewed->refresh_token);
  if (!next) return std::unexpected(OwnSigninReason::NoVault);
  if (!write_secret(*entry, next->to_json())) {
    return std::unexpected(OwnSigninReason::NoVault);
  }

  auto ticket = mint_ticket(store.client, renewed->token);
  if (!ticket) {
    if (ticket.error() == NetError::Refused) (void)vault_delete(store.vault_ids);
    return std::unexpected(from_net(ticket.error()));
  }
  return std::move(*ticket);
}

}  // namespace

std::string_view reason_word(OwnSigninReason reason) {
  switch (reason) {
    case OwnSigninReason::NoRecord:
      return "no-record";
    case OwnSigninReason::Refused:
      return "refused";
    case OwnSigninReason::Offline:
      return "offline";
    case OwnSigninReason::Busy:
      return "busy";
    case OwnSigninReason::NoVault:
      return "no-vault";
  }
  return "no-record";
}

std::expected<RefreshReply, NetError> parse_refresh_reply(const nlohmann::json& reply) {
  const std::string* token = string_member(reply, "token");
  const std::string* refresh = string_member(reply, "refreshToken");
  if (token == nullptr || refresh == nullptr) return std::unexpected(NetError::BadReply);
  return RefreshReply{*token, *refresh};
}

std::expected<RefreshReply, NetError> refresh_tokens(const HttpClient& client,
                                                     std::string_view refresh_token) {
  nlohmann::json body = nlohmann::json::object();
  body["refreshToken"] = std::string(refresh_token);
  HttpRequest request;
  request.url = client.origin + "/api/auth/refresh";
  request.json_body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto reply = http_post(client, request);
  if (!reply) return std::unexpected(reply.error());
  auto value = read_reply(*reply);
  if (!value) return std::unexpected(value.error());
  return parse_refresh_reply(*value);
}

std::expected<std::string, OwnSigninReason> start_handoff(std::string_view start) {
  const SharedStore store = shared_store();
  // Before the lock: a sign-out from before this start is never acted on.
  last_signed_out_seen.exchange(read_signed_out_at(store.dir));

  std::expected<std::string, OwnSigninReason> ticket = std::unexpected(OwnSigninReason::Busy);
  if (auto lock = DeviceLock::acquire(store.dir, store.lock_timeout)) {
    ticket = renew_and_mint(store);
    lock->release();
  }
  if (!ticket) {
    signin_log(fmt::format("start: own sign-in ({})", reason_word(ticket.error())));
    return std::unexpected(ticket.error());
  }
  std::string address = handoff_url(store.client.origin, *ticket, path_of(start));
  signin_log("start: shared session \u2192 ticket hand-off");
  return address;
}

}  // namespace kavro
