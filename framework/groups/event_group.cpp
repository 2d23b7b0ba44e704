// The event group: listen, unlisten, emit and emit_to over the registry of
// page-event listeners. Operations run on the GTK thread.
#include "framework/groups/event_group.h"

#include "framework/call_json.h"
#include "framework/groups/event_registry.h"

namespace fw::groups {
namespace {

using json = nlohmann::json;

Result<std::string> event_arg(const CommandCall& call) {
  auto name = command_string_arg(call, "event");
  if (!name) return name;
  if (!valid_event_name(*name)) return std::unexpected(invalid_event_name_text(*name));
  return name;
}

// The payload with its members in the order the page gave them: read again
// from the call's text, where the page sent one.
nlohmann::ordered_json payload_arg(const CommandCall& call) {
  if (auto text = call.call_text(); !text.empty()) {
    auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed.is_discarded() && text.find("\\u") != std::string_view::npos) {
      parsed = nlohmann::ordered_json::parse(replace_lone_surrogates(text), nullptr, false);
    }
    if (!parsed.is_discarded() && parsed.is_object()) {
      auto args = parsed.find("a");
      if (args != parsed.end() && args->is_object()) {
        auto payload = args->find("payload");
        return payload != args->end() ? std::move(*payload) : nlohmann::ordered_json(nullptr);
      }
    }
  }
  const json* payload = json_get(call, "payload");
  return payload ? nlohmann::ordered_json(*payload) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::optional<EmitTarget> parse_emit_target(const json* target) {
  if (target && target->is_string()) return EmitTarget{false, target->get<std::string>()};
  if (target && target->is_object()) {
    auto kind = target->find("kind");
    if (kind != target->end() && *kind == "Any") return EmitTarget{true, {}};
    auto label = target->find("label");
    if (kind != target->end() && kind->is_string() && label != target->end() &&
        label->is_string()) {
      return EmitTarget{false, label->get<std::string>()};
    }
  }
  return std::nullopt;
}

void register_event_group(AppState& app) {
  auto registry = group_state<EventRegistry>(app);
  Operations ops;
  ops["listen"] = [registry](CommandCall&& call) {
    auto event = event_arg(call);
    if (!event) return call.reply.error(event.error());
    auto handler = u64_arg(call, "handler");
    if (!handler) return call.reply.error(handler.error());
    if (!call.window || !call.window->record()->alive) {
      return call.reply.error("the calling window is closed");
    }
    call.reply.ok(
        registry->listen(call.window->record(), call.document, std::move(*event), *handler));
  };
  ops["unlisten"] = [registry](CommandCall&& call) {
    auto event = event_arg(call);
    if (!event) return call.reply.error(event.error());
    auto id = u64_arg(call, "eventId");
    if (!id) return call.reply.error(id.error());
    if (call.window) registry->unlisten(call.document, *event, *id);
    call.reply.ok(nullptr);
  };
  ops["emit"] = [registry](CommandCall&& call) {
    auto event = event_arg(call);
    if (!event) return call.reply.error(event.error());
    registry->emit(*event, payload_arg(call));
    call.reply.ok(nullptr);
  };
  ops["emit_to"] = [registry](CommandCall&& call) {
    auto event = event_arg(call);
    if (!event) return call.reply.error(event.error());
    auto target = parse_emit_target(json_get(call, "target"));
    if (!target) {
      return call.reply.error(invalid_args_text(
          "target", call.name, "expected a label text or an object of `kind` and `label`"));
    }
    if (target->every) {
      registry->emit(*event, payload_arg(call));
    } else {
      registry->emit(*event, payload_arg(call), target->label);
    }
    call.reply.ok(nullptr);
  };
  app.groups["event"] = std::move(ops);
  // A listener goes with its document.
  release_with_document(app, registry,
                        [](EventRegistry& r, DocumentId document) { r.forget(document); });
}

}  // namespace fw::groups
