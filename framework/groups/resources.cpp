// The resources group: releasing page resources by id (GTK thread).
#include "framework/groups/resources.h"

namespace fw::groups {

void register_resources_group(AppState& app) {
  auto table = group_state<ResourceTable>(app);
  Operations ops;
  ops["close"] = [table](CommandCall&& call) {
    auto rid = u64_arg(call, "rid");
    if (!rid) return call.reply.error(rid.error());
    if (!table->close(*rid)) return call.reply.error(resource_not_found(*rid));
    call.reply.ok(nullptr);
  };
  app.groups["resources"] = std::move(ops);
}

}  // namespace fw::groups
