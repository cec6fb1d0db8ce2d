/* The bare WebKitGTK window the page's window is measured against: one GTK window, one web view,
 * a small page that logs its first frame the way the real page does. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><body style=\"margin:0;font-family:sans-serif\">"
    "<div style=\"display:flex;min-height:100vh\"><nav style=\"width:280px;background:#efebf6\">Tools</nav>"
    "<main style=\"flex:1\"><p>Loading</p></main></div><script>"
    "requestAnimationFrame(() => setTimeout(() => console.info(\"bare window painted\"), 0));"
    "</script></body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
