// The context of one sign-in operation (SharedStore), the failure of a
// sign-in operation (SigninError), reading the shared record, and the
// sign-out of every application of the user at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/src/client.h"
#include "shared-signin/src/record.h"
#include "shared-signin/src/vault.h"

namespace shared_signin {

// What one sign-in operation works with; built by the operation, dropped
// when it ends.
struct SharedStore {
  VaultIds vault_ids;
  std::filesystem::path dir;
  std::chrono::milliseconds lock_timeout;
  HttpClient client;

  // For the service at `origin` whose domain is `service_domain`:
  // vault_ids(service_domain), signin_dir(), 3 s, signin_client(origin).
  static SharedStore make(std::string_view origin, std::string_view service_domain);
};

// Why a sign-in operation failed, with the word that is logged, handed to
// the page or printed.
class SigninError {
 public:
  enum class Kind : std::uint8_t { Busy = 0, Refused = 1, NoVault = 2, Other = 3 };

  static SigninError busy() { return SigninError(Kind::Busy, "busy"); }
  static SigninError refused() { return SigninError(Kind::Refused, "refused"); }
  static SigninError no_vault() { return SigninError(Kind::NoVault, "no-vault"); }
  // The word is the text itself ("unavailable", "bad-reply", ...).
  static SigninError other(std::string word) { return SigninError(Kind::Other, std::move(word)); }

  Kind kind() const { return kind_; }
  const std::string& word() const { return word_; }

  friend bool operator==(const SigninError&, const SigninError&) = default;

 private:
  SigninError(Kind kind, std::string word) : kind_(kind), word_(std::move(word)) {}
  Kind kind_;
  std::string word_;
};

// The shared record in the store's entry: a record; nothing when there is no
// entry or its text is not a valid record (the entry is left as it is); or
// the secret store's error text. Blocks on the session bus.
std::expected<std::optional<SharedRecord>, std::string> load_record(const SharedStore& store);
// The same through an entry that the caller keeps: a write_secret on it
// right after reuses what this read found in the secret store.
std::expected<std::optional<SharedRecord>, std::string> load_record(const VaultEntry& entry);

// Signs the user out everywhere, under the device lock: asks the service to
// end the sign-in (best effort, outcome ignored), deletes the entry, and
// raises the sign-out marker to max(now, old + 1). True when a valid record
// was removed, false when there was none; Busy when the lock was not taken,
// NoVault when the secret store failed (nothing further is done then).
// Blocks the calling thread.
std::expected<bool, SigninError> sign_out(const SharedStore& store);

}  // namespace shared_signin
