// A window that offers file URIs for dragging, for the window smoke test.
// usage: shell_drag_source X Y URI...  (a 200 x 200 window at X, Y)
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Shows a window that acts as a drag source and hands the URIs from the command line to whatever
// asks for them. main() fills this list before the GTK loop starts, and the drag handler reads it
// on that same thread. Closing the window ends the loop with status 0; too few arguments or no
// display gives 2.
std::vector<std::string> uris;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                      gpointer) {
  std::vector<gchar*> list;
  for (std::string& uri : uris) {
    list.push_back(uri.data());
  }
  // GTK expects a null-terminated array and copies the strings, so pointers into uris are enough.
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || !gtk_init_check(nullptr, nullptr)) {
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    uris.emplace_back(argv[i]);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
