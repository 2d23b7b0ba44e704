// The command bridge's native side: the script message handler of every web
// view, the top-frame rule, the access test, and dispatch to operation
// groups or the program's handler. Every call is answered exactly once.
#include "framework/bridge.h"

#include <jsc/jsc.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string_view>

#include "framework/acl.h"
#include "framework/app_state.h"
#include "framework/call_json.h"
#include "framework/main_thread.h"
#include "framework/url.h"

namespace fw {
namespace {

using json = nlohmann::json;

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
    // Most commands answer null: the page takes a script null as that
    // answer, and no text is made or read for it on either side.
    if (ok && value.is_null()) {
      main_thread::post([channel] {
        JSCValue* answer = jsc_value_new_null(channel->context);
        webkit_script_message_reply_return_value(channel->reply, answer);
        g_object_unref(answer);
      });
      return;
    }
    std::string text = ok ? "{\"ok\":true,\"v\":" : "{\"ok\":false,\"v\":";
    text += value.dump(-1, ' ', false, json::error_handler_t::replace);
    text += '}';
    main_thread::post([channel, text = std::move(text)] {
      JSCValue* answer = jsc_value_new_string(channel->context, text.c_str());
      webkit_script_message_reply_return_value(channel->reply, answer);
      g_object_unref(answer);
    });
  };
}

void dispatch(AppState& app, CommandCall call, const std::string& page_url) {
  // Where the page comes from: one of the application's own pages, or the
  // full address of a remote page. A page makes its calls from one address,
  // so the parse of the last one is kept (it is read only before the
  // command's handler runs).
  const std::optional<Url>& page = parse_url_kept(page_url);
  std::string label = call.window ? call.window->label() : std::string();
  AdmittingGrants grants;
  if (page && page->scheme == kLocalScheme) {
    grants =
        check_command_access(app.context.command_access, call.name, label, label, embedded_pages);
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

// Compares without an early exit, so the time taken tells nothing of the key.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string make_bridge_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += std::size_t(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

void handle_page_message(AppState& app, const std::shared_ptr<WindowRecord>& window,
                         JSCValue* message, WebKitScriptMessageReply* reply) {
  Reply answer(make_sink(reply, jsc_value_get_context(message)));
  // KEY \n TOP \n DOCUMENT-TOKEN \n DOCUMENT-URL \n CALL, as the page API
  // writes it. Only the page API knows the key; a page that posts to the
  // handler itself cannot say which frame it is, and is refused like any
  // frame but the top one. The message's one copy on this side: the script
  // value's text, which the call then keeps.
  std::unique_ptr<char, void (*)(void*)> owned(
      jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr, g_free);
  std::string_view rest =
      owned != nullptr ? std::string_view(owned.get(), std::strlen(owned.get())) : "";
  std::string_view fields[4];
  bool well_formed = true;
  for (auto& field : fields) {
    auto nl = rest.find('\n');
    if (nl == std::string_view::npos) {
      well_formed = false;
      break;
    }
    field = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
  }
  if (!well_formed || !same_key(fields[0], app.bridge_key) || fields[1] != "1" ||
      !valid_document_token(fields[2])) {
    answer.error(std::string(kTopFrameOnly));
    return;
  }
  // "!" and a word: not a call, but the page API reporting that its document
  // was shown, or hidden and kept or dropped by the back-forward cache.
  if (rest.starts_with('!')) {
    if (rest == "!shown") {
      window->documents.shown(*window, fields[2]);
    } else if (rest == "!kept" || rest == "!gone") {
      window->documents.hidden(*window, fields[2], rest == "!kept");
    }
    answer.ok(nullptr);
    return;
  }
  auto document = window->documents.caller(*window, fields[2]);
  if (!document) {
    answer.error("the calling document is gone");
    return;
  }
  std::string page_url(fields[3]);
  auto read = read_call_json(rest);
  if (!read) {
    answer.error(std::move(read).error());
    return;
  }
  if (!read->is_object() || !read->contains("c") || !(*read)["c"].is_string()) {
    answer.error(kInvalidMessage);
    return;
  }
  json& parsed = *read;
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
  call.document = *document;
  // The call's text, for operations that keep the members of an argument
  // in the order the page gave them.
  call.text = rest;
  call.message = std::move(owned);
  call.page_url = page_url;
  call.app = app.app;
  call.reply = std::move(answer);
  dispatch(app, std::move(call), page_url);
}

}  // namespace fw
