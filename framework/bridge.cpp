// The command bridge's native side: the script message handler of every web
// view, the top-frame rule, the access test, and dispatch to operation
// groups or the program's handler. Every call is answered exactly once.
#include "framework/bridge.h"

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cassert>
#include <cstdio>

#include "framework/acl.h"
#include "framework/app_state.h"
#include "framework/main_thread.h"
#include "framework/url.h"

namespace fw {
namespace {

using json = nlohmann::json;


constexpr std::size_t kMaxDepth = 512;

// Nesting depth of a JSON text, strings skipped; stops counting past the
// limit. The parser and the values it makes recurse by depth.
std::size_t json_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > kMaxDepth) return deepest;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return deepest;
}

std::string js_string_property(JSCValue* object, const char* name, bool& ok) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  ok = value && jsc_value_is_string(value);
  if (ok) {
    Gstr s(jsc_value_to_string(value));
    text = s.str();
  }
  if (value) g_object_unref(value);
  return text;
}

bool js_bool_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  bool result = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  return result;
}

// The reply channel back to one page call. Answers from any thread are
// carried to the GTK thread.
Reply::Sink make_sink(WebKitScriptMessageReply* reply, JSCContext* context) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  struct Channel {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    Channel(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), context(c) {}
    Channel(const Channel&) = delete;
    ~Channel() {
      // Dropped on whichever thread: the references go back on the GTK thread.
      auto* r = reply;
      auto* c = context;
      if (!main_thread::post([r, c] {
            webkit_script_message_reply_unref(r);
            g_object_unref(c);
          })) {
        // The loop is gone; so are the web views. Nothing left to release to.
      }
    }
  };
  auto channel = std::make_shared<Channel>(reply, context);
  return [channel](bool ok, const json& value) {
    std::string text = json{{"ok", ok}, {"v", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
    main_thread::post([channel, text = std::move(text)] {
      JSCValue* answer = jsc_value_new_string(channel->context, text.c_str());
      webkit_script_message_reply_return_value(channel->reply, answer);
      g_object_unref(answer);
    });
  };
}

void dispatch(AppState& app, CommandCall call, const std::string& page_url) {
  // Where the page comes from: one of the application's own pages, or the
  // full address of a remote page.
  auto page = parse_url(page_url);
  std::string label = call.window ? call.window->label() : std::string();
  AdmittingGrants grants;
  if (page && page->scheme == kLocalScheme) {
    grants = check_command_access(app.context.command_access, call.name, label, label, embedded_pages);
  } else if (page) {
    grants = check_command_access(app.context.command_access, call.name, label, label, *page);
  }
  if (!grants) {
    call.reply.error(not_allowed_by_acl(call.name));
    return;
  }
  if (call.name.starts_with("plugin:")) {
    std::string_view rest = std::string_view(call.name).substr(7);
    auto bar = rest.find('|');
    std::string group(rest.substr(0, bar));
    std::string op(bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1));
    auto found = app.groups.find(group);
    if (found == app.groups.end()) {
      call.reply.error(plugin_not_found(group));
      return;
    }
    auto handler = found->second.find(op);
    if (handler == found->second.end()) {
      call.reply.error(command_not_found(op));
      return;
    }
    handler->second(std::move(call));
    return;
  }
  // A handler that does not recognise the name leaves the call untouched.
  if (!app.handler || !app.handler(std::move(call))) call.reply.error(command_not_found(call.name));
}

}  // namespace

void handle_page_message(AppState& app, const std::shared_ptr<WindowImpl>& window, JSCValue* message,
                         WebKitScriptMessageReply* reply) {
  Reply answer(make_sink(reply, jsc_value_get_context(message)));
  if (!jsc_value_is_object(message)) {
    answer.error("invalid command bridge message");
    return;
  }
  bool ok_text = false, ok_url = false;
  std::string text = js_string_property(message, "m", ok_text);
  std::string page_url = js_string_property(message, "u", ok_url);
  bool top = js_bool_property(message, "t");
  if (!ok_text || !ok_url) {
    answer.error("invalid command bridge message");
    return;
  }
  // Only the top frame of a web view may call, same-origin frames included.
  if (!top) {
    answer.error(std::string(kTopFrameOnly));
    return;
  }
  if (json_depth(text) > kMaxDepth) {
    answer.error("the command's arguments nest too deeply");
    return;
  }
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("c") || !parsed["c"].is_string()) {
    answer.error("invalid command bridge message");
    return;
  }
  CommandCall call;
  call.name = parsed["c"].get<std::string>();
  if (auto b = parsed.find("b"); b != parsed.end() && b->is_string()) {
    const std::string& encoded = b->get_ref<const std::string&>();
    gsize len = 0;
    guchar* raw = g_base64_decode(encoded.c_str(), &len);
    call.args = std::vector<std::uint8_t>(raw, raw + len);
    g_free(raw);
  } else if (auto a = parsed.find("a"); a != parsed.end()) {
    call.args = std::move(*a);
  } else {
    call.args = json::object();
  }
  call.window = Window(window);
  call.app = app.app;
  call.reply = std::move(answer);
  dispatch(app, std::move(call), page_url);
}

}  // namespace fw
