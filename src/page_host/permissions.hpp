// What the page may ask of the shell: granted operations, the open scopes, the link rule and
// the navigation guard. Plain logic; the window glue asks these before acting.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::page_host {

// The window's page protocol: the origin every call from the window's page comes from.
inline constexpr std::string_view kPageScheme = "corvanthel";
inline constexpr std::string_view kPageOrigin = "corvanthel://localhost";

// Shell operations by the names the bridge script sends.
inline constexpr std::string_view kDialogOpen = "dialog.open";
inline constexpr std::string_view kDialogSave = "dialog.save";
inline constexpr std::string_view kDialogMessage = "dialog.message";
inline constexpr std::string_view kOpenerOpenPath = "opener.open_path";
inline constexpr std::string_view kOpenerOpenUrl = "opener.open_url";
inline constexpr std::string_view kEventListen = "event.listen";
inline constexpr std::string_view kEventUnlisten = "event.unlisten";

struct Grant {
  std::string operation;
  std::string window_label;  // the exact label the grant applies to
};

struct PermissionSet {
  std::vector<Grant> grants;
  std::vector<std::string> open_path_scopes;  // "$HOME/**" ...
  std::vector<std::string> open_url_scopes;   // "https://*" ...
};

// The page's set: the shell operations the page uses, for the window "main" only.
PermissionSet default_permission_set();

// Program commands: only the page in "main" may call them.
Result<void> check_command_call(std::string_view window_label);
// A shell operation: refused unless a grant names it for the calling window.
Result<void> check_shell_operation(const PermissionSet& permissions,
                                   std::string_view window_label, std::string_view operation);

// The folders behind the open_path scope variables; a missing one matches nothing.
struct ScopeFolders {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> desktop;
  std::optional<std::filesystem::path> documents;
  std::optional<std::filesystem::path> downloads;
  std::optional<std::filesystem::path> temp;
  // Opened wherever they lie: a folder with all it holds, a file as itself.
  std::vector<std::filesystem::path> granted;
};

// The signed-in user's folders right now.
ScopeFolders current_scope_folders();

// What the user's own actions in this run made openable outside the scope folders: the folders
// the last finished job wrote to (replaced by each "job-complete") and every file and folder
// chosen in a dialog or dropped on the window. Safe to use from any thread.
class OpenGrants {
 public:
  // Notes the events that grant: "job-complete" (its result's output folder and the folder of
  // its output file) and "file-drop" (its paths); any other event is ignored.
  void note_event(std::string_view event, const Json& payload);
  // Notes a dialog's answer: a path text or a list of them.
  void note_chosen(const Json& answer);
  // The scope folders with the granted paths added.
  ScopeFolders add_to(ScopeFolders folders) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> job_folders_;
  std::vector<std::filesystem::path> chosen_;
};

struct OpenTarget {
  std::filesystem::path canonical_path;
  bool is_directory = false;
};

// An absolute, existing path whose canonical form (links resolved, ".." removed) lies in one
// of the scope folders (or is one) or is granted. Folders are allowed; a file only when it is
// not a program: no execute bit and no ".desktop" launcher. A refusal says why in plain words.
Result<OpenTarget> check_open_path(std::string_view path_text, const ScopeFolders& folders);

// Content types the opener never hands to a default application: programs and launchers.
bool is_program_content_type(std::string_view content_type);

// Only "mailto:", "tel:", "http://" and "https://" addresses, with no white space or control
// characters in them.
Result<void> check_open_url(std::string_view url);

// A navigation the web view asks about.
struct NavigationRequest {
  std::string url;
  bool is_link_click = false;      // started by a click on a link
  bool wants_new_window = false;   // target "_blank", window.open, ...
  bool is_primary_button = false;
  bool has_ctrl = false;
  bool has_shift = false;
  bool has_alt = false;
  bool has_meta = false;
};

enum class NavigationVerdict {
  allow = 1,       // stays in the window: the app's own page
  hand_to_system,  // opened with the system's handler, not in the window
  refuse,          // ignored
};

// True for a primary-button link click (no Alt or Meta) on an http, https, mailto or tel
// address that either targets a new window or is clicked with Ctrl or Shift.
bool hands_link_to_system(const NavigationRequest& request);

// The app's page may navigate within its own origin in the window; the link rule may hand an
// address to the system; everything else is refused.
NavigationVerdict decide_navigation(const NavigationRequest& request);

// True when the address belongs to the app's own page origin.
bool is_own_origin(std::string_view url);

}  // namespace corvanthel::page_host
