// The command access test of a page call, and the permission and table
// helpers it relies on.
#include <algorithm>
#include <functional>

#include "framework/acl.h"

namespace fw {
namespace {

// Where a call comes from: an embedded page, or a remote page whose address
// is `page` (nullptr when the address did not parse: such a page passes no
// context at all).
struct Caller {
  bool embedded = false;
  const UrlPattern::Input* page = nullptr;
};

// The denial loop in check uses this in full, while the grant loop repeats its two halves
// separately so that the label tests can run between them. A change to which callers a context
// admits has to be made in both places.
bool context_admits(const OriginContext& context, const Caller& caller) {
  if (const auto* pattern = std::get_if<UrlPattern>(&context)) {
    return caller.page != nullptr && pattern->test(*caller.page);
  }
  return caller.embedded;
}

// Both add_to_index and find start probing from this hash, so they must go on sharing it;
// otherwise a stored command would not be found.
std::size_t command_hash(std::string_view command) {
  return std::hash<std::string_view>{}(command);
}

// An empty list matches nothing, so a grant whose two label lists are both empty admits no call.
bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns, [label](const LabelPattern& p) { return p.matches(label); });
}

// The result points into access.allowed, so that table must outlive it and stay unchanged while it
// is in use.
AdmittingGrants check(const CommandAccess& access, std::string_view command,
                      std::string_view window_label, std::string_view webview_label,
                      const Caller& caller) {
  // Denials come first and a single match ends the test, whatever the grants say. Unlike the
  // grants, the denials are read without a limit on their number.
  if (const auto* denied = access.denied.find(command)) {
    for (const CommandGrant& grant : *denied) {
      if (context_admits(grant.context, caller)) return {};
    }
  }
  const auto* grants = access.allowed.find(command);
  if (grants == nullptr) return {};

  // The mask has one bit per grant, 64 in all; shifting by 64 or more would be undefined
  // behaviour.
  const std::size_t count = std::min(grants->size(), AdmittingGrants::max_grants);
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const CommandGrant& grant = (*grants)[i];
    // Cheapest first: whether the context is of the caller's kind, then the
    // labels (short literal compares), and only then the origin pattern.
    const auto* pattern = std::get_if<UrlPattern>(&grant.context);
    // A caller with neither field set counts as remote here: embedded grants are skipped at this
    // line, and pattern grants fail below on the null page.
    if ((pattern == nullptr) != caller.embedded) continue;
    // One matching list is enough, and each label is only compared with the patterns of its own
    // kind.
    if (!any_matches(grant.webview_labels, webview_label) &&
        !any_matches(grant.window_labels, window_label)) {
      continue;
    }
    if (pattern != nullptr && (caller.page == nullptr || !pattern->test(*caller.page))) continue;
    // The one must be 64 bits wide, as a plain int could not reach the upper grants. If grants 0
    // and 2 admit the call, the mask is 1 + 4 = 5, and iterating the result yields those two in
    // that order.
    mask |= std::uint64_t{1} << i;
  }
  return {grants->data(), mask};
}

}  // namespace

// The command "read_text" with allow gives "allow-read-text". The mapping cannot be reversed,
// since "a_b" and "a-b" give the same identifier.
std::string permission_id(PermissionKind kind, std::string_view command) {
  std::string id(kind == PermissionKind::allow ? "allow-" : "deny-");
  id.reserve(id.size() + command.size());
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

std::string plugin_command(std::string_view group, std::string_view operation) {
  std::string name;
  // The 8 covers the seven characters of "plugin:" and the one "|".
  name.reserve(8 + group.size() + operation.size());
  name.append("plugin:").append(group).append("|").append(operation);
  return name;
}

const CommandPermission* PermissionManifest::find(std::string_view identifier) const {
  const auto it = permissions.find(identifier);
  return it == permissions.end() ? nullptr : &it->second;
}

PermissionManifest command_manifest(std::span<const std::string_view> commands,
                                    std::optional<PermissionSet> default_set) {
  PermissionManifest manifest;
  manifest.default_set = std::move(default_set);
  // Every allow- identifier sorts before every deny- one, and the naming rule
  // keeps the commands' order, so with sorted commands each insertion lands
  // at the end, where the hint points.
  for (const PermissionKind kind : {PermissionKind::allow, PermissionKind::deny}) {
    for (std::string_view command : commands) {
      std::string id = permission_id(kind, command);
      // The hint affects speed only: with unsorted commands the map still puts each key in its
      // right place. The key is copied from id, which is why id can still be moved into the
      // permission afterwards. If the identifier exists already, the existing permission is
      // returned and the command is added to its list.
      const auto it = manifest.permissions.try_emplace(manifest.permissions.end(), id);
      CommandPermission& permission = it->second;
      permission.identifier = std::move(id);
      (kind == PermissionKind::allow ? permission.allowed : permission.denied)
          .emplace_back(command);
    }
  }
  return manifest;
}

std::optional<LabelPattern> LabelPattern::compile(std::string_view text) {
  if (text.find_first_of("?[]") != std::string_view::npos) return std::nullopt;
  return LabelPattern(WildcardPattern(std::string(text)));
}

void CommandTable::reserve(std::size_t entries) {
  entries_.reserve(entries);
  // Sizing the index here spares the appends that follow from rebuilding it. For 100 entries,
  // reindex doubles 16 up to 256, the first power of two that is not below 200.
  if (2 * entries > slots_.size()) reindex(entries);
}

void CommandTable::reindex(std::size_t capacity) {
  // The size stays a power of two so that "& mask" can stand in for a modulo when probing.
  std::size_t slots = 16;
  while (slots < 2 * capacity) slots *= 2;
  // Old slots are all cleared because the positions they hold may no longer be right.
  slots_.assign(slots, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) add_to_index(i);
}

// Needs at least one free slot, or the loop would not end; keeping the slots at twice the entries
// guarantees it. Duplicates are not looked for here, as insert has already refused them.
void CommandTable::add_to_index(std::size_t position) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = command_hash(entries_[position].command) & mask;; at = (at + 1) & mask) {
    if (slots_[at] == 0) {
      slots_[at] = static_cast<std::uint32_t>(position + 1);
      return;
    }
  }
}

bool CommandTable::insert(std::string command, std::vector<CommandGrant> grants) {
  if (find(command) != nullptr) return false;
  // The strict comparison suffices because find has ruled out an equal name.
  if (entries_.empty() || entries_.back().command < command) {
    entries_.push_back(Entry{std::move(command), std::move(grants)});
    // With 16 slots the ninth entry gives 18 > 16 and the index grows to 32. Rebuilding already
    // indexes the new entry, so add_to_index must not run as well.
    if (2 * entries_.size() > slots_.size()) {
      reindex(entries_.size());
    } else {
      add_to_index(entries_.size() - 1);
    }
    return true;
  }
  // Out of order: the entries after it move, so their slots are rebuilt.
  const auto at =
      std::ranges::lower_bound(entries_, std::string_view(command), {}, &Entry::command);
  entries_.insert(at, Entry{std::move(command), std::move(grants)});
  reindex(entries_.size());
  return true;
}

// The pointer leads into entries_, so a later insert can invalidate it.
const std::vector<CommandGrant>* CommandTable::find(std::string_view command) const {
  // Without this test an empty index would make the mask wrap round to the largest value and the
  // probe read out of bounds.
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = command_hash(command) & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = slots_[at];
    // A free slot proves absence, because insertion would have taken it. This relies on entries
    // never being removed one by one.
    if (slot == 0) return nullptr;
    const Entry& entry = entries_[slot - 1];
    // Different names can share a starting slot, so the full name decides.
    if (entry.command == command) return &entry.grants;
  }
}

AdmittingGrants check_command_access(const CommandAccess& access, std::string_view command,
                                     std::string_view window_label, std::string_view webview_label,
                                     EmbeddedPages /*origin*/) {
  return check(access, command, window_label, webview_label, Caller{.embedded = true});
}

AdmittingGrants check_command_access(const CommandAccess& access, std::string_view command,
                                     std::string_view window_label, std::string_view webview_label,
                                     const Url& page) {
  // The input only has to live through the call below; the result keeps no pointer to it.
  const UrlPattern::Input input(page);
  return check(access, command, window_label, webview_label, Caller{.page = &input});
}

AdmittingGrants check_command_access(const CommandAccess& access, std::string_view command,
                                     std::string_view window_label, std::string_view webview_label,
                                     std::string_view page_address) {
  const std::optional<Url> page = parse_url(page_address);
  // The empty Caller matches neither kind of context, so the result is always empty.
  if (!page) return check(access, command, window_label, webview_label, Caller{});
  return check_command_access(access, command, window_label, webview_label, *page);
}

}  // namespace fw
