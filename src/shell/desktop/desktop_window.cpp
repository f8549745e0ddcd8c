/*
 * Builds the GTK window with its WebKit view and connects the page to App. The constructor creates
 * the window, the menu bar and the view. NewWebView injects the bridge script and registers three
 * call handlers, each of which checks the page's origin before reaching App. Msg calls and dropped
 * files are handed to the CallThread, and the Msg reply is posted back to the main loop; shell
 * calls and the saved-size call are answered at once on the main thread. Closing runs
 * App::Shutdown once, through delete-event or destroy, then clears the widget pointers that later
 * methods check before touching the toolkit.
 */
#include "shell/desktop/desktop_window.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "shell/desktop/app.h"
#include "shell/desktop/call_thread.h"
#include "shell/desktop/desktop_window_impl.h"
#include "shell/desktop/menu_model.h"
#include "shell/desktop/page_bridge.h"
#include "shell/desktop/page_scheme.h"

// Last: the X headers define macros (Bool, Status) that other headers use as names.
#include <gdk/gdkx.h>

namespace talu::shell::desktop {

// Background shown before the page paints: red 27, green 38, blue 54, opaque.
constexpr GdkRGBA kBackground = {27 / 255.0, 38 / 255.0, 54 / 255.0, 1.0};
// The same colour applied to the GTK window itself, so the window and the view show one colour
// before the page paints.
constexpr const char* kBackgroundCss = "window { background-color: rgb(27, 38, 54); }";

namespace {

bool IsOwnPage(const char* uri) {
  if (!uri) return false;
  const size_t n = std::strlen(kPageOrigin);
  return std::strncmp(uri, kPageOrigin, n) == 0 && (uri[n] == '/' || uri[n] == '\0');
}

// Only http and https addresses count; a null URI gives false.
bool IsWebAddress(const char* uri) {
  return uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://"));
}

// ---- bound calls ----

// A call from a page that is not ours is refused, whatever the view shows later.
bool CallAllowed(DesktopWindow::Impl* impl, WebKitScriptMessageReply* reply) {
  // The URI is read at the moment of each call, not when the handler was registered. Once destroy
  // has cleared view, every call is refused.
  if (impl->view && IsOwnPage(webkit_web_view_get_uri(impl->view))) return true;
  webkit_script_message_reply_return_error_message(reply, "not allowed");
  return false;
}

// Values that are not strings (numbers, objects, undefined) give an empty string rather than their
// text. The JSC copy is freed once it has been copied into the std::string.
std::string TextOf(JSCValue* value) {
  if (!jsc_value_is_string(value)) return {};
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The reply takes its own reference to the value, so the local reference is dropped right after.
void ReplyString(WebKitScriptMessageReply* reply, JSCContext* ctx, const char* text) {
  JSCValue* v = jsc_value_new_string(ctx, text);
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

// Returning TRUE tells WebKit that this handler answers the reply, including when the call was
// refused. The page's promise resolves with "" only after App::Msg has returned on the call
// thread, so calls resolve in the order the broker handled them.
gboolean OnMsgCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* impl = static_cast<DesktopWindow::Impl*>(data);
  if (!CallAllowed(impl, reply)) return TRUE;
  // The reply waits until the broker has handled the message on the call thread.
  webkit_script_message_reply_ref(reply);
  // The context is referenced so it outlives this handler; the posted reply releases it together
  // with the reply.
  JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  App* app = impl->app;
  // The text is copied out of the JSCValue here on the main thread, so the call thread only ever
  // sees a std::string.
  impl->calls->Post([app, text = TextOf(value), reply, ctx] {
    app->Msg(text);
    // The answer goes back through the main loop, where the reply and the context are used and
    // then released.
    PostToMainLoop([reply, ctx] {
      ReplyString(reply, ctx, "");
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  });
  return TRUE;
}

// Window commands are answered before returning, so a ShellMsg promise resolves only after the
// command has taken effect.
gboolean OnShellMsgCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
  auto* impl = static_cast<DesktopWindow::Impl*>(data);
  if (!CallAllowed(impl, reply)) return TRUE;
  // Window commands change the window, so they run here on the main thread.
  impl->app->ShellMsg(TextOf(value));
  ReplyString(reply, jsc_value_get_context(value), "");
  return TRUE;
}

gboolean OnSavedSizeCall(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* impl = static_cast<DesktopWindow::Impl*>(data);
  if (!CallAllowed(impl, reply)) return TRUE;
  // Builds a JS array of exactly two ints, [width, height]; G_TYPE_NONE ends the variadic list.
  auto [width, height] = impl->app->GetSavedWindowSize();
  JSCValue* v = jsc_value_new_array(jsc_value_get_context(value), G_TYPE_INT, width, G_TYPE_INT,
                                    height, G_TYPE_NONE);
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

// ---- navigation ----

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  // Response decisions go back to WebKit's default handling, which FALSE requests.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only navigation actions are allowed here. A new-window decision to our own origin falls
  // through and is ignored, as is any address that is neither our origin nor about:.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (IsOwnPage(uri) || g_str_has_prefix(uri, "about:"))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Web addresses the user follows open in the default browser; nothing else may replace the
  // client (a dropped file, a link to elsewhere).
  if (IsWebAddress(uri) && webkit_navigation_action_is_user_gesture(action)) {
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  }
  // Every decision not used above is ignored, which keeps the view on its current page.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// ---- dropped files ----

// Files dragged in from another program are the window's; drags inside the page (tabs, panes)
// stay the page's.
bool IsExternalFileDrag(GdkDragContext* context) {
  // A drag whose source widget is in this process started inside the page. Among the other drags,
  // only those offering text/uri-list are taken.
  if (gtk_drag_get_source_widget(context)) return false;
  GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uriList) return true;
  }
  return false;
}

gboolean OnDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!IsExternalFileDrag(context)) return FALSE;
  // Answering with copy shows the drop as allowed; returning TRUE keeps the view's own handler
  // from the event.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void OnDragLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  // Stops the view's own drag-leave handler for the drags this window takes over; page-internal
  // drags reach it as usual.
  if (IsExternalFileDrag(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!IsExternalFileDrag(context)) return FALSE;
  // Requests the URI list; the paths arrive later in OnDragDataReceived, which the same check
  // guards.
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                        GtkSelectionData* selection, guint, guint time, gpointer data) {
  if (!IsExternalFileDrag(context)) return;
  // Stopping the emission keeps the view's own handler from seeing the dropped data.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u; ++u) {
      // URIs that are not local files give null and are skipped, so a drop of only web links
      // yields no paths.
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  // The drop succeeds only when at least one path was found; FALSE asks the source not to delete
  // its data.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (paths.empty()) return;
  auto* impl = static_cast<DesktopWindow::Impl*>(data);
  App* app = impl->app;
  // The paths are moved into the closure. App::OnFileDrop runs on the call thread after any Msg
  // calls already queued, with the drop's view coordinates.
  impl->calls->Post([app, x, y, paths = std::move(paths)] { app->OnFileDrop(x, y, paths); });
}

// ---- closing ----

void SaveGeometryOnce(DesktopWindow::Impl* impl) {
  // The flag is set before Shutdown, so delete-event followed by destroy runs it once, and the
  // destructor can suppress it.
  if (impl->shutdownDone) return;
  impl->shutdownDone = true;
  impl->app->Shutdown();
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  SaveGeometryOnce(static_cast<DesktopWindow::Impl*>(data));
  // FALSE lets GTK go on to destroy the window.
  return FALSE;
}

void OnDestroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<DesktopWindow::Impl*>(data);
  // A window destroyed without a close request still saves what it can.
  SaveGeometryOnce(impl);
  // Clearing the pointers makes CallAllowed, EmitMsgEvents, SetApplicationMenu, Geometry, Close
  // and the destructor treat the window as gone. onClosed runs last, after that state is
  // consistent.
  impl->closed = true;
  impl->window = nullptr;
  impl->view = nullptr;
  impl->menuBar = nullptr;
  if (impl->onClosed) impl->onClosed();
}

void OnMenuActivate(GtkMenuItem*, gpointer data) {
  auto* click = static_cast<MenuClick*>(data);
  // Emitted directly, outside the ordered queue of server messages.
  click->impl->self->EmitMsgEvent(MenuClickMessage(click->id));
}

void RegisterCall(WebKitUserContentManager* manager, const char* name, GCallback fn,
                  DesktopWindow::Impl* impl) {
  // A null world name registers the handler in the page's default script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
  // The signal detail matches the handler name, so each callback receives only its own calls.
  std::string signal = std::string("script-message-with-reply-received::") + name;
  g_signal_connect(manager, signal.c_str(), fn, impl);
}

WebKitWebView* NewWebView(DesktopWindow::Impl* impl) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The bridge is injected in the top frame only, at document start, so it exists before the
  // page's own scripts run and no subframe gets it.
  WebKitUserScript* bridge =
      webkit_user_script_new(PageBridgeScript(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(bridge);
  RegisterCall(manager, kMsgHandler, G_CALLBACK(OnMsgCall), impl);
  RegisterCall(manager, kShellMsgHandler, G_CALLBACK(OnShellMsgCall), impl);
  RegisterCall(manager, kSavedSizeHandler, G_CALLBACK(OnSavedSizeCall), impl);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", PageContext(),
                                            "user-content-manager", manager, nullptr));
  // The view keeps its own reference to the manager, so this one can be dropped.
  g_object_unref(manager);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Developer tools stay off, and page scripts cannot open windows on their own.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Paints the view with the window's colour until the page draws.
  webkit_web_view_set_background_color(view, &kBackground);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), impl);
  g_signal_connect(view, "drag-motion", G_CALLBACK(OnDragMotion), impl);
  g_signal_connect(view, "drag-leave", G_CALLBACK(OnDragLeave), impl);
  g_signal_connect(view, "drag-drop", G_CALLBACK(OnDragDrop), impl);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(OnDragDataReceived), impl);
  return view;
}

void AddBackgroundStyle(GtkWidget* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kBackgroundCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps the provider, so the local reference is released.
  g_object_unref(css);
}

// Runs the posted function once: G_SOURCE_REMOVE ends the source, and DeletePosted then frees the
// heap copy.
gboolean RunPosted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void DeletePosted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// The web view hands its frames over as GPU buffers when it can. An X server without DRI3 (a
// virtual or remote display) cannot show those, and the page would stay blank: there the view
// draws into shared memory instead. A choice made in the environment is left alone.
void UseSharedMemoryRendererWithoutGpu() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(gdk_x11_display_get_xdisplay(display), "DRI3", &opcode, &event, &error)) {
    // The last argument 0 keeps any value already set in the environment.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  }
}

}  // namespace

// The static local runs the initialisation once per process. Later calls return the first result,
// even a failed one.
bool InitToolkit() {
  static const bool ok = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    UseSharedMemoryRendererWithoutGpu();
    return true;
  }();
  return ok;
}

void RunMainLoop() {
  gtk_main();
}
void QuitMainLoop() {
  gtk_main_quit();
}

// The function is copied to the heap, where RunPosted runs it and DeletePosted frees it.
// g_idle_add_full may be called from any thread.
void PostToMainLoop(std::function<void()> fn) {
  // Sources of one priority run in the order they were added.
  g_idle_add_full(G_PRIORITY_DEFAULT, RunPosted, new std::function<void()>(std::move(fn)),
                  DeletePosted);
}

// Impl lives on the heap, so the address given to every signal handler stays valid for the
// window's life.
DesktopWindow::DesktopWindow(App& app, CallThread& calls) : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->self = this;
  impl->app = &app;
  impl->calls = &calls;
  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(impl->window), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(impl->window), kInitialWidth, kInitialHeight);
  AddBackgroundStyle(impl->window);
  impl->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  impl->menuBar = gtk_menu_bar_new();
  impl->view = NewWebView(impl);
  gtk_box_pack_start(GTK_BOX(impl->box), impl->menuBar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(impl->box), GTK_WIDGET(impl->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(impl->window), impl->box);
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(OnDelete), impl);
  g_signal_connect(impl->window, "destroy", G_CALLBACK(OnDestroy), impl);
}

// Acts only when the window was not destroyed already. Clearing onClosed keeps the owner from
// being called back during its own teardown.
DesktopWindow::~DesktopWindow() {
  if (impl_->window) {
    // Leaving without a close (tests, start-up failures) saves nothing.
    impl_->shutdownDone = true;
    impl_->onClosed = nullptr;
    gtk_widget_destroy(impl_->window);
  }
}

void DesktopWindow::SetOnClosed(std::function<void()> fn) {
  impl_->onClosed = std::move(fn);
}

void DesktopWindow::Show() {
  // Startup runs before the page starts loading, so App has the window before any bound call can
  // arrive.
  impl_->app->Startup(this);
  webkit_web_view_load_uri(impl_->view, kStartPage);
  gtk_widget_show_all(impl_->window);
  // gtk_widget_show_all also shows the menu bar, so it is hidden again right after.
  gtk_widget_hide(impl_->menuBar);  // no application menu until the page asks for one
}

void DesktopWindow::Close() {
  // Goes through delete-event like a user's close, so the geometry is saved. It does nothing once
  // the window is destroyed.
  if (impl_->window) gtk_window_close(GTK_WINDOW(impl_->window));
}

bool DesktopWindow::IsClosed() const {
  return impl_->closed;
}

void DesktopWindow::EmitMsgEvent(const std::string& text) {
  EmitMsgEvents({text});
}

void DesktopWindow::EmitMsgEvents(const std::vector<std::string_view>& texts) {
  // Without a view after destroy, or with nothing to send, no script is built.
  if (!impl_->view || texts.empty()) return;
  const std::string script = EventScript(kMsgEvent, texts);
  // Runs with no callback, so the result and any script error are not reported back.
  webkit_web_view_evaluate_javascript(impl_->view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void DesktopWindow::SetApplicationMenu(const Menu& menu) {
  if (!impl_->menuBar) return;
  // The old items are destroyed first; destroying an item disconnects its activate handler, and
  // the destroy notify frees its MenuClick.
  GList* old = gtk_container_get_children(GTK_CONTAINER(impl_->menuBar));
  for (GList* c = old; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(old);
  for (const auto& top : menu.Entries) {
    GtkWidget* title = gtk_menu_item_new_with_label(top.Label.c_str());
    gtk_widget_set_sensitive(title, !top.Disabled);
    if (top.Submenu) {
      GtkWidget* sub = gtk_menu_new();
      for (const auto& entry : *top.Submenu) {
        // A separator takes no label, yet it still gets a click handler when the entry carries a
        // ClickId.
        GtkWidget* item = entry.Kind == MenuEntryKind::kSeparator
                              ? gtk_separator_menu_item_new()
                              : gtk_menu_item_new_with_label(entry.Label.c_str());
        gtk_widget_set_sensitive(item, !entry.Disabled);
        if (entry.ClickId) {
          // Each item owns its MenuClick through the connection's destroy notify.
          g_signal_connect_data(
              item, "activate", G_CALLBACK(OnMenuActivate),
              new MenuClick{impl_.get(), *entry.ClickId},
              [](gpointer p, GClosure*) { delete static_cast<MenuClick*>(p); }, GConnectFlags{});
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(sub), item);
      }
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), sub);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menuBar), title);
  }
  // A menu with no entries hides the bar instead of showing an empty strip.
  if (menu.Entries.empty()) {
    gtk_widget_hide(impl_->menuBar);
  } else {
    gtk_widget_show_all(impl_->menuBar);
  }
}

// A window already destroyed gives the default-constructed geometry.
WindowGeometry DesktopWindow::Geometry() {
  WindowGeometry g;
  if (!impl_->window) return g;
  gtk_window_get_size(GTK_WINDOW(impl_->window), &g.width, &g.height);
  gtk_window_get_position(GTK_WINDOW(impl_->window), &g.left, &g.top);
  return g;
}

}  // namespace talu::shell::desktop
