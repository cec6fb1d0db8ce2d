// GTK and WebKit glue: the window, the page protocol, the script bridge, navigation, drops.
// Everything here runs on the GTK main thread except MainQueue::post and the AppHandle.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core/commands/app_handle.hpp"
#include "page_host/asset_server.hpp"
#include "page_host/command_thread.hpp"
#include "shell/color_scheme.hpp"
#include "shell/gtk_services.hpp"
#include "shell/main_queue.hpp"
#include "shell/startup.hpp"

namespace corvanthel::shell {
namespace {

// Opens one GTK window with a WebKit view on a page from the asset table and runs it until the
// window is destroyed. run_application first claims the session's name: a second start only raises
// the running window, the first goes on to run_startup. build_and_run makes the bridge, the view
// and the window in that order, since each step needs the one before, then enters the main loop.
// Page messages reach the bridge through on_script_message; answers and events go back as scripts
// through queue_ and run_script. Destroying the window ends the loop.
constexpr const char* kLogDomain = "corvanthel";

// Follows GLib's own switch for debug output. The domain may stand anywhere in the value, as in
// "GLib corvanthel", while "all" must be the whole value.
bool is_debug_log_on() {
  const char* wanted = g_getenv("G_MESSAGES_DEBUG");
  return wanted != nullptr && (std::strstr(wanted, kLogDomain) != nullptr ||
                               std::strcmp(wanted, "all") == 0);
}

// One object in three roles: start-up registers services and the command handler on it as the
// builder, the bridge reaches the window through it as host, and commands send events and end the
// application through it as their handle.
class GtkShell final : public ShellBuilder, public BridgeHost, public commands::AppHandle {
 public:
  // At the default priority: an idle source waits while the window has other work, so on a busy
  // machine events and answers would wait behind drawing for seconds.
  GtkShell()
      : queue_([this] {
          // An idle source may be added from any thread, while the drain itself runs in the main
          // loop.
          g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::on_idle_drain, this, nullptr);
        }) {}

  // ShellBuilder
  void register_dialog_service() override { has_dialogs_ = true; }
  // Both flags are read later: has_opener_ decides which grants the bridge gets, and together they
  // decide whether on_decide_policy may hand a link to the system.
  void register_opener_service(bool handles_links) override {
    has_opener_ = true;
    handles_links_ = handles_links;
  }
  // The first state stays; a second one is refused and leaves job_state_ unchanged.
  Result<void> manage_job_state(std::shared_ptr<jobs::JobManagerState> state) override {
    if (has_job_state_) {
      return make_error("a state of this type is already registered");
    }
    has_job_state_ = true;
    job_state_ = std::move(state);
    return ok_result();
  }
  void install_command_handler(CommandHandler handler) override { handler_ = std::move(handler); }
  Result<int> build_and_run(AppContext context) override;

  // The window is one per session: true when a window already runs in this session and was
  // asked to come forward, so this start ends. Else this process holds the name from now on.
  bool raise_running_window();

  // BridgeHost
  void run_script(const std::string& script) override {
    // Tasks can still run after the window is destroyed; view_ is null by then and the script is
    // dropped.
    if (view_ != nullptr) {
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  }
  void post_to_main(std::function<void()> task) override { queue_.post(std::move(task)); }
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    // The task lives on the heap until GLib removes the source, and the last argument then deletes
    // it. Returning G_SOURCE_REMOVE makes the timer fire once.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  void log_warning(std::string_view text) override {
    // A string_view need not end in a null byte, so its length is passed along with the pointer.
    g_log(kLogDomain, G_LOG_LEVEL_WARNING, "%.*s", static_cast<int>(text.size()), text.data());
  }
  void log_debug(std::string_view text) override {
    g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "%.*s", static_cast<int>(text.size()), text.data());
  }

  // AppHandle
  void emit(std::string_view event, const Json& payload) override {
    // There is no bridge before make_bridge has run, and events sent until then are dropped.
    if (bridge_) {
      bridge_->emit(event, payload);
    }
  }
  void emit_text(std::string_view event, std::string payload_text) override {
    if (bridge_) {
      bridge_->emit_text(event, std::move(payload_text));
    }
  }
  void exit_application(int exit_code) override {
    // May be called from a worker thread, so the exit code and the window are touched only in a
    // task on the main thread. The code is set first because quit ends the loop, after which
    // build_and_run returns it.
    post_to_main([this, exit_code] {
      exit_code_ = exit_code;
      quit();
    });
  }

 private:
  static gboolean on_idle_drain(gpointer self) {
    static_cast<GtkShell*>(self)->queue_.drain();
    return G_SOURCE_REMOVE;
  }

  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // one window only
  }
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint,
                                    GtkSelectionData* data, guint, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint,
                               gpointer self);
  void deliver_drop();
  void set_default_icon(const char* app_id);
  Result<void> make_bridge(const WindowConfig& config);
  void make_view(const WindowConfig& config);
  void make_window(const WindowConfig& config);
  static gboolean on_quit_signal(gpointer self) {
    static_cast<GtkShell*>(self)->quit();
    // Keeps the signal source, so a repeated signal is handled too; quit does nothing once window_
    // is null.
    return G_SOURCE_CONTINUE;
  }
  static void on_window_destroy(GtkWidget*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // GTK is destroying both widgets, so the pointers are cleared before the loop ends. Later
    // tasks and callbacks test them for null.
    shell->window_ = nullptr;
    shell->view_ = nullptr;
    gtk_main_quit();
  }

  static void on_raise(GSimpleAction*, GVariant* startup_id, gpointer self);

  // Ends the application by way of the window: destroying it runs on_window_destroy, which stops
  // the main loop.
  void quit() {
    if (window_ != nullptr) {
      gtk_widget_destroy(GTK_WIDGET(window_));
    }
  }

  MainQueue queue_;
  bool has_dialogs_ = false;
  bool has_opener_ = false;
  bool handles_links_ = false;
  bool has_job_state_ = false;
  // Keeps the state alive for the commands, whose context holds only a plain pointer to it.
  std::shared_ptr<jobs::JobManagerState> job_state_;
  CommandHandler handler_;
  AppContext context_;
  GtkServices services_;
  std::unique_ptr<SerialCommandThread> command_thread_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<ColorSchemeFollower> color_scheme_;
  GApplication* application_ = nullptr;  // held until exit: it owns the session's name
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  int exit_code_ = 0;
  GdkDragContext* drag_ = nullptr;  // the drag drag_paths_ came from; compared, never used
  std::vector<std::string> drag_paths_;
  // Set when the drop signal came before the data of its drag; on_drag_data_received then makes
  // the delivery.
  bool is_drop_pending_ = false;
};

// Answers one request for the page scheme from the asset table. Each path must finish the request,
// with an error or a response, or the page would wait for it.
void GtkShell::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetLookup lookup;
  // An address of another origin leaves the lookup empty and ends in the same error as an unknown
  // path.
  if (uri != nullptr && is_own_origin(uri)) {
    lookup = find_asset(shell->context_.assets, path != nullptr ? path : "/");
  }
  if (lookup.warning) {
    shell->log_warning(*lookup.warning);
  }
  // Starts as a failure, so a missing asset and a failed decompression share the error branch
  // below.
  Result<std::string> bytes = make_error("Not found.");
  if (lookup.asset != nullptr) {
    bytes = decompress_asset(*lookup.asset);
  }
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // WebKit may read the stream after this function has returned, so the bytes move to a heap
  // string that is deleted when the last reference to `body` goes.
  auto* owned = new std::string(std::move(bytes).value());
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  const std::string_view type = content_type_for(lookup.asset->path);
  // Only the bare type is passed on: "text/html; charset=utf-8" is cut at index 9 to "text/html".
  // Without a semicolon, find gives npos and the whole text stays.
  webkit_uri_scheme_response_set_content_type(
      response, std::string(type.substr(0, type.find(';'))).c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  shell->log_debug("served " + std::string(lookup.asset->path));
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void GtkShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!shell->bridge_ || shell->view_ == nullptr) {
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    shell->log_warning("The page sent a message the bridge cannot read.");
    return;
  }
  char* text = jsc_value_to_string(value);
  // The address is taken from the view and not from the message, so the page's script does not get
  // to state it.
  const char* page_uri = webkit_web_view_get_uri(shell->view_);
  shell->bridge_->receive(text != nullptr ? text : "", page_uri != nullptr ? page_uri : "");
  g_free(text);
}

// Returning TRUE tells WebKit that the decision was made here; FALSE leaves it to WebKit's
// default.
gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // Response decisions are not navigation decisions, so they must leave before the cast below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(uri_request);
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  // Collects what decide_navigation needs as plain values, free of WebKit types. The Meta and
  // Super keys count as one modifier.
  const NavigationRequest request{
      .url = uri != nullptr ? uri : "",
      .is_link_click = webkit_navigation_action_get_navigation_type(action) ==
                       WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      .wants_new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .is_primary_button = webkit_navigation_action_get_mouse_button(action) == 1,
      .has_ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
      .has_shift = (modifiers & GDK_SHIFT_MASK) != 0,
      .has_alt = (modifiers & GDK_MOD1_MASK) != 0,
      .has_meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
  };
  NavigationVerdict verdict = decide_navigation(request);
  // Without an opener that takes links there is nobody to hand the address to, so the navigation
  // is refused and logged.
  if (verdict == NavigationVerdict::hand_to_system && !(shell->has_opener_ && shell->handles_links_)) {
    verdict = NavigationVerdict::refuse;
  }
  switch (verdict) {
    case NavigationVerdict::allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::hand_to_system:
      webkit_policy_decision_ignore(decision);
      // The navigation is already cancelled here, so a failed launch leaves the page where it is
      // and is only logged.
      if (auto opened = shell->services_.open_url(request.url); !opened) {
        shell->log_warning(opened.error());
      }
      break;
    case NavigationVerdict::refuse:
      webkit_policy_decision_ignore(decision);
      shell->log_warning("Navigation to " + request.url + " was refused.");
      break;
  }
  return TRUE;
}

void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // Done at the start of a load and not at its end, because by then the new page's scripts may
  // have registered listeners, which would be lost.
  if (event == WEBKIT_LOAD_STARTED && shell->bridge_) {
    shell->bridge_->forget_page();
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<GtkShell*>(self)->log_debug(std::string("page loaded ") +
                                            (uri != nullptr ? uri : ""));
  }
}

// The view asks for the dragged data while hovering too; only a drop is delivered. Both
// handlers run before the view's own (the signals run their class handler last).
void GtkShell::on_drag_data_received(GtkWidget*, GdkDragContext* drag, gint, gint,
                                     GtkSelectionData* data, guint, guint, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (data == nullptr) {
    return;
  }
  std::vector<std::string> list;
  // Data that holds no URIs, such as dragged text, gives null; the list stays empty and nothing
  // will be delivered.
  if (gchar** uris = gtk_selection_data_get_uris(data); uris != nullptr) {
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      list.emplace_back(*uri);
    }
    g_strfreev(uris);
  }
  // Remembers which drag the paths came from, so on_drag_drop can tell whether they belong to its
  // drop.
  shell->drag_ = drag;
  shell->drag_paths_ = dropped_paths(list);
  if (shell->is_drop_pending_) {
    shell->is_drop_pending_ = false;
    shell->deliver_drop();
  }
}

// Handles both orders of the signals. If data of this drag arrived while hovering, the paths are
// delivered now; otherwise the flag makes the next data signal deliver them.
gboolean GtkShell::on_drag_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint,
                                gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->drag_ == drag) {
    shell->deliver_drop();
  } else {
    shell->is_drop_pending_ = true;
  }
  return FALSE;  // the view still finishes the drop for the page
}

void GtkShell::deliver_drop() {
  if (bridge_ && !drag_paths_.empty()) {
    log_debug("dropped " + Json(drag_paths_).dump());
    bridge_->deliver_drop(drag_paths_);
  }
  // Forgetting the paths and the drag keeps one drop from being delivered twice.
  drag_paths_.clear();
  drag_ = nullptr;
}

// The installed icon of the launcher entry when the icon theme has it, else the built-in one.
void GtkShell::set_default_icon(const char* app_id) {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), app_id)) {
    gtk_window_set_default_icon_name(app_id);
  } else if (context_.default_icon_rgba.size() ==
             size_t{kDefaultIconSize} * kDefaultIconSize * 4) {
    // The bytes are not copied, so the pixel data must outlive the icon. Rows are tightly packed
    // at four bytes a pixel: a side of 32, for instance, would need rows of 128 bytes and 32 * 128
    // = 4096 bytes in total. Data of any other size never gets here and sets no icon.
    GBytes* pixels =
        g_bytes_new_static(context_.default_icon_rgba.data(), context_.default_icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8,
                                                kDefaultIconSize, kDefaultIconSize,
                                                kDefaultIconSize * 4);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
    g_bytes_unref(pixels);
  }
}

// Needs context_, handler_ and the service flags to be set, and must run before make_view, which
// asks the bridge for its page script.
Result<void> GtkShell::make_bridge(const WindowConfig& config) {
  command_thread_ = std::make_unique<SerialCommandThread>();
  BridgeSetup setup;
  setup.window_label = config.label;
  setup.permissions = context_.permissions;
  setup.token = make_bridge_token();
  setup.handler = handler_;
  setup.run_serial = [this](std::function<void()> work) { command_thread_->run(std::move(work)); };
  setup.context = commands::CommandContext{.app = this, .state = job_state_.get()};
  // Grants for a service that was not registered are removed from the bridge's copy; context_
  // keeps the full set. Without an opener, for example, grants starting with "opener." go and
  // those starting with "dialog." stay.
  if (!has_dialogs_ || !has_opener_) {
    setup.permissions.grants.erase(
        std::remove_if(setup.permissions.grants.begin(), setup.permissions.grants.end(),
                       [this](const Grant& grant) {
                         return (!has_dialogs_ && grant.operation.starts_with("dialog.")) ||
                                (!has_opener_ && grant.operation.starts_with("opener."));
                       }),
        setup.permissions.grants.end());
  }
  // Calling an empty std::function would throw at the first command, so start-up fails here
  // instead.
  if (!setup.handler) {
    return make_error("no command handler is installed");
  }
  bridge_ = std::make_unique<Bridge>(*this, services_, std::move(setup));
  return ok_result();
}

// The view with the page scheme, the bridge script and its message handler.
void GtkShell::make_view(const WindowConfig& config) {
  WebKitWebContext* web_context = webkit_web_context_new();
  // One local page, so no large caches; the small memory cache of this model lets a font face the
  // page names more than once be fetched from the asset table once.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // The scheme is registered before the view exists, so the first load already finds its handler.
  webkit_web_context_register_uri_scheme(web_context, std::string(kPageScheme).c_str(),
                                         &GtkShell::on_asset_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web_context), std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      webkit_web_context_get_security_manager(web_context), std::string(kPageScheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = bridge_->page_script();
  // Only the top frame gets the script, so an embedded page is not given the bridge token.
  // Document start puts the bridge in place before the page's own scripts run.
  WebKitUserScript* user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  const std::string signal = "script-message-received::" + std::string(kMessageHandlerName);
  // Connected before the handler is registered, so no message can arrive without a receiver. The
  // part after "::" limits the signal to messages for this handler name.
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkShell::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(
      content, std::string(kMessageHandlerName).c_str());

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, config.has_javascript);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, is_debug_log_on());

  // The web context can be set only while the view is constructed, hence g_object_new. The view
  // holds its own references, so the local ones are released right after.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                       "user-content-manager", content, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkShell::on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
  // Without these handlers the view deals with drags alone and the bridge hears of no drop.
  if (config.delivers_drops) {
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&GtkShell::on_drag_data_received),
                     this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&GtkShell::on_drag_drop), this);
  }
}

void GtkShell::make_window(const WindowConfig& config) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(config.inner_size.width),
                              static_cast<int>(config.inner_size.height));
  GdkGeometry geometry{};
  geometry.min_width = static_cast<int>(config.min_inner_size.width);
  geometry.min_height = static_cast<int>(config.min_inner_size.height);
  // Only the minimum size is flagged as set, so GTK ignores the other fields of the geometry.
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, config.is_resizable);
  gtk_window_set_decorated(window_, config.has_decorations);
  gtk_window_set_deletable(window_, config.is_closable);
  gtk_window_set_accept_focus(window_, config.takes_focus);
  // The window takes ownership of the view, so destroying the window destroys both.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShell::on_window_destroy), this);
  services_.set_parent(window_);
}

// The second start sends the desktop's start-up id (its time stamp lets the window manager
// give the running window the focus) to the first, and the first presents its window.
bool GtkShell::raise_running_window() {
  application_ =
      g_application_new(std::string(kAppIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GSimpleAction* raise = g_simple_action_new("raise", G_VARIANT_TYPE_STRING);
  g_signal_connect(raise, "activate", G_CALLBACK(&GtkShell::on_raise), this);
  // The action is in place before registration, so another start can activate it as soon as the
  // name is taken.
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(raise));
  g_object_unref(raise);
  GError* error = nullptr;
  if (!g_application_register(application_, nullptr, &error)) {
    // No session bus (or the name is refused): this window runs on its own.
    log_warning(std::string("The window cannot be made one per session: ") + error->message);
    g_error_free(error);
    return false;
  }
  // Not remote means this process now holds the name; application_ is kept so that it goes on
  // holding it.
  if (!g_application_get_is_remote(application_)) {
    return false;
  }
  const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
  // The variant is floating and is consumed by the call. An empty string stands for a missing
  // start-up id, which on_raise checks for.
  g_action_group_activate_action(G_ACTION_GROUP(application_), "raise",
                                 g_variant_new_string(startup_id != nullptr ? startup_id : ""));
  if (GDBusConnection* bus = g_application_get_dbus_connection(application_); bus != nullptr) {
    // The activation is only queued on the bus connection, and this process is about to end;
    // without the flush the message could be lost.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  g_object_unref(application_);
  application_ = nullptr;
  return true;
}

void GtkShell::on_raise(GSimpleAction*, GVariant* startup_id, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // A request that arrives before the window is made, or after it is destroyed, is ignored.
  if (shell->window_ == nullptr) {
    return;
  }
  shell->log_debug("a second start raised the window");
  const char* id = g_variant_get_string(startup_id, nullptr);
  if (id[0] != '\0') {
    gtk_window_set_startup_id(shell->window_, id);  // presents the window with the id's time
  }
  gtk_window_present(shell->window_);
}

Result<int> GtkShell::build_and_run(AppContext context) {
  // Moved into the member first, because app_id and config below point into it and the asset
  // handler reads it while the page runs.
  context_ = std::move(context);
  if (context_.windows.empty()) {
    return make_error("the configuration has no window");
  }
  // The application id names the window to the desktop: the Wayland app id and both parts of
  // the X11 WM_CLASS, as the launcher entry of that name says (StartupWMClass).
  const char* app_id = context_.package.identifier.c_str();
  // Set before GTK starts and before any window exists, as both take names from it.
  g_set_prgname(app_id);
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_error("cannot open the display (is DISPLAY set?)");
  }
  gdk_set_program_class(app_id);
  const WindowConfig& config = context_.windows.front();
  // Comes after gtk_init_check because the default settings object needs an open display.
  color_scheme_ = std::make_unique<ColorSchemeFollower>(
      make_portal_color_scheme_source(), [](bool prefers_dark) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     prefers_dark ? TRUE : FALSE, nullptr);
      });
  color_scheme_->start();
  g_set_application_name(context_.package.product_name.c_str());

  set_default_icon(app_id);

  // A failure here returns before any view or window exists.
  if (Result<void> made = make_bridge(config); !made) {
    return std::move(made).take_error();
  }
  make_view(config);
  make_window(config);

  // GLib runs these handlers from the main loop and not in signal context, so they may destroy
  // widgets.
  g_unix_signal_add(SIGTERM, &GtkShell::on_quit_signal, this);
  g_unix_signal_add(SIGINT, &GtkShell::on_quit_signal, this);

  log_debug("window ready, loading the page");
  // Loading starts only after the handlers are connected, so the first navigation also passes
  // through on_decide_policy.
  webkit_web_view_load_uri(view_, page_url(config.page).c_str());
  if (config.is_visible) {
    gtk_widget_show_all(GTK_WIDGET(window_));
  }
  // Blocks until on_window_destroy stops the loop.
  gtk_main();
  // Late answers from worker threads find no page; the bridge and queue stay until exit.
  command_thread_.reset();
  // Stays 0 when the user closes the window; only exit_application sets another value.
  return exit_code_;
}

}  // namespace

int run_application() {
  // The shell lives until the process ends: pool workers may still post answers.
  static GtkShell* const shell = new GtkShell();
  // Asked before any other start-up work, so a second start ends with 0 without building a context
  // or a window.
  if (shell->raise_running_window()) {
    return 0;
  }
  return run_startup(*shell);
}

}  // namespace corvanthel::shell
