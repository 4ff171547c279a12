/* The floor the host's memory is measured against: one GTK window with a WebKitGTK view set up as
 * the host sets up its own (data folders, cache model, CPU drawing, sandbox, a secure custom
 * scheme), showing the same interface files read from disk, and nothing else: no tray, no
 * updater, no commands. Prints "[tb-test] painted" after the first frame of the loaded page.
 *   TB_BARE_ASSETS=dist/web bare_webview                                                    */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* Root folder of the interface files. main sets it before the main loop starts and onScheme reads
   it on each request; the string belongs to the environment, so it is not freed. */
static const char* assets;

/* Goes by the text from the last dot of the whole path, case included: /app.min.js gives .js,
   while /INDEX.HTML falls through to the binary type, as does a path without a dot. */
static const char* contentType(const char* path) {
  const char* dot = strrchr(path, '.');
  if (!dot) return "application/octet-stream";
  if (!strcmp(dot, ".html")) return "text/html; charset=utf-8";
  if (!strcmp(dot, ".js")) return "text/javascript; charset=utf-8";
  if (!strcmp(dot, ".css")) return "text/css; charset=utf-8";
  if (!strcmp(dot, ".svg")) return "image/svg+xml";
  if (!strcmp(dot, ".png")) return "image/png";
  if (!strcmp(dot, ".woff2")) return "font/woff2";
  if (!strcmp(dot, ".json") || !strcmp(dot, ".webmanifest")) return "application/json";
  return "application/octet-stream";
}

static void onScheme(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* path = webkit_uri_scheme_request_get_path(request);
  char* file = g_build_filename(assets, path, NULL);
  char* body = NULL;
  gsize length = 0;
  GError* error = NULL;
  if (!g_file_get_contents(file, &body, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    /* The stream takes over body and frees it with g_free when it is destroyed, so this branch
       must not free it. The request holds its own reference to the stream, which is why the local
       one can be dropped right after. */
    GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)length, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)length, contentType(path));
    g_object_unref(stream);
  }
  g_free(file);
}

static void onPainted(GObject* view, GAsyncResult* result, gpointer unused) {
  (void)unused;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, NULL);
  if (value) g_object_unref(value);
  printf("[tb-test] painted\n");
  /* Standard output is block-buffered when it goes to a pipe, so without the flush a waiting
     reader would not see the line while the window stays open. */
  fflush(stdout);
}

static void onLoad(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
  (void)unused;
  if (event != WEBKIT_LOAD_FINISHED) return;
  /* The first callback runs just before a frame is drawn and the second before the one after it,
     so the promise settles once a frame has gone through. The call waits for that promise before
     it runs onPainted. */
  static const char frames[] =
      "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))";
  webkit_web_view_call_async_javascript_function(view, frames, -1, NULL, NULL, NULL, NULL,
                                                 onPainted, NULL);
}

static void onActivate(GtkApplication* app, gpointer unused) {
  (void)unused;
  char* data = g_build_filename(g_get_user_data_dir(), "tb-bare", NULL);
  char* cache = g_build_filename(g_get_user_cache_dir(), "tb-bare", NULL);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, NULL);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  char* bwrap = g_find_program_in_path("bwrap");
  /* WebKitGTK starts its sandbox through bwrap, so it is switched on only where that program is
     found, and before the view exists because the setting must precede the first web process. */
  if (bwrap) webkit_web_context_set_sandbox_enabled(context, TRUE);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tamblor");
  webkit_web_context_register_uri_scheme(context, "tamblor", onScheme, NULL, NULL);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  /* The context can be given only at construction, so the view is made with g_object_new, after
     the scheme has been registered on the context. */
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoad), NULL);

  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Tamblor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "tamblor://localhost/index.html");
  gtk_widget_show_all(window);
  g_free(bwrap);
  g_free(data);
  g_free(cache);
  /* The view and the context keep their own references to these two. */
  g_object_unref(settings);
  g_object_unref(manager);
}

int main(int argc, char** argv) {
  assets = g_getenv("TB_BARE_ASSETS");
  if (!assets) return 2;
  GtkApplication* app = gtk_application_new("app.tamblor.Bare", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), NULL);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
