// The five sign-in commands of the service's page: whether a shared sign-in
// exists, publishing the page's own sign-in as the shared record (from an
// access token or a one-time ticket), and signing out everywhere (also
// resetting the calling window). Their blocking work runs on the runtime's
// blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "framework/bridge.h"
#include "shared-signin/src/store.h"

namespace kavro {

// The rejection when the caller is not the application's own page. Every
// command here but kavro_signin_forget answers only that page; the
// dispatcher refuses any other before the command runs.
inline constexpr std::string_view kNotOwnPage = "no";
// The rejection when the blocking work ended without a result: the job was
// dropped before its result reached the task.
inline constexpr std::string_view kWorkerLost = "worker";

// Blocking work (blocking pool). Each builds its own SharedStore on `dir`
// and writes its one sign-in log line.
// Trades the access token for a ticket, the ticket for a session, and
// stores the session as the shared record, under the device lock.
std::expected<bool, shared_signin::SigninError> mint_blocking(const std::filesystem::path& dir,
                                                              const std::string& access);
// The same from a ticket the page already has.
std::expected<bool, shared_signin::SigninError> adopt_blocking(const std::filesystem::path& dir,
                                                               const std::string& ticket);
// Signs out everywhere: true when a record was removed.
std::expected<bool, shared_signin::SigninError> forget_blocking(const std::filesystem::path& dir);

// kavro_signin_state: inline, on the GTK thread.
void signin_state_command(fw::CommandCall&& call);
// The task bodies of kavro_signin_mint, kavro_signin_share,
// kavro_signin_forget and kavro_signin_forget_here (a worker thread): the
// command handler starts each as a task, and the task answers the call when
// it ends.
void signin_mint_task(fw::CommandCall&& call);
void signin_share_task(fw::CommandCall&& call);
void signin_forget_task(fw::CommandCall&& call);
void signin_forget_here_task(fw::CommandCall&& call);

}  // namespace kavro
