// The sign-in commands (see commands.h).
#include "src/signin/commands.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "common/text.h"
#include "framework/args.h"
#include "framework/runtime.h"
#include "framework/url.h"
#include "framework/website_data.h"
#include "shared-signin/src/dir.h"
#include "shared-signin/src/lock.h"
#include "shared-signin/src/log.h"
#include "src/panel.h"
#include "src/signin/enabled.h"
#include "src/signin/service.h"
#include "src/signin/watcher.h"

namespace kavro {

using shared_signin::ClientSession;
using shared_signin::DeviceLock;
using shared_signin::exchange_ticket;
using shared_signin::kLockTimeout;
using shared_signin::load_record;
using shared_signin::mint_ticket;
using shared_signin::NetError;
using shared_signin::read_signed_out_at;
using shared_signin::SharedRecord;
using shared_signin::SharedStore;
using shared_signin::sign_out;
using shared_signin::signin_dir;
using shared_signin::signin_log;
using shared_signin::SigninError;
using shared_signin::vault_store;

namespace {

using Outcome = std::expected<bool, SigninError>;

SigninError from_net(NetError error) {
  switch (error) {
    case NetError::Refused:
      return SigninError::refused();
    case NetError::Unavailable:
      return SigninError::other("unavailable");
    case NetError::BadReply:
      break;
  }
  return SigninError::other("bad-reply");
}

SharedStore store_on(const std::filesystem::path& dir) {
  return SharedStore{vault_ids(), dir, kLockTimeout, signin_client()};
}

// Writes "<what>: shared record written" or "<what>: <word>".
Outcome logged(std::string_view what, Outcome outcome) {
  signin_log(fmt::format("{}: {}", what,
                         outcome ? std::string("shared record written") : outcome.error().word()));
  return outcome;
}

// The session as the shared record, under the lock the caller holds.
Outcome store_session(const SharedStore& store, const ClientSession& session) {
  auto record = SharedRecord::make(session.user_id, session.refresh_token);
  if (!record) return std::unexpected(SigninError::no_vault());
  if (!vault_store(store.vault_ids, record->to_json())) {
    return std::unexpected(SigninError::no_vault());
  }
  return true;
}

// Exchanges `ticket` and stores the session; `access` (when given) is first
// traded for the ticket. The lock is held across every request.
Outcome publish(const std::filesystem::path& dir, const std::optional<std::string>& access,
                const std::string& ticket_in, std::string_view blank_word) {
  const SharedStore store = store_on(dir);
  const std::string& given = access ? *access : ticket_in;
  if (common::trim_whitespace(given).empty())
    return std::unexpected(SigninError::other(std::string(blank_word)));
  auto lock = DeviceLock::acquire(store.dir, store.lock_timeout);
  if (!lock) return std::unexpected(SigninError::busy());
  std::string ticket = ticket_in;
  if (access) {
    auto minted = mint_ticket(store.client, *access);
    if (!minted) return std::unexpected(from_net(minted.error()));
    ticket = std::move(*minted);
  }
  auto session = exchange_ticket(store.client, ticket);
  if (!session) return std::unexpected(from_net(session.error()));
  return store_session(store, *session);
}

// Runs `work` on the blocking pool and `then` with its result on a worker
// thread, without holding a worker while the work runs. The result cannot
// be joined when the job is dropped before `then` got it (the runtime let go
// of the job); `then` then gets nothing, from whichever thread drops it.
template <class R>
class Joined {
 public:
  using Then = std::move_only_function<void(std::optional<R>)>;
  explicit Joined(Then then) : then_(std::move(then)) {}
  Joined(Joined&& other) noexcept : then_(std::exchange(other.then_, nullptr)) {}
  Joined& operator=(Joined&&) = delete;
  Joined(const Joined&) = delete;
  ~Joined() {
    if (then_) std::exchange(then_, nullptr)(std::nullopt);
  }
  void operator()(R result) { std::exchange(then_, nullptr)(std::move(result)); }

 private:
  Then then_;
};

template <class R>
void run_blocking(std::move_only_function<R()> work,
                  std::move_only_function<void(std::optional<R>)> then) {
  fw::Runtime::get().spawn_blocking(std::move(work), Joined<R>(std::move(then)));
}

// Takes one argument; a failure answers the call.
template <class T>
std::optional<T> arg_or_reply_error(fw::CommandCall& call, fw::Result<T> arg) {
  if (!arg) {
    call.reply.error(arg.error());
    return std::nullopt;
  }
  return std::move(*arg);
}

void reply_outcome(fw::Reply& reply, const std::optional<Outcome>& outcome) {
  if (!outcome) return reply.error(std::string(kWorkerLost));
  if (!*outcome) return reply.error(outcome->error().word());
  reply.ok(fw::bool_reply(**outcome));
}

// Mint and share: false while the shared sign-in is switched off for this
// application, else the blocking work.
void publish_task(fw::CommandCall&& call, const char* key,
                  Outcome (*blocking)(const std::filesystem::path&, const std::string&)) {
  auto value = arg_or_reply_error(call, fw::command_string_arg(call, key));
  if (!value) return;
  if (!shared_signin_enabled()) return call.reply.ok(fw::bool_reply(false));
  std::filesystem::path dir = signin_dir();
  run_blocking<Outcome>(
      [dir = std::move(dir), value = std::move(*value), blocking] { return blocking(dir, value); },
      [reply = std::move(call.reply)](std::optional<Outcome> outcome) mutable {
        reply_outcome(reply, outcome);
      });
}

// This application's own sign-out is not one from elsewhere: the marker it
// just raised counts as seen, so the watcher leaves it alone.
void note_own_sign_out() {
  last_signed_out_seen.exchange(read_signed_out_at(signin_dir()));
}

// The common part of both forget commands: false while the shared sign-in
// is switched off, else the sign-out's outcome (nothing when its work could
// not be joined).
// With `own`, an outcome that is not a failure first marks the marker as
// seen; after a sign-out that happens on the blocking thread right as
// forget_blocking returns, which leaves the watcher the shortest possible
// moment in which it could take the new marker for a sign-out elsewhere.
void run_forget(bool own, std::move_only_function<void(std::optional<Outcome>)> then) {
  if (!shared_signin_enabled()) {
    if (own) note_own_sign_out();
    return then(Outcome(false));
  }
  run_blocking<Outcome>(
      [dir = signin_dir(), own] {
        Outcome outcome = forget_blocking(dir);
        if (outcome && own) note_own_sign_out();
        return outcome;
      },
      std::move(then));
}

}  // namespace

Outcome mint_blocking(const std::filesystem::path& dir, const std::string& access) {
  return logged("mint", publish(dir, access, std::string(), "bad-token"));
}

Outcome adopt_blocking(const std::filesystem::path& dir, const std::string& ticket) {
  return logged("adopt", publish(dir, std::nullopt, ticket, "bad-ticket"));
}

Outcome forget_blocking(const std::filesystem::path& dir) {
  Outcome outcome = [&] {
    const SharedStore store = store_on(dir);
    return sign_out(store);
  }();
  if (!outcome) {
    signin_log(fmt::format("forget: {}", outcome.error().word()));
  } else {
    signin_log(*outcome ? "forget: record removed" : "forget: no record");
  }
  return outcome;
}

void signin_state_command(fw::CommandCall&& call) {
  bool signed_in = false;
  if (shared_signin_enabled()) {
    // A secret store that cannot be read counts as signed out.
    auto record = load_record(shared_store());
    signed_in = record && record->has_value();
  }
  call.reply.ok(nlohmann::json{{"signed_in", signed_in}});
}

void signin_mint_task(fw::CommandCall&& call) {
  publish_task(std::move(call), "access", mint_blocking);
}

void signin_share_task(fw::CommandCall&& call) {
  publish_task(std::move(call), "ticket", adopt_blocking);
}

void signin_forget_task(fw::CommandCall&& call) {
  run_forget(false, [reply = std::move(call.reply)](std::optional<Outcome> outcome) mutable {
    reply_outcome(reply, outcome);
  });
}

void signin_forget_here_task(fw::CommandCall&& call) {
  auto window = arg_or_reply_error(call, fw::command_window_arg(call));
  if (!window) return;
  run_forget(true, [window = std::move(*window),
                    reply = std::move(call.reply)](std::optional<Outcome> outcome) mutable {
    if (!outcome || !*outcome) return reply_outcome(reply, outcome);
    const bool removed = **outcome;
    signin_log("forget: this app clears its cookies now");
    // The panel is loaded once the clear has finished (GTK thread), so that
    // it is not requested with the old cookies; a failed clear is ignored.
    fw::clear_browsing_data(window, [window, reply = std::move(reply), removed](auto) mutable {
      {
        const fw::Window view = std::move(window);  // released before the answer
        if (auto panel = fw::parse_url(panel_address())) (void)view.navigate(panel->href());
      }
      reply.ok(fw::bool_reply(removed));
    });
  });
}

}  // namespace kavro
