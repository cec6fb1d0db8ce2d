// Dialogs and the opener on GTK and GIO.
#include "shell/gtk_services.hpp"

#include <memory>
#include <utility>

#include "page_host/permissions.hpp"

namespace corvanthel::shell {
namespace {

// Shows file and message dialogs without blocking, and hands files, folders and addresses to the
// desktop's default applications. Each show method builds a dialog, puts the caller's callback in
// a heap-allocated DialogCall and returns once the dialog is up. The answer comes later from the
// main loop in the "response" handler, which runs the callback, frees the DialogCall and lets go
// of the dialog. Open and save dialogs both start in the remembered folder, but only the open
// dialog updates it. open_path and open_url launch at once and report failure as a Result.
void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, case_insensitive_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

// The list and the strings in it belong to the caller, so each path is copied before both are
// freed together.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(names, g_free);
  return paths;
}

// Carries the callback through the untyped data pointer of a GTK signal. The response handler
// takes it back into a unique_ptr, so one response frees it.
template <typename Done>
struct DialogCall {
  Done done;
};

// Takes over the error: its message is copied first, then the error is freed. The caller's own
// pointer must not be used afterwards. A null error gives the fallback.
std::string error_text(GError* error, const std::string& fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

}  // namespace

void GtkServices::start_in_folder(GtkFileChooser* chooser) const {
  const auto is_folder = [](const std::string& path) {
    return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) != FALSE;
  };
  const std::string folder = page_host::dialog_start_folder(*last_pick_folder_, is_folder, g_get_home_dir());
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
}

void GtkServices::show_open_dialog(const OpenDialogOptions& options,
                                   std::function<void(std::vector<std::string>)> done) {
  const GtkFileChooserAction action =
      options.is_directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title =
      options.title.empty() ? (options.is_directory ? "Choose a folder" : "Choose files")
                            : options.title;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent_, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.is_multiple);
  // Limits the choice to files with a local path, which chosen_paths relies on.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  start_in_folder(chooser);
  add_filters(chooser, options.filters);
  // Captures the shared pointer and not `this`, so the remembered folder stays valid until the
  // answer comes. It is updated before `done` runs, so a dialog opened from there already starts
  // in the new folder.
  done = [done = std::move(done), last = last_pick_folder_,
          is_directory = options.is_directory](std::vector<std::string> paths) {
    if (auto folder = page_host::folder_of_pick(paths, is_directory)) {
      *last = std::move(folder);
    }
    done(std::move(paths));
  };
  auto* call = new DialogCall<std::function<void(std::vector<std::string>)>>{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response,
                                                      gpointer data) {
                     std::unique_ptr<DialogCall<std::function<void(std::vector<std::string>)>>>
                         owned(static_cast<DialogCall<std::function<void(std::vector<std::string>)>>*>(data));
                     std::vector<std::string> paths;
                     // Any other response, such as cancel or closing the dialog, leaves the list
                     // empty, and the callback still runs.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       paths = chosen_paths(GTK_FILE_CHOOSER(native));
                     }
                     owned->done(std::move(paths));
                     // A native dialog is not owned by GTK, so the reference from its creation is
                     // dropped here, after the paths were read.
                     g_object_unref(native);
                   }),
                   call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkServices::show_save_dialog(const SaveDialogOptions& options,
                                   std::function<void(std::optional<std::string>)> done) {
  const std::string title = options.title.empty() ? "Save as" : options.title;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  start_in_folder(chooser);
  // Comes after start_in_folder so that the folder of the default path wins. For "/home/u/a.txt"
  // the chooser opens in "/home/u" with "a.txt" as the suggested name.
  if (options.default_path) {
    GFile* file = g_file_new_for_path(options.default_path->c_str());
    GFile* folder = g_file_get_parent(file);
    // The root directory has no parent; the start folder then stays as it was.
    if (folder != nullptr) {
      gtk_file_chooser_set_current_folder_file(chooser, folder, nullptr);
      g_object_unref(folder);
    }
    char* name = g_file_get_basename(file);
    gtk_file_chooser_set_current_name(chooser, name);
    g_free(name);
    g_object_unref(file);
  }
  add_filters(chooser, options.filters);
  using Done = std::function<void(std::optional<std::string>)>;
  auto* call = new DialogCall<Done>{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response,
                                                      gpointer data) {
                     std::unique_ptr<DialogCall<Done>> owned(static_cast<DialogCall<Done>*>(data));
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native));
                       // Without a local file name the path stays none, which the caller sees as a
                       // cancel.
                       if (name != nullptr) {
                         path = name;
                         g_free(name);
                       }
                     }
                     owned->done(std::move(path));
                     g_object_unref(native);
                   }),
                   call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkServices::show_message_dialog(const MessageDialogOptions& options,
                                      std::function<void(bool)> done) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (options.kind == MessageKind::warning) {
    type = GTK_MESSAGE_WARNING;
  } else if (options.kind == MessageKind::error) {
    type = GTK_MESSAGE_ERROR;
  }
  // The message goes through "%s", so a percent sign in it is not read as a format. The buttons
  // are added below with the caller's labels.
  GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                             "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  if (options.cancel_label) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  using Done = std::function<void(bool)>;
  auto* call = new DialogCall<Done>{std::move(done)};
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     std::unique_ptr<DialogCall<Done>> owned(static_cast<DialogCall<Done>*>(data));
                     // The dialog is gone before the callback runs; `owned` is separate from the
                     // widget and stays valid.
                     gtk_widget_destroy(GTK_WIDGET(self));
                     // Escape and closing the dialog count as a refusal, just like the cancel
                     // button.
                     owned->done(response == GTK_RESPONSE_OK);
                   }),
                   call);
  gtk_widget_show_all(dialog);
}

// Folders go straight to the default handler. For files the content type is found first, so that
// programs can be refused before any application is started.
Result<void> GtkServices::open_path(const OpenTarget& target) {
  GFile* file = g_file_new_for_path(target.canonical_path.c_str());
  char* uri = g_file_get_uri(file);
  GError* error = nullptr;
  Result<void> result = ok_result();
  if (target.is_directory) {
    // The default handler of folders is the file manager.
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
      result = make_error("Could not open the folder: " + error_text(error, "no file manager"));
    }
  } else {
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, &error);
    // The type string belongs to `info`, so `info` is released only after the last use of `type`.
    // When the query fails, `type` is null and `error` holds the reason.
    const char* type = info != nullptr ? g_file_info_get_content_type(info) : nullptr;
    if (type == nullptr) {
      result = make_error("Could not open the file: " + error_text(error, "unknown type"));
    } else if (is_program_content_type(type)) {
      result = make_error("Programs and launchers are not opened.");
    } else if (GAppInfo* app = g_app_info_get_default_for_type(type, FALSE); app == nullptr) {
      result = make_error("No application is set to open files of type " + std::string(type) + ".");
    } else {
      // A one-item list on the stack is enough, as the launch call only reads it; `uri` is freed
      // once, below.
      GList uris{.data = uri, .next = nullptr, .prev = nullptr};
      if (!g_app_info_launch_uris(app, &uris, nullptr, &error)) {
        result = make_error("Could not open the file: " + error_text(error, "launch failed"));
      }
      g_object_unref(app);
    }
    if (info != nullptr) {
      g_object_unref(info);
    }
  }
  g_free(uri);
  g_object_unref(file);
  return result;
}

// Used for page operations and for links that on_decide_policy hands to the system.
Result<void> GtkServices::open_url(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    return make_error("Could not open the address: " + error_text(error, "no handler"));
  }
  return ok_result();
}

}  // namespace corvanthel::shell
