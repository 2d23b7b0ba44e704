// The shared web context of all windows, and the framework's local scheme
// that serves the application's own pages from the embedded asset table.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "framework/app_state.h"

namespace fw {
namespace {

std::string_view mime_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "wasm") return "application/wasm";
  return "application/octet-stream";
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<AppState*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto bytes = app.context.assets.get(path);
  if (!bytes) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream takes the decompressed bytes over.
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(*bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) {
        std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(p));
      },
      owned.get());
  gint64 size = gint64(owned->size());
  owned.release();
  Gobj<GInputStream> stream =
      Gobj<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(gbytes));
  g_bytes_unref(gbytes);
  std::string mime(mime_type_for(path));
  webkit_uri_scheme_request_finish(request, stream.get(), size, mime.c_str());
}

std::string app_dir(const gchar* base, const std::string& identifier) {
  Gstr joined(g_build_filename(base, identifier.c_str(), nullptr));
  return joined.str();
}

}  // namespace

void register_local_scheme(AppState& app, WebKitWebContext* context) {
  std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, &app, nullptr);
  // A secure context for the embedded pages, like an https page.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

WebKitWebContext* ensure_web_context(AppState& app) {
  if (app.web_context) return app.web_context.get();
  const std::string& id = app.context.settings.identifier;
  std::string data_dir = app_dir(g_get_user_data_dir(), id);
  std::string cache_dir = app_dir(g_get_user_cache_dir(), id);
  Gobj<WebKitWebsiteDataManager> manager = Gobj<WebKitWebsiteDataManager>::adopt(
      webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                      "base-cache-directory", cache_dir.c_str(), nullptr));
  app.web_context = Gobj<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  // Keep the service's sign-in cookies across runs.
  std::string cookies = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_web_context_get_cookie_manager(app.web_context.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  register_local_scheme(app, app.web_context.get());
  return app.web_context.get();
}

}  // namespace fw
