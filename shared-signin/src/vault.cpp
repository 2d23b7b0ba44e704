// The secret-store entry on libsecret's synchronous API (see vault.h). Each
// call runs a private main context of libsecret on the calling thread until
// the Secret Service answers over the session bus.
#include "shared-signin/src/vault.h"

#include <libsecret/secret.h>

#include <optional>
#include <utility>
#include <vector>

#include "shared-signin/src/text.h"

namespace shared_signin {
namespace {

constexpr const char* kTarget = "default";
constexpr const char* kLabel = "Kavro desktop applications: shared sign-in";

// Owners of the GLib and libsecret values used here.
struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// A GError out-parameter that frees what it receives.
class ErrorOut {
 public:
  ErrorOut() = default;
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  ~ErrorOut() {
    if (error_ != nullptr) g_error_free(error_);
  }
  GError** out() { return &error_; }
  std::string text(std::string_view fallback) const {
    return error_ != nullptr && error_->message != nullptr ? std::string(error_->message)
                                                           : std::string(fallback);
  }

 private:
  GError* error_ = nullptr;
};

// The attributes are matched as plain strings, and the schema's name is not
// matched, so that items that other applications stored (under their own
// schema name, or none) are found too.
// (The schema's name is never stored either: see write_secret.)
const SecretSchema kSchema = {
    .name = "kavro.SharedSignin",
    .flags = SECRET_SCHEMA_DONT_MATCH_NAME,
    .attributes =
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    .reserved = 0,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .reserved4 = nullptr,
    .reserved5 = nullptr,
    .reserved6 = nullptr,
    .reserved7 = nullptr,
};

// The labels of a domain in reverse order, joined by dots ("kavro.io" gives
// "io.kavro").
std::string reversed_domain(std::string_view domain) {
  std::string out;
  while (!domain.empty()) {
    const auto dot = domain.rfind('.');
    const std::string_view label = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (!out.empty()) out += '.';
    out += label;
    domain = dot == std::string_view::npos ? std::string_view() : domain.substr(0, dot);
  }
  return out;
}

// The three attributes; the table borrows the texts of `ids`.
HashTablePtr attributes_of(const VaultIds& ids) {
  HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"),
                      const_cast<char*>(ids.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("username"),
                      const_cast<char*>(ids.user.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("target"), const_cast<char*>(kTarget));
  return table;
}

}  // namespace

namespace {
using Items = std::vector<GObjectPtr<SecretItem>>;

// Another reference to each item.
Items share(const Items& items) {
  Items out;
  for (const auto& item : items) {
    out.emplace_back(static_cast<SecretItem*>(g_object_ref(item.get())));
  }
  return out;
}
}  // namespace

struct VaultEntry::Service {
  GObjectPtr<SecretService> service;
  // The items that the last read found, until a write or delete: a write
  // right after the read (the renewal under the device lock) goes to them
  // without looking the collection up again.
  std::optional<Items> read_items;
};

namespace {

// The items of the default collection that carry the three attributes (with
// their secrets when `load_secrets`); none when there is no default
// collection.
std::expected<Items, std::string> matching_items(SecretService* service, const VaultIds& ids,
                                                 bool load_secrets) {
  ErrorOut error;
  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  if (!collection) {
    if (*error.out() != nullptr) {
      return std::unexpected(error.text("cannot open the default collection"));
    }
    return Items{};
  }
  const auto flags = static_cast<SecretSearchFlags>(
      SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  HashTablePtr attributes = attributes_of(ids);
  GList* found = secret_collection_search_sync(collection.get(), &kSchema, attributes.get(), flags,
                                               nullptr, error.out());
  if (*error.out() != nullptr) {
    g_list_free_full(found, g_object_unref);
    return std::unexpected(error.text("cannot search the secret store"));
  }
  Items items;
  for (GList* l = found; l != nullptr; l = l->next) {
    items.emplace_back(static_cast<SecretItem*>(l->data));  // takes the list's reference
  }
  g_list_free(found);
  return items;
}

}  // namespace

VaultEntry::VaultEntry(VaultIds ids, std::unique_ptr<Service> service)
    : ids_(std::move(ids)), service_(std::move(service)) {}
VaultEntry::VaultEntry(VaultEntry&&) noexcept = default;
VaultEntry& VaultEntry::operator=(VaultEntry&&) noexcept = default;
VaultEntry::~VaultEntry() = default;

VaultIds vault_ids(std::string_view service_domain) {
  return VaultIds{reversed_domain(service_domain) + ".desktop.signin", "shared"};
}

std::expected<VaultEntry, std::string> vault_entry(const VaultIds& ids) {
  ErrorOut error;
  GObjectPtr<SecretService> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (!service) return std::unexpected(error.text("cannot reach the Secret Service"));
  return VaultEntry(ids, std::make_unique<VaultEntry::Service>(std::move(service)));
}

std::expected<std::string, SecretError> read_secret(const VaultEntry& entry) {
  entry.service_->read_items.reset();
  auto items = matching_items(entry.service_->service.get(), entry.ids_, true);
  if (!items) return std::unexpected(SecretError{SecretError::Kind::Other, items.error()});
  entry.service_->read_items = share(*items);
  if (items->empty()) return std::unexpected(SecretError{SecretError::Kind::NoEntry, "no entry"});
  if (items->size() > 1) {
    return std::unexpected(
        SecretError{SecretError::Kind::Other, "several secret-store items match the entry"});
  }
  SecretValuePtr value(secret_item_get_secret(items->front().get()));
  if (!value) {
    return std::unexpected(
        SecretError{SecretError::Kind::Other, "the secret-store item is locked"});
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  if (!is_utf8(text)) {
    return std::unexpected(
        SecretError{SecretError::Kind::Other, "the stored secret is not UTF-8 text"});
  }
  return text;
}

std::expected<void, std::string> write_secret(const VaultEntry& entry, std::string_view text) {
  SecretService* service = entry.service_->service.get();
  std::optional<Items> read = std::exchange(entry.service_->read_items, std::nullopt);
  auto items = read ? std::expected<Items, std::string>(std::move(*read))
                    : matching_items(service, entry.ids_, false);
  if (!items) return std::unexpected(items.error());
  if (items->size() > 1) return std::unexpected("several secret-store items match the entry");

  SecretValuePtr value(
      secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
  ErrorOut error;
  if (items->size() == 1) {
    if (!secret_item_set_secret_sync(items->front().get(), value.get(), nullptr, error.out())) {
      return std::unexpected(error.text("cannot write the secret"));
    }
    return {};
  }
  // No schema here: with one, libsecret would add an "xdg:schema" attribute,
  // and the item must carry the three attributes alone.
  HashTablePtr attributes = attributes_of(entry.ids_);
  if (!secret_service_store_sync(service, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 kLabel, value.get(), nullptr, error.out())) {
    return std::unexpected(error.text("cannot store the secret"));
  }
  return {};
}

std::expected<void, SecretError> delete_secret(const VaultEntry& entry) {
  entry.service_->read_items.reset();
  auto items = matching_items(entry.service_->service.get(), entry.ids_, false);
  if (!items) return std::unexpected(SecretError{SecretError::Kind::Other, items.error()});
  if (items->empty()) return std::unexpected(SecretError{SecretError::Kind::NoEntry, "no entry"});
  for (const auto& item : *items) {
    ErrorOut error;
    if (!secret_item_delete_sync(item.get(), nullptr, error.out())) {
      return std::unexpected(
          SecretError{SecretError::Kind::Other, error.text("cannot delete the secret")});
    }
  }
  return {};
}

std::expected<void, std::string> vault_store(const VaultIds& ids, std::string_view json) {
  auto entry = vault_entry(ids);
  if (!entry) return std::unexpected(entry.error());
  return write_secret(*entry, json);
}

std::expected<void, std::string> vault_delete(const VaultIds& ids) {
  auto entry = vault_entry(ids);
  if (!entry) return std::unexpected(entry.error());
  auto deleted = delete_secret(*entry);
  if (!deleted && deleted.error().kind != SecretError::Kind::NoEntry) {
    return std::unexpected(deleted.error().text);
  }
  return {};
}

}  // namespace shared_signin
