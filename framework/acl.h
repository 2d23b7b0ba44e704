// Permission manifests, the command access tables that the command bridge
// tests every page call against, the test itself, and the bridge's refusal
// texts.
#pragma once

#include <fmt/format.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "framework/url.h"
#include "framework/url_pattern.h"

namespace fw {

// ---------------------------------------------------------------------------
// Permission manifests

// Key of the application's own manifest in the table of manifests. While it is
// present, calls of the application's own commands from embedded pages are
// tested too.
inline constexpr std::string_view app_manifest_id = "__app-acl__";

enum class PermissionKind { allow, deny };

// The identifier of the permission that allows or denies one command:
// "allow-" or "deny-", then the command name with every "_" turned into "-".
std::string permission_id(PermissionKind kind, std::string_view command);

// The command name under which a page calls an operation of a group:
// "plugin:" + group + "|" + operation.
std::string plugin_command(std::string_view group, std::string_view operation);

// Scope values, each kept as its JSON text; the command that receives a grant
// reads the ones it understands.
using ScopeValues = std::vector<std::string>;

struct CommandPermission {
  std::string identifier;  // equal to the key it stands under
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
  std::optional<std::string> description;
  std::optional<std::uint64_t> version;  // positive when present
  std::optional<ScopeValues> allowed_scope;
  std::optional<ScopeValues> denied_scope;
  std::optional<std::vector<std::string>> platforms;  // none: every platform
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // identifiers, in stored order
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, CommandPermission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<std::string> scope_schema;  // JSON text of the schema

  // The permission under that identifier, or nullptr.
  const CommandPermission* find(std::string_view identifier) const;
};

// A manifest holding, for each command, the permission that allows it and the
// one that denies it, named by permission_id; nothing else but the given
// default set.
PermissionManifest command_manifest(std::span<const std::string_view> commands,
                                    std::optional<PermissionSet> default_set = std::nullopt);

// ---------------------------------------------------------------------------
// Command access tables

// A window or web-view label glob, matched against the whole label,
// case-sensitively; "*" matches any run of characters, the empty run included.
class LabelPattern {
 public:
  // Nothing for a text using glob syntax that is not supported here ("?",
  // "[", "]"): such a pattern would otherwise be matched literally, which is
  // not what its author meant.
  static std::optional<LabelPattern> compile(std::string_view text);

  bool matches(std::string_view label) const { return glob_.matches(label); }
  const std::string& text() const { return glob_.text(); }

 private:
  explicit LabelPattern(WildcardPattern glob) : glob_(std::move(glob)) {}
  WildcardPattern glob_;
};

// The application's own pages, served by the framework from the asset table.
// As a grant's context it admits exactly them; as the origin of a call it says
// that the calling web view shows one of them.
struct EmbeddedPages {
  bool operator==(const EmbeddedPages&) const = default;
};
inline constexpr EmbeddedPages embedded_pages{};

// Which pages a grant admits: the embedded pages, or the remote pages whose
// address matches the pattern. Neither ever admits the other kind.
using OriginContext = std::variant<EmbeddedPages, UrlPattern>;

struct CommandGrant {
  std::optional<std::string> scope;          // a key of CommandAccess::command_scopes
  std::vector<LabelPattern> window_labels;   // tried after webview_labels
  std::vector<LabelPattern> webview_labels;  // tried first
  OriginContext context;
};

// A table from command name (exactly as the page sends it) to its grants,
// kept sorted by name (byte order) in one array, with a hash index beside it:
// a lookup, done for every page call, is one hash and usually one compare.
class CommandTable {
 public:
  struct Entry {
    std::string command;
    std::vector<CommandGrant> grants;
  };

  void reserve(std::size_t entries);
  // False (and nothing changes) when the command already has an entry.
  // Inserting in sorted order appends; inserting out of order re-indexes.
  bool insert(std::string command, std::vector<CommandGrant> grants);

  // The grants of the command, or nullptr when the table does not hold it.
  const std::vector<CommandGrant>* find(std::string_view command) const;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.cbegin(); }
  auto end() const { return entries_.cend(); }

 private:
  void reindex(std::size_t capacity);
  void add_to_index(std::size_t position);

  std::vector<Entry> entries_;
  // Open addressing with linear probing: each slot holds an entry's position
  // plus one, or 0 when free. A power of two, at least twice the entries.
  std::vector<std::uint32_t> slots_;
};

struct CommandAccess {
  CommandTable allowed;
  CommandTable denied;
  std::map<std::string, ScopeValues, std::less<>> command_scopes;  // by scope reference
  std::map<std::string, ScopeValues, std::less<>> global_scopes;   // by manifest identifier
};

// The grants of one command that admit a call, in their order; empty when the
// call is refused. It points into the table it came from (which never changes
// after it is built) and allocates nothing. Only a command's first
// max_grants grants are ever consulted: a longer list can refuse more, never
// admit more.
class AdmittingGrants {
 public:
  static constexpr std::size_t max_grants = 64;

  class iterator {
   public:
    using value_type = CommandGrant;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const CommandGrant* grants, std::uint64_t mask) : grants_(grants), mask_(mask) {}
    const CommandGrant& operator*() const { return grants_[std::countr_zero(mask_)]; }
    iterator& operator++() {
      mask_ &= mask_ - 1;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return mask_ == other.mask_; }

   private:
    const CommandGrant* grants_ = nullptr;
    std::uint64_t mask_ = 0;
  };

  AdmittingGrants() = default;
  AdmittingGrants(const CommandGrant* grants, std::uint64_t mask) : grants_(grants), mask_(mask) {}

  bool allowed() const { return mask_ != 0; }
  explicit operator bool() const { return allowed(); }
  bool empty() const { return mask_ == 0; }
  std::size_t size() const { return static_cast<std::size_t>(std::popcount(mask_)); }
  // Bit i is set when the command's grant i admits the call.
  std::uint64_t mask() const { return mask_; }

  iterator begin() const { return {grants_, mask_}; }
  iterator end() const { return {grants_, 0}; }

 private:
  const CommandGrant* grants_ = nullptr;
  std::uint64_t mask_ = 0;
};

// The test of one page call: `command` as the page sent it, the labels of the
// calling window and of its web view, and where the calling page comes from.
// 1. A denied entry of the command whose context admits the origin refuses
//    the call (labels are not looked at).
// 2. A command without an allowed entry is refused.
// 3. Otherwise each grant, in order, admits the call when its context admits
//    the origin and the web view's label matches one of its web-view label
//    patterns or the window's label one of its window label patterns.
// The result holds the admitting grants.
AdmittingGrants check_command_access(const CommandAccess& access, std::string_view command,
                                     std::string_view window_label, std::string_view webview_label,
                                     EmbeddedPages origin);
// A remote page at an address the caller has already parsed.
AdmittingGrants check_command_access(const CommandAccess& access, std::string_view command,
                                     std::string_view window_label, std::string_view webview_label,
                                     const Url& page);
// A remote page at the full address given; parsed here. An address that does
// not parse passes no context.
AdmittingGrants check_command_access(const CommandAccess& access, std::string_view command,
                                     std::string_view window_label, std::string_view webview_label,
                                     std::string_view page_address);

// ---------------------------------------------------------------------------
// The command bridge's refusal texts

// "Command <full command name> not allowed by ACL".
inline std::string not_allowed_by_acl(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}
// "plugin <group name> not found".
inline std::string plugin_not_found(std::string_view group) {
  return fmt::format("plugin {} not found", group);
}
// "Command <command or operation name> not found".
inline std::string command_not_found(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

}  // namespace fw
