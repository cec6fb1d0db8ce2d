// The page's shell operations (dialogs and the opener): the arguments are read and checked
// here, the work is done by a backend (the window's native dialogs and system opener, or the
// headless page server's test queue).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "page_host/dialog_options.hpp"
#include "page_host/permissions.hpp"

namespace corvanthel::page_host {

class PageBackend {
 public:
  virtual ~PageBackend() = default;
  // `done` gets the chosen paths (none when cancelled).
  virtual void show_open_dialog(const OpenDialogOptions& options,
                                std::function<void(std::vector<std::string>)> done) = 0;
  virtual void show_save_dialog(const SaveDialogOptions& options,
                                std::function<void(std::optional<std::string>)> done) = 0;
  // `done` gets true when OK was chosen.
  virtual void show_message_dialog(const MessageDialogOptions& options,
                                   std::function<void(bool)> done) = 0;
  // Gets a path check_open_path accepted.
  virtual Result<void> open_path(const OpenTarget& target) = 0;
  // Gets an address check_open_url accepted.
  virtual Result<void> open_url(const std::string& url) = 0;
};

using PageAnswerFn = std::function<void(Result<Json>)>;

// Runs one of dialog.open, dialog.save, dialog.message, opener.open_path and opener.open_url;
// any other name is not available. `answer` is called exactly once: during the call for a
// refusal or an opener, from the backend's `done` for a dialog. The scope folders are read
// only for opener.open_path.
void run_page_operation(PageBackend& backend, std::string_view name, const Json& args,
                        const std::function<ScopeFolders()>& scope_folders,
                        const PageAnswerFn& answer);

}  // namespace corvanthel::page_host
