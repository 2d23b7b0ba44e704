// The secret-store entry that holds the shared record: one item of the
// freedesktop Secret Service's default collection, found by its attributes
// "service", "username" and "target" (always "default"), so that every
// application that uses those three attributes finds the same item. The calls
// block the calling thread on the session bus.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace shared_signin {

// The identifiers of the entry.
struct VaultIds {
  std::string service;  // the reversed service domain and ".desktop.signin"
  std::string user;     // "shared"
};

// The identifiers shared by every application of the maker's service:
// ("io.kavro.desktop.signin", "shared") for the service domain "kavro.io".
VaultIds vault_ids(std::string_view service_domain);

// Why a secret-store operation failed: "no entry" is a kind of its own; for
// every other failure the text is the secret-store client's message.
struct SecretError {
  enum class Kind { NoEntry, Other };
  Kind kind = Kind::Other;
  std::string text;
};

// A handle for the entry, bound to the session bus's Secret Service.
class VaultEntry {
 public:
  VaultEntry(VaultEntry&&) noexcept;
  VaultEntry& operator=(VaultEntry&&) noexcept;
  ~VaultEntry();

  const VaultIds& ids() const { return ids_; }

 private:
  struct Service;
  VaultEntry(VaultIds ids, std::unique_ptr<Service> service);

  VaultIds ids_;
  std::unique_ptr<Service> service_;

  friend std::expected<VaultEntry, std::string> vault_entry(const VaultIds& ids);
  friend std::expected<std::string, SecretError> read_secret(const VaultEntry& entry);
  friend std::expected<void, std::string> write_secret(const VaultEntry& entry,
                                                       std::string_view text);
  friend std::expected<void, SecretError> delete_secret(const VaultEntry& entry);
};

// Connects to the Secret Service of the session bus; fails with the client's
// message when there is no bus or no provider.
std::expected<VaultEntry, std::string> vault_entry(const VaultIds& ids);

// The entry's secret as text. Several matching items, a locked item that was
// not unlocked and a secret that is not UTF-8 are failures, like an
// unreachable store; a missing item is NoEntry.
std::expected<std::string, SecretError> read_secret(const VaultEntry& entry);

// Replaces the secret of the matching item, or creates the item in the
// default collection with exactly the three attributes and the text as a
// "text/plain" secret. Several matching items are a failure.
std::expected<void, std::string> write_secret(const VaultEntry& entry, std::string_view text);

// Removes every matching item; NoEntry when there was none.
std::expected<void, SecretError> delete_secret(const VaultEntry& entry);

// vault_entry, then write_secret.
std::expected<void, std::string> vault_store(const VaultIds& ids, std::string_view json);

// vault_entry, then delete_secret; a missing entry counts as deleted.
std::expected<void, std::string> vault_delete(const VaultIds& ids);

}  // namespace shared_signin
