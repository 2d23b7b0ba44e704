// The resources group: releasing page resources by id, and the resources
// that go with their page's document (GTK thread).
#include "framework/groups/resources.h"

#include "framework/groups/common.h"

namespace fw::groups {

void ResourceTable::tie(std::uint64_t rid, std::uint64_t along) {
  if (auto it = table_.find(rid); it != table_.end()) it->second.along.push_back(along);
}

bool ResourceTable::close(std::uint64_t rid, DocumentId caller) {
  auto it = table_.find(rid);
  if (it == table_.end() || !usable(it->second, caller)) return false;
  const DocumentId owner = it->second.owner;
  std::vector<std::uint64_t> pending = std::move(it->second.along);
  table_.erase(it);
  while (!pending.empty()) {
    const std::uint64_t next = pending.back();
    pending.pop_back();
    auto tied = table_.find(next);
    if (tied == table_.end() || tied->second.owner != owner) continue;
    for (auto r : tied->second.along) pending.push_back(r);
    table_.erase(tied);
  }
  return true;
}

void ResourceTable::release_owned_by(DocumentId owner) {
  if (owner == 0) return;
  std::erase_if(table_, [owner](const auto& entry) { return entry.second.owner == owner; });
}

void register_resources_group(AppState& app) {
  auto table = group_state<ResourceTable>(app);
  Operations ops;
  ops["close"] = [table](CommandCall&& call) {
    auto rid = u64_arg(call, "rid");
    if (!rid) return call.reply.error(rid.error());
    if (!table->close(*rid, call.document)) return call.reply.error(resource_not_found(*rid));
    call.reply.ok(nullptr);
  };
  app.groups["resources"] = std::move(ops);
  // What a document made goes with it.
  release_with_document(
      app, table, [](ResourceTable& t, DocumentId document) { t.release_owned_by(document); });
}

}  // namespace fw::groups
