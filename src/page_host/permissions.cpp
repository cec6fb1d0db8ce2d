// The page's permission set, the open scopes and the navigation rules.
#include "page_host/permissions.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/platform/known_folders.hpp"
#include "core/text.hpp"

namespace corvanthel::page_host {
namespace {

namespace fs = std::filesystem;

// Compared letter for letter with the calling window's label, both for commands and in the default
// grants.
constexpr std::string_view kMainWindow = "main";

// Written in lower case and compared without regard to case. The slashes belong to the web
// schemes, so "http:x" does not match.
constexpr std::array kUrlSchemes = {std::string_view("mailto:"), std::string_view("tel:"),
                                    std::string_view("http://"), std::string_view("https://")};

// Component-wise: "/home/u-x" is not inside "/home/u".
bool is_inside(const fs::path& path, const fs::path& folder) {
  // Walks both paths together, one component at a time, and fails at the first difference or when
  // the path ends before the folder does.
  auto path_it = path.begin();
  for (auto folder_it = folder.begin(); folder_it != folder.end(); ++folder_it, ++path_it) {
    // "/home/u/" ends in an empty component that "/home/u/a" lacks, so this test has to come
    // before the comparison below.
    if (folder_it->empty() && std::next(folder_it) == folder.end()) {
      return true;  // a trailing separator
    }
    if (path_it == path.end() || *path_it != *folder_it) {
      return false;
    }
  }
  // All of the folder's components matched, so the folder itself counts as inside too.
  return true;
}

// Gives a scope folder in the same resolved form as the path it is compared with; without that, a
// home folder reached through a link would match nothing. A relative folder is dropped first, as
// it would resolve against the working directory.
std::optional<fs::path> canonical_folder(const std::optional<fs::path>& folder) {
  if (!folder || folder->empty() || !folder->is_absolute()) {
    return std::nullopt;
  }
  std::error_code error;
  fs::path canonical = fs::canonical(*folder, error);
  if (error || !fs::is_directory(canonical, error) || canonical == canonical.root_path()) {
    return std::nullopt;  // a scope of "/" would open everything
  }
  return canonical;
}

// Refuses the space, the control characters and 0x7f. The cast matters where char is signed: the
// UTF-8 byte 0xC3 would be -61 there and count as a control character.
bool is_url_text_clean(std::string_view url) {
  return std::none_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

}  // namespace

PermissionSet default_permission_set() {
  PermissionSet set;
  for (std::string_view operation : {kEventListen, kEventUnlisten, kDialogMessage, kDialogOpen,
                                     kDialogSave, kOpenerOpenPath, kOpenerOpenUrl}) {
    set.grants.push_back(Grant{.operation = std::string(operation),
                               .window_label = std::string(kMainWindow)});
  }
  set.open_path_scopes = {"$HOME/**", "$DESKTOP/**", "$DOCUMENT/**", "$DOWNLOAD/**", "$TEMP/**"};
  set.open_url_scopes = {"mailto:*", "tel:*", "http://*", "https://*"};
  return set;
}

Result<void> check_command_call(std::string_view window_label) {
  if (window_label != kMainWindow) {
    return make_error("Commands are only accepted from the main window.");
  }
  return ok_result();
}

// One grant has to match both the operation and the label exactly; an empty set refuses
// everything.
Result<void> check_shell_operation(const PermissionSet& permissions,
                                   std::string_view window_label, std::string_view operation) {
  const bool is_granted =
      std::any_of(permissions.grants.begin(), permissions.grants.end(), [&](const Grant& grant) {
        return grant.operation == operation && grant.window_label == window_label;
      });
  if (!is_granted) {
    return make_error("The shell operation '" + std::string(operation) +
                      "' is not allowed for this page.");
  }
  return ok_result();
}

// Looks the folders up anew on each call and leaves granted empty, which OpenGrants::add_to fills.
ScopeFolders current_scope_folders() {
  return ScopeFolders{
      .home = platform::home_dir(),
      .desktop = platform::known_folder(platform::KnownFolder::desktop),
      .documents = platform::known_folder(platform::KnownFolder::documents),
      .downloads = platform::known_folder(platform::KnownFolder::downloads),
      .temp = platform::temp_dir(),
  };
}

void OpenGrants::note_event(std::string_view event, const Json& payload) {
  if (event == "file-drop") {
    if (payload.is_object() && payload.contains("paths")) {
      // note_chosen takes the mutex itself, and the mutex is not recursive, so this call must stay
      // outside the lock.
      note_chosen(payload["paths"]);
    }
    return;
  }
  if (event != "job-complete") {
    return;
  }
  // Starts empty and replaces the old list below, so a finished job without a usable output path
  // also ends the grants of the job before it.
  std::vector<fs::path> folders;
  const Json* result = payload.is_object() && payload.contains("result") ? &payload["result"] : nullptr;
  if (result != nullptr && result->is_object()) {
    for (const char* key : {"output_root", "output_path"}) {
      if (!result->contains(key) || !(*result)[key].is_string()) {
        continue;
      }
      const fs::path written((*result)[key].get<std::string>());
      if (!written.is_absolute()) {
        continue;
      }
      std::error_code error;
      // A folder is granted as it is, anything else through its parent: the file "/mnt/a/out.pdf"
      // grants "/mnt/a". The disk is asked before the lock is taken, so a slow drive does not hold
      // up other threads.
      folders.push_back(fs::is_directory(written, error) ? written : written.parent_path());
    }
  }
  const std::lock_guard lock(mutex_);
  job_folders_ = std::move(folders);
}

// Adds to what was chosen earlier in the run. A null answer, an entry that is not text and a
// relative path are passed over.
void OpenGrants::note_chosen(const Json& answer) {
  const std::lock_guard lock(mutex_);
  const auto note = [this](const Json& path) {
    if (path.is_string() && fs::path(path.get<std::string>()).is_absolute()) {
      chosen_.emplace_back(path.get<std::string>());
    }
  };
  if (answer.is_array()) {
    for (const Json& path : answer) {
      note(path);
    }
  } else {
    note(answer);
  }
}

// Works on its own copy of the folders and copies the lists under the lock, so the caller can use
// the result without holding it.
ScopeFolders OpenGrants::add_to(ScopeFolders folders) const {
  const std::lock_guard lock(mutex_);
  folders.granted.insert(folders.granted.end(), job_folders_.begin(), job_folders_.end());
  folders.granted.insert(folders.granted.end(), chosen_.begin(), chosen_.end());
  return folders;
}

// Checks run from the text to the disk: full path, existence, scope, then the kind of file. The
// scope is judged before the kind is reported, so a refusal outside the scopes does not tell what
// lies there.
Result<OpenTarget> check_open_path(std::string_view path_text, const ScopeFolders& folders) {
  const std::string quoted = "'" + std::string(path_text) + "'";
  const fs::path path(path_text);
  if (path_text.empty() || !path.is_absolute()) {
    return make_error("There is nothing to open at " + quoted +
                      ": only a full path to a file or folder can be opened.");
  }
  std::error_code error;
  // From here on the resolved path decides: a link in the home folder that leads to "/etc/hosts"
  // is judged as "/etc/hosts".
  const fs::path canonical = fs::canonical(path, error);
  if (error == std::errc::no_such_file_or_directory) {
    return make_error(quoted + " could not be found. It may have been moved or deleted.");
  }
  if (error) {
    return make_error(quoted + " could not be opened: " + error.message() + ".");
  }
  bool is_in_scope = false;
  for (const auto* folder :
       {&folders.home, &folders.desktop, &folders.documents, &folders.downloads, &folders.temp}) {
    const std::optional<fs::path> scope = canonical_folder(*folder);
    if (scope && is_inside(canonical, *scope)) {
      is_in_scope = true;
      break;
    }
  }
  // Grants are resolved at each check, not when noted, so one that has since been deleted is
  // skipped and the rest still count.
  for (const fs::path& granted : folders.granted) {
    if (is_in_scope) {
      break;
    }
    const fs::path granted_path = fs::canonical(granted, error);
    if (error) {
      continue;
    }
    // A granted folder covers what it holds ("/" never does); a granted file only itself.
    is_in_scope = granted_path == canonical ||
                  (fs::is_directory(granted_path, error) && granted_path != granted_path.root_path() &&
                   is_inside(canonical, granted_path));
  }
  if (!is_in_scope) {
    return make_error(quoted +
                      " was not opened: it lies outside your home, Desktop, Documents, Downloads "
                      "and temporary folders, and it is neither something you chose or dropped "
                      "here nor a folder the last job saved to.");
  }
  const fs::file_status status = fs::status(canonical, error);
  if (error) {
    return make_error(quoted + " could not be opened: " + error.message() + ".");
  }
  // Folders return before the program test, since their execute bits mean that they may be
  // entered.
  if (fs::is_directory(status)) {
    return OpenTarget{.canonical_path = canonical, .is_directory = true};
  }
  // Leaves out sockets, pipes and devices.
  if (!fs::is_regular_file(status)) {
    return make_error(quoted + " is not a file or folder, so it cannot be opened.");
  }
  constexpr auto kExecuteBits =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  // One execute bit of the three is enough: mode 0644 passes, 0755 does not. Both names are tested
  // because a link "x.desktop" may lead to a plain name, and a plain name to a launcher.
  const bool is_program = (status.permissions() & kExecuteBits) != fs::perms::none ||
                          text::ascii_iends_with(canonical.filename().string(), ".desktop") ||
                          text::ascii_iends_with(path.filename().string(), ".desktop");
  if (is_program) {
    return make_error(quoted + " is a program or launcher; programs are never started from here.");
  }
  return OpenTarget{.canonical_path = canonical, .is_directory = false};
}

bool is_program_content_type(std::string_view content_type) {
  constexpr std::array kProgramTypes = {
      std::string_view("application/x-desktop"),
      std::string_view("application/x-executable"),
      std::string_view("application/x-pie-executable"),
      std::string_view("application/x-sharedlib"),
      std::string_view("application/x-shellscript"),
      std::string_view("application/vnd.appimage"),
      std::string_view("application/x-ms-dos-executable"),
      std::string_view("application/x-msdownload"),
      std::string_view("application/x-msi"),
  };
  // The table is in lower case, so the type is lowered before the exact comparison.
  const std::string type = text::ascii_lower(content_type);
  return std::find(kProgramTypes.begin(), kProgramTypes.end(), type) != kProgramTypes.end();
}

Result<void> check_open_url(std::string_view url) {
  const bool has_scheme = std::any_of(kUrlSchemes.begin(), kUrlSchemes.end(), [&](auto scheme) {
    return url.size() > scheme.size() &&
           text::ascii_iequals(url.substr(0, scheme.size()), scheme);
  });
  if (!has_scheme || !is_url_text_clean(url)) {
    return make_error("Opening the address '" + std::string(url) + "' is not allowed.");
  }
  return ok_result();
}

bool is_own_origin(std::string_view url) {
  if (url.size() < kPageOrigin.size() ||
      !text::ascii_iequals(url.substr(0, kPageOrigin.size()), kPageOrigin)) {
    return false;
  }
  const std::string_view rest = url.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool hands_link_to_system(const NavigationRequest& request) {
  if (!request.is_link_click || !request.is_primary_button || request.has_alt ||
      request.has_meta) {
    return false;
  }
  // A plain click in the same window is not handed over; decide_navigation goes on to the origin
  // test.
  if (!request.wants_new_window && !request.has_ctrl && !request.has_shift) {
    return false;
  }
  return check_open_url(request.url).ok();
}

// The link rule is asked first, but its schemes do not include the page's own, so a Ctrl click
// within the page is still allowed. A plain click on an https link and a new window on the page's
// own origin are both refused.
NavigationVerdict decide_navigation(const NavigationRequest& request) {
  if (hands_link_to_system(request)) {
    return NavigationVerdict::hand_to_system;
  }
  if (is_own_origin(request.url) && !request.wants_new_window) {
    return NavigationVerdict::allow;
  }
  return NavigationVerdict::refuse;
}

}  // namespace corvanthel::page_host
