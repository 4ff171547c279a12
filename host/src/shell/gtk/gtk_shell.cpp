// GTK 3 + WebKitGTK 4.1 backend. The web view serves two custom schemes from this process:
// kAppScheme for the interface's files and kIpcScheme for command calls, which are accepted only
// from this window's own page.

#include "shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/origin.hpp"
#include "util/text.hpp"

namespace tb::shell::gtk {
namespace detail {

constexpr std::size_t kMaxCommandBody = 512u * 1024u * 1024u;
constexpr std::size_t kReadChunk = 64u * 1024u;
constexpr const char* kTrayIconName = "tamblor-tray";
constexpr const char* kQuitAccel = "<Primary>q";
// Shown by the session manager while the page stores its text before the session ends.
constexpr const char* kSessionEndReason = "正在保存没存下来的字";
constexpr const char* kSaveDialogTitle = "保存文件";
constexpr const char* kSaveDialogAccept = "保存";
constexpr const char* kSaveDialogCancel = "取消";
constexpr int kStatusNoContent = 204;
constexpr int kStatusTooLarge = 413;
constexpr int kStatusForbidden = 403;

const char* reasonFor(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    default:
      return "Error";
  }
}

// Completes a scheme request with a response; takes the request's reference.
void finish(WebKitURISchemeRequest* request, const Response& r) {
  GBytesPtr bytes(g_bytes_new(r.body.data(), r.body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(r.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status),
                                        reasonFor(r.status));
  if (!r.contentType.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), r.contentType.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (!r.contentType.empty()) {
    soup_message_headers_replace(headers, "Content-Type", r.contentType.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// CORS answers for command calls: the page lives on another scheme than the command endpoint.
std::vector<std::pair<std::string, std::string>> ipcHeaders() {
  return {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
          {"Access-Control-Allow-Methods", "POST, OPTIONS"},
          {"Access-Control-Allow-Headers", "Content-Type, X-File-Name"},
          {"Cache-Control", "no-store"}};
}

std::optional<std::string> readBody(WebKitURISchemeRequest* request) {
  GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  char chunk[kReadChunk];
  for (;;) {
    GErrorSlot error;
    const gssize n = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, error.out());
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (body.size() + static_cast<std::size_t>(n) > kMaxCommandBody) return std::nullopt;
    body.append(chunk, static_cast<std::size_t>(n));
  }
  return body;
}

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellConfig config) : config_(std::move(config)) {}

  int run(Handler& handler) override {
    handler_ = &handler;
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("无法连接到图形界面");
    // Every event from the display passes here first, so that a key the web view hands back
    // (one the page did not use) is not counted as a second key press.
    gdk_event_handler_set(onDisplayEvent, this, nullptr);
    app_.reset(GTK_APPLICATION(
        gtk_application_new(config_.applicationId.c_str(), G_APPLICATION_DEFAULT_FLAGS)));
    // A desktop session that ends tells its clients first; the page then stores its text.
    g_object_set(app_.get(), "register-session", TRUE, nullptr);
    g_signal_connect(app_.get(), "activate", G_CALLBACK(onActivate), this);
    g_signal_connect(app_.get(), "query-end", G_CALLBACK(onQueryEnd), this);
    g_signal_connect(app_.get(), "shutdown", G_CALLBACK(onShutdownSignal), this);
    char* argv[] = {const_cast<char*>("tamblor"), nullptr};
    const int status = g_application_run(G_APPLICATION(app_.get()), 1, argv);
    return primary_ ? exitCode_ : status;
  }

  void createWindow(const WindowConfig& config) override {
    createWebView();
    window_ = retain(GTK_WINDOW(gtk_application_window_new(app_.get())));
    GtkWindow* w = window_.get();
    gtk_window_set_title(w, config.title.c_str());
    gtk_widget_set_name(GTK_WIDGET(w), config.label.c_str());
    GdkGeometry hints{};
    hints.min_width = config.minWidth;
    hints.min_height = config.minHeight;
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_default_size(w, config.width, config.height);
    geometry_.width = config.width;
    geometry_.height = config.height;
    if (config.restore && fitsOnScreen(*config.restore)) {
      const WindowGeometry& g = *config.restore;
      gtk_window_set_default_size(w, std::max(g.width, config.minWidth),
                                  std::max(g.height, config.minHeight));
      gtk_window_move(w, g.x, g.y);
      gtk_window_set_decorated(w, g.decorated);
      if (g.maximized) gtk_window_maximize(w);
      if (g.fullscreen) gtk_window_fullscreen(w);
      geometry_ = g;
    } else {
      gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    }
    gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(view_.get()));
    g_signal_connect(w, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(w, "configure-event", G_CALLBACK(onConfigure), this);
    g_signal_connect(w, "window-state-event", G_CALLBACK(onWindowState), this);
    const std::string uri = std::string(kAppOrigin) + config.startPath;
    webkit_web_view_load_uri(view_.get(), uri.c_str());
    gtk_widget_show_all(GTK_WIDGET(w));
    gtk_window_present(w);
  }

  bool hasWindow() const override { return window_ != nullptr; }

  void showWindow() override {
    if (!window_) return;
    gtk_widget_show(GTK_WIDGET(window_.get()));
    gtk_window_deiconify(window_.get());
    gtk_window_present(window_.get());
  }

  void hideWindow() override {
    if (window_) gtk_widget_hide(GTK_WIDGET(window_.get()));
  }

  std::optional<WindowGeometry> windowGeometry() const override {
    if (!window_) return std::nullopt;
    WindowGeometry g = geometry_;
    g.visible = gtk_widget_get_visible(GTK_WIDGET(window_.get()));
    g.decorated = gtk_window_get_decorated(window_.get());
    return g;
  }

  void evaluateScript(std::string_view script) override {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  std::uint64_t settleInput() override {
    if (GdkDisplay* display = gdk_display_get_default()) {
      // After the round trip the server has handed over every event it held for us.
      gdk_display_sync(display);
      while (GdkEvent* event = gdk_display_get_event(display)) {
        onDisplayEvent(event, this);
        gdk_event_free(event);
      }
    }
    return keysToPage_;
  }

  void runUntil(const std::function<bool()>& done) override {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
  }

  std::optional<std::string> createTray(const TrayConfig& config) override {
    const std::string dir = std::string(g_get_user_runtime_dir()) + "/" + config_.applicationId;
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
      return std::string("无法创建目录 ") + dir + "：" + std::strerror(errno);
    }
    const std::string file = dir + "/" + kTrayIconName + ".png";
    GErrorSlot error;
    if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(config.iconPng.data()),
                             static_cast<gssize>(config.iconPng.size()), error.out())) {
      return std::string(error.message());
    }
    menu_.reset(GTK_MENU(g_object_ref_sink(gtk_menu_new())));
    for (const MenuItem& item : config.items) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      g_object_set_data_full(G_OBJECT(widget), "tb-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(onMenuActivate), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
      if (!firstItem_) firstItem_ = widget;
    }
    gtk_widget_show_all(GTK_WIDGET(menu_.get()));
    // The file's own path serves both a panel (with the theme path) and the XEmbed fallback,
    // which does not look in the theme path.
    indicator_.reset(app_indicator_new_with_path(
        config.id.c_str(), file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str()));
    if (!indicator_) return std::string("无法创建状态栏图标");
    app_indicator_set_title(indicator_.get(), config.tooltip.c_str());
    app_indicator_set_menu(indicator_.get(), menu_.get());
    // Indicators have no left-click signal; the secondary (middle) click runs the first item.
    if (firstItem_) app_indicator_set_secondary_activate_target(indicator_.get(), firstItem_);
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
    return std::nullopt;
  }

  SaveDialogResult saveFileDialog(const SaveDialogRequest& request) override {
    GObjectPtr<GtkFileChooserNative> dialog(
        gtk_file_chooser_native_new(kSaveDialogTitle, window_.get(), GTK_FILE_CHOOSER_ACTION_SAVE,
                                    kSaveDialogAccept, kSaveDialogCancel));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Exports belong with the user's documents, not wherever the program was started from.
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    const char* folder =
        documents && g_file_test(documents, G_FILE_TEST_IS_DIR) ? documents : g_get_home_dir();
    gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());
    if (request.filterExtension) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, request.filterExtension->c_str());
      gtk_file_filter_add_pattern(filter, ("*." + *request.filterExtension).c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
    }
    const gint answer = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
    if (answer != GTK_RESPONSE_ACCEPT) return {};
    GObjectPtr<GFile> file(gtk_file_chooser_get_file(chooser));
    if (!file) return {SaveDialogResult::Kind::NotAPath, {}, "所选位置不是文件路径"};
    GCharPtr path(g_file_get_path(file.get()));
    if (!path) return {SaveDialogResult::Kind::NotAPath, {}, "所选位置不是文件路径"};
    return {SaveDialogResult::Kind::Chosen, path.get(), {}};
  }

  std::optional<std::string> openUrl(std::string_view url) override {
    GErrorSlot error;
    const std::string copy(url);
    if (!g_app_info_launch_default_for_uri(copy.c_str(), nullptr, error.out())) {
      return std::string(error.message());
    }
    return std::nullopt;
  }

  void postToMain(std::function<void()> task) override {
    auto boxed = std::make_unique<std::function<void()>>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed.release(),
        [](gpointer data) {
          std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
        });
  }

  void exit(int code) override {
    exitCode_ = code;
    // A page stuck in a loop would keep its process spinning after we are gone.
    exiting_ = true;
    if (view_) webkit_web_view_terminate_web_process(view_.get());
    if (app_) g_application_quit(G_APPLICATION(app_.get()));
  }

  std::string restart(const std::string& path) override {
    // Give the single-instance name back first, or the new process would only hand its start
    // over to this one and leave.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_.get()))) {
      GErrorSlot error;
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", config_.applicationId.c_str()), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out());
      if (reply) g_variant_unref(reply);
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    exiting_ = true;
    if (view_) webkit_web_view_terminate_web_process(view_.get());
    std::fflush(stdout);
    std::fflush(stderr);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), argv);
    const int error = errno;
    // Still here: bring the page back, its text is in the database.
    exiting_ = false;
    if (view_) webkit_web_view_reload(view_.get());
    return std::string("重启失败：") + std::strerror(error);
  }

 private:
  void createWebView() {
    const std::string id = config_.applicationId;
    const std::string dataDir = std::string(g_get_user_data_dir()) + "/" + id;
    const std::string cacheDir = std::string(g_get_user_cache_dir()) + "/" + id;
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr));
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    // One page from local files: no page cache or large memory cache is worth its memory.
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The web process runs confined when the system can confine it (bubblewrap present).
    if (GCharPtr bwrap(g_find_program_in_path("bwrap")); bwrap) {
      webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
    }
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    for (std::string_view scheme : {kAppScheme, kIpcScheme}) {
      const std::string s(scheme);
      // Secure, so that IndexedDB, local storage and other secure-context features work.
      webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }
    webkit_web_context_register_uri_scheme(context_.get(), std::string(kAppScheme).c_str(),
                                           onAppScheme, this, nullptr);
    webkit_web_context_register_uri_scheme(context_.get(), std::string(kIpcScheme).c_str(),
                                           onIpcScheme, this, nullptr);

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    WebKitUserScript* script =
        webkit_user_script_new(config_.bridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // A page of text needs no GPU compositing; drawing on the CPU starts sooner and keeps the
    // web process a third smaller, and avoids broken GL drivers altogether.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef TB_TEST_HOOKS
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
#endif

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content.get(), "settings",
                                              settings.get(), nullptr));
    view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessGone), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(onViewKeyPress), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onPageCommitted), this);
#ifdef TB_TEST_HOOKS
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
#endif
  }

  bool fitsOnScreen(const WindowGeometry& g) const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || g.width <= 0 || g.height <= 0) return false;
    const int monitors = gdk_display_get_n_monitors(display);
    for (int i = 0; i < monitors; ++i) {
      GdkRectangle area;
      gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
      const GdkRectangle saved{g.x, g.y, g.width, g.height};
      if (gdk_rectangle_intersect(&area, &saved, nullptr)) return true;
    }
    return false;
  }

  static void onActivate(GtkApplication*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (shell->primary_) {
      shell->handler_->onSecondStart();
      return;
    }
    shell->primary_ = true;
    // The process lives in the tray while the window is hidden; only exit() ends it.
    g_application_hold(G_APPLICATION(shell->app_.get()));
    shell->installQuitRoutes();
    shell->handler_->onStartup();
  }

  void installQuitRoutes() {
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(onQuitAction), this);
    g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(quit));
    g_object_unref(quit);
    const char* accels[] = {kQuitAccel, nullptr};
    gtk_application_set_accels_for_action(app_.get(), "app.quit", accels);
    // A session ending or a plain kill also goes through the quit protocol, so text is saved.
    g_unix_signal_add(SIGTERM, onSignal, this);
    g_unix_signal_add(SIGINT, onSignal, this);
    g_unix_signal_add(SIGHUP, onSignal, this);
#ifdef TB_TEST_HOOKS
    // The window tests read what the page stored by running a script in it over the bus.
    GSimpleAction* eval = g_simple_action_new("test-eval", G_VARIANT_TYPE_STRING);
    g_signal_connect(eval, "activate", G_CALLBACK(onTestEval), this);
    g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(eval));
    g_object_unref(eval);
#endif
  }

#ifdef TB_TEST_HOOKS
  static void onTestEval(GSimpleAction*, GVariant* script, gpointer self) {
    gsize length = 0;
    const char* text = g_variant_get_string(script, &length);
    static_cast<GtkShell*>(self)->evaluateScript(std::string_view(text, length));
  }
#endif

  static void onQuitAction(GSimpleAction*, GVariant*, gpointer self) {
    static_cast<GtkShell*>(self)->handler_->onExitRequested();
  }

  static gboolean onSignal(gpointer self) {
    static_cast<GtkShell*>(self)->handler_->onExitRequested();
    return G_SOURCE_CONTINUE;
  }

  static void onDisplayEvent(GdkEvent* event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    GdkEvent* outer = shell->displayEvent_;
    shell->displayEvent_ = event;
    gtk_main_do_event(event);
    shell->displayEvent_ = outer;
  }

  // Counts the key presses that reach the web view from the display; the view passes each on
  // to the page as one keydown.
  static gboolean onViewKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (reinterpret_cast<GdkEvent*>(event) == shell->displayEvent_) ++shell->keysToPage_;
    return GDK_EVENT_PROPAGATE;
  }

  static void onPageCommitted(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShell*>(self)->keysToPage_ = 0;
  }

  // The session is about to end: hold it back until the page has stored its text and the
  // program has ended (the session manager lets go of a client that is gone).
  static void onQueryEnd(GtkApplication* app, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (!shell->primary_) return;
    if (shell->sessionInhibit_ == 0) {
      shell->sessionInhibit_ = gtk_application_inhibit(
          app, shell->window_.get(), GTK_APPLICATION_INHIBIT_LOGOUT, kSessionEndReason);
    }
    shell->handler_->onExitRequested();
  }

  static void onShutdownSignal(GApplication*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (shell->primary_) shell->handler_->onShutdown();
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkShell*>(self)->handler_->onCloseRequested();
    return TRUE;  // the window is kept; the handler decides what happens
  }

  static gboolean onConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (!shell->geometry_.maximized && !shell->geometry_.fullscreen &&
        gtk_widget_get_visible(widget)) {
      gtk_window_get_position(GTK_WINDOW(widget), &shell->geometry_.x, &shell->geometry_.y);
      gtk_window_get_size(GTK_WINDOW(widget), &shell->geometry_.width, &shell->geometry_.height);
    }
    return FALSE;
  }

  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->geometry_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    shell->geometry_.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
  }

  static void onMenuActivate(GtkMenuItem* item, gpointer self) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tb-id"));
    if (id) static_cast<GtkShell*>(self)->handler_->onMenuItem(id);
  }

  // Only the application's own pages may load in the window; everything else stays out.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && (isAppUrl(uri) || std::string_view(uri) == "about:blank")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

#ifdef TB_TEST_HOOKS
  // Benchmarks time the start to the first frame painted after the page loaded.
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    constexpr std::string_view kReportPaint =
        "requestAnimationFrame(() => requestAnimationFrame(() => "
        "window.__TB_HOST__.core.invoke('test_report', new TextEncoder().encode('painted'))))";
    webkit_web_view_evaluate_javascript(view, kReportPaint.data(),
                                        static_cast<gssize>(kReportPaint.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
#endif

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
  }

  static void onWebProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer self) {
    if (static_cast<GtkShell*>(self)->exiting_) return;
    // Unsaved text lives in the database after every autosave; a reload is the best recovery.
    g_printerr("网页进程已退出（%d），正在重新载入\n", static_cast<int>(reason));
    webkit_web_view_reload(view);
  }

  static void onAppScheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (webkit_uri_scheme_request_get_web_view(request) != shell->view_.get()) {
      finish(request, {kStatusForbidden, {}, "text/plain", {}});
      return;
    }
    finish(request, shell->handler_->onAsset(webkit_uri_scheme_request_get_path(request)));
  }

  // Command calls are answered only for this window's page, and only while it shows the
  // application's own origin: the sender is checked before anything is read.
  static void onIpcScheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* pageUri = view ? webkit_web_view_get_uri(view) : nullptr;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (view != shell->view_.get() || !pageUri || !isAppUrl(pageUri) ||
        (origin && std::string_view(origin) != kAppOrigin)) {
      finish(request, {kStatusForbidden, "\"拒绝访问\"", "application/json", ipcHeaders()});
      return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "OPTIONS") {
      finish(request, {kStatusNoContent, {}, {}, ipcHeaders()});
      return;
    }
    std::optional<std::string> body = readBody(request);
    if (!body) {
      finish(request,
             {kStatusTooLarge, "\"请求内容过大或无法读取\"", "application/json", ipcHeaders()});
      return;
    }
    CommandCall call;
    call.command = util::percentDecode(webkit_uri_scheme_request_get_path(request));
    if (!call.command.empty() && call.command.front() == '/') call.command.erase(0, 1);
    call.body = std::move(*body);
    if (headers) {
      SoupMessageHeadersIter iter;
      soup_message_headers_iter_init(&iter, headers);
      const char* name;
      const char* value;
      while (soup_message_headers_iter_next(&iter, &name, &value)) {
        call.headers.emplace_back(util::asciiLower(name), value);
      }
    }
    auto held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(retain(request));
    Shell* base = shell;
    shell->handler_->onCommand(std::move(call), [base, held](Response response) {
      base->postToMain([held, response = std::move(response)]() mutable {
        if (!*held) return;
        response.headers = ipcHeaders();
        finish(held->get(), response);
        held->reset();
      });
    });
  }

  ShellConfig config_;
  Handler* handler_ = nullptr;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<GtkMenu> menu_;
  GObjectPtr<AppIndicator> indicator_;
  GtkWidget* firstItem_ = nullptr;  // owned by menu_
  WindowGeometry geometry_;
  GdkEvent* displayEvent_ = nullptr;  // the display event being dispatched, if any
  std::uint64_t keysToPage_ = 0;      // since the current page was committed
  guint sessionInhibit_ = 0;
  bool primary_ = false;
  bool exiting_ = false;
  int exitCode_ = 0;
};

}  // namespace detail

std::unique_ptr<Shell> createGtkShell(const ShellConfig& config) {
  return std::make_unique<detail::GtkShell>(config);
}

}  // namespace tb::shell::gtk

namespace tb::shell {
std::unique_ptr<Shell> createPlatformShell(const ShellConfig& config) {
  return gtk::createGtkShell(config);
}
}  // namespace tb::shell
