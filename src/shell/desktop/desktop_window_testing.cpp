// The parts of DesktopWindow that tests and benchmarks use to look into the window and drive it
// from inside the process. Main thread only, like the rest of the window.
#include <algorithm>

#include "shell/desktop/desktop_window.h"
#include "shell/desktop/desktop_window_impl.h"

// Last: the X headers define macros (Bool, Status) that other headers use as names.
#include <gdk/gdkx.h>

namespace talu::shell::desktop {
namespace {

struct Evaluation {
  bool done = false;
  std::optional<std::string> json;
};

void OnEvaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto* ev = static_cast<Evaluation*>(data);
  ev->done = true;
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    g_clear_error(&error);
    return;
  }
  if (jsc_value_is_undefined(value)) {
    ev->json = "undefined";
  } else if (gchar* text = jsc_value_to_json(value, 0)) {
    ev->json = text;
    g_free(text);
  }
  g_object_unref(value);
}

void AppendMenuText(GtkWidget* shell, int depth, std::string& out) {
  GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* c = items; c; c = c->next) {
    GtkWidget* item = GTK_WIDGET(c->data);
    out.append(static_cast<size_t>(depth) * 2, ' ');
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out += "-";
    } else {
      out += gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    }
    if (!gtk_widget_get_sensitive(item)) out += " (disabled)";
    out += "\n";
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      AppendMenuText(sub, depth + 1, out);
    }
  }
  g_list_free(items);
}

}  // namespace

std::optional<std::string> DesktopWindow::EvaluateForTest(const std::string& script,
                                                          int timeoutMs) {
  if (!impl_->view) return std::nullopt;
  // Kept alive on the heap: a late completion after a time-out must not touch a dead frame.
  auto* ev = new Evaluation;
  webkit_web_view_evaluate_javascript(impl_->view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      OnEvaluated, ev);
  // The wait blocks in the main loop as the app's own loop does, so that what the window serves
  // meanwhile (the page's calls, its file requests, the back end's messages) is served as it
  // comes rather than after a nap; a timer wakes the loop at the deadline.
  bool late = false;
  const guint timer = g_timeout_add(
      static_cast<guint>(std::max(timeoutMs, 0)),
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late);
  while (!ev->done && !late) g_main_context_iteration(nullptr, TRUE);
  if (!late) g_source_remove(timer);
  if (!ev->done) return std::nullopt;  // the evaluation object is leaked on purpose
  auto out = std::move(ev->json);
  delete ev;
  return out;
}

std::string DesktopWindow::MenuBarTextForTest() const {
  std::string out;
  if (impl_->menuBar && gtk_widget_get_visible(impl_->menuBar)) {
    AppendMenuText(impl_->menuBar, 0, out);
  }
  return out;
}

bool DesktopWindow::ActivateMenuEntryForTest(size_t top, size_t index) {
  if (!impl_->menuBar) return false;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(impl_->menuBar));
  GtkWidget* title = static_cast<GtkWidget*>(g_list_nth_data(tops, static_cast<guint>(top)));
  g_list_free(tops);
  GtkWidget* sub = title ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(title)) : nullptr;
  if (!sub) return false;
  GList* items = gtk_container_get_children(GTK_CONTAINER(sub));
  GtkWidget* item = static_cast<GtkWidget*>(g_list_nth_data(items, static_cast<guint>(index)));
  g_list_free(items);
  if (!item) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  return true;
}

unsigned long DesktopWindow::XidForTest() const {
  if (!impl_->window) return 0;
  GdkWindow* w = gtk_widget_get_window(impl_->window);
  return w && GDK_IS_X11_WINDOW(w) ? GDK_WINDOW_XID(w) : 0;
}

}  // namespace talu::shell::desktop
