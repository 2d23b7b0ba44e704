// Reading the shared record and the sign-out (see store.h).
#include "shared-signin/src/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "common/fd.h"
#include "shared-signin/src/dir.h"
#include "shared-signin/src/lock.h"

namespace shared_signin {
namespace {

// The marker's next value: past both the clock and the old value, so that
// every sign-out raises it (at the largest value it stays there).
std::int64_t next_marker(std::int64_t now, std::int64_t old) {
  const std::int64_t after_old = old == std::numeric_limits<std::int64_t>::max() ? old : old + 1;
  return std::max(now, after_old);
}

// Writes the marker: decimal digits and a line feed, replacing the file's
// content. A failure is ignored (the other applications are then not told).
void raise_marker(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a failure shows at the open
  const std::int64_t value = next_marker(now_ms(), read_signed_out_at(dir));
  const std::filesystem::path file = dir / kMarkerFileName;
  common::UniqueFd fd(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) return;
  const std::string text = std::to_string(value) + "\n";
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Asks the service to end the sign-in on every device. Neither the status
// nor the body is read; a failure changes nothing.
void log_out_on_service(const HttpClient& client, const SharedRecord& record) {
  nlohmann::ordered_json body;
  body["everywhere"] = true;
  body["refreshToken"] = record.refresh_token();
  HttpRequest request;
  request.url = client.origin + "/api/auth/logout";
  request.json_body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  request.read_body = false;
  (void)http_post(client, request);
}

}  // namespace

SharedStore SharedStore::make(std::string_view origin, std::string_view service_domain) {
  return SharedStore{shared_signin::vault_ids(service_domain), signin_dir(), kLockTimeout,
                     signin_client(origin)};
}

std::expected<std::optional<SharedRecord>, std::string> load_record(const SharedStore& store) {
  auto entry = vault_entry(store.vault_ids);
  if (!entry) return std::unexpected(entry.error());
  return load_record(*entry);
}

std::expected<std::optional<SharedRecord>, std::string> load_record(const VaultEntry& entry) {
  auto text = read_secret(entry);
  if (!text) {
    if (text.error().kind == SecretError::Kind::NoEntry) return std::optional<SharedRecord>();
    return std::unexpected(text.error().text);
  }
  return SharedRecord::from_json(*text);
}

std::expected<bool, SigninError> sign_out(const SharedStore& store) {
  auto lock = DeviceLock::acquire(store.dir, store.lock_timeout);
  if (!lock) return std::unexpected(SigninError::busy());

  auto record = load_record(store);
  if (!record) return std::unexpected(SigninError::no_vault());
  if (*record) log_out_on_service(store.client, **record);

  // Also when no valid record was read: an entry holding an invalid text
  // goes too.
  if (!vault_delete(store.vault_ids)) return std::unexpected(SigninError::no_vault());

  raise_marker(store.dir);
  return record->has_value();
}

}  // namespace shared_signin
