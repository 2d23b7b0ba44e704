// bare_view: a GTK 3 window holding one WebKitGTK 4.1 web view and nothing
// else. It proves the test sandbox (the web view's network process trusts the
// test CA) and is the bare-window baseline for start-up and memory
// measurements of the shell.
//
//   bare_view [--exit-after-report] [--developer-extras] [--maximized] URL
//
// --exit-after-report  exit 0 once the page has posted its report (pages call
//                      window.webkit.messageHandlers.bareView.postMessage
//                      after their POST to /__report is answered)
// --developer-extras   turn on WebKit's developer extras (off by default, as
//                      in the shell)
// --maximized          ask for the window to open maximized, as the shell does
//
// Like the shell it sets WEBKIT_DISABLE_DMABUF_RENDERER and
// WEBKIT_DISABLE_COMPOSITING_MODE to "1" where they are unset. Exit status:
// 0 after a report (or when closed), 2 on bad arguments, 3 when the page fails
// to load (TLS errors included), 4 when the web process dies.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct State {
  bool exit_after_report = false;
  int status = 0;
};

void quit_with(State* state, int status) {
  state->status = status;
  gtk_main_quit();
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* state = static_cast<State*>(data);
  std::fprintf(stderr, "bare_view: the page reported\n");
  if (state->exit_after_report) quit_with(state, 0);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  std::fprintf(stderr, "bare_view: loading %s failed: %s\n", uri, error->message);
  quit_with(static_cast<State*>(data), 3);
  return TRUE;
}

gboolean on_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                       gpointer data) {
  std::fprintf(stderr, "bare_view: TLS errors (flags 0x%x) loading %s\n",
               static_cast<unsigned>(errors), uri);
  quit_with(static_cast<State*>(data), 3);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  std::fprintf(stderr, "bare_view: the web process ended (reason %d)\n", static_cast<int>(reason));
  quit_with(static_cast<State*>(data), 4);
}

gboolean on_signal(gpointer data) {
  quit_with(static_cast<State*>(data), 0);
  return G_SOURCE_REMOVE;
}

void on_destroy(GtkWidget*, gpointer) {
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  State state;
  bool developer_extras = false;
  bool maximized = false;
  const char* url = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exit-after-report") == 0) {
      state.exit_after_report = true;
    } else if (std::strcmp(argv[i], "--developer-extras") == 0) {
      developer_extras = true;
    } else if (std::strcmp(argv[i], "--maximized") == 0) {
      maximized = true;
    } else if (url == nullptr && argv[i][0] != '-') {
      url = argv[i];
    } else {
      url = nullptr;
      break;
    }
  }
  if (url == nullptr) {
    std::fprintf(stderr,
                 "usage: bare_view [--exit-after-report] [--developer-extras] [--maximized] URL\n");
    return 2;
  }

  // The same rendering set-up as the shell: only where the user set nothing.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);

  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  if (maximized) gtk_window_maximize(GTK_WINDOW(window));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bareView", G_CALLBACK(on_report), &state);
  webkit_user_content_manager_register_script_message_handler(content, "bareView");
  // The view takes its own reference on the content manager.
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  if (developer_extras) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                TRUE);
  }
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &state);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), &state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &state);
  gtk_container_add(GTK_CONTAINER(window), view);

  g_unix_signal_add(SIGTERM, on_signal, &state);
  g_unix_signal_add(SIGINT, on_signal, &state);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  return state.status;
}
