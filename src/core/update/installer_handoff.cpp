// The installer hand-off: official-URL rule, download, update log and the detached waiter.
#include "core/update/installer_handoff.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/commands/app_handle.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/files.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/state/app_data.hpp"
#include "core/text.hpp"
#include "core/update/installer_fetch.hpp"
#include "core/update/update_check.hpp"

namespace corvanthel::update {
namespace {

namespace fs = std::filesystem;

// Takes an update link to a package that opens once the app has quit. `schedule_installer_launch`
// checks the link, finds an opener, downloads the package, asks whether anything handles it and
// starts a detached shell that waits for this process to end. Only after all of that succeeds does
// the command ask the app to exit, so a failure on the way leaves it running. The main steps are
// written to the update log, and a mutex guards the opener override used by tests.
constexpr const char* kNotOfficialText =
    "This update link is not from the official Corvanthel download site.";

// Waits for the end of the exit-watch descriptor (all write ends closed: this process is gone),
// then hands "$2" to "$1". Both are arguments; nothing is spliced into this text.
constexpr const char* kWaiterScript =
    "while IFS= read -r _ <&3; do :; done; exec 3<&-; exec \"$1\" \"$2\"";
// `sh -c` takes the first argument after the script as `$0`, so this name must stay in front for
// the opener and installer to land in `$1` and `$2`.
constexpr const char* kWaiterName = "corvanthel-update-waiter";
constexpr const char* kScheduleFailureStart = "Could not schedule the installer launch: ";
constexpr const char* kDebianPackageType = "application/vnd.debian.binary-package";
constexpr std::chrono::seconds kHandlerQueryLimit{10};

// One shell word: as it is when it needs no quoting, else in single quotes.
std::string shell_word(const std::string& text) {
  // An empty text counts as not plain, since unquoted it would vanish from the command line; it
  // comes out as ''.
  const bool is_plain = !text.empty() && text.find_first_not_of(
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789_./+-=:,@%") == std::string::npos;
  if (is_plain) {
    return text;
  }
  std::string quoted = "'";
  for (const char c : text) {
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// Guards `opener_override`; hold it for as long as the returned reference is in use.
std::mutex& opener_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<fs::path>& opener_override() {
  static std::optional<fs::path> opener;
  return opener;
}

std::optional<fs::path> updates_folder() {
  auto local = state::local_app_folder();
  if (!local) {
    return std::nullopt;
  }
  fs::path folder = *local / "updates";
  std::error_code error;
  fs::create_directories(folder, error);
  // `create_directories` reports no error for a folder that already exists, so the second look
  // settles whether a usable directory is there.
  if (error || !fs::is_directory(folder, error)) {
    return std::nullopt;
  }
  return folder;
}

}  // namespace

std::optional<fs::path> update_log_path() {
  auto local = state::local_app_folder();
  if (!local) {
    return std::nullopt;
  }
  std::error_code error;
  fs::create_directories(*local, error);
  if (error || !fs::is_directory(*local, error)) {
    return std::nullopt;
  }
  return *local / kUpdateLogFileName;
}

// Failures are swallowed, so a log that cannot be written never holds up an update.
void append_update_log(std::string_view line) {
  const auto path = update_log_path();
  if (!path) {
    return;
  }
  // If an earlier write stopped mid-line, a break is added first so the new entry starts on its
  // own line. The inner block closes the reader before the file is opened for appending.
  bool needs_line_break = false;
  {
    std::ifstream in(*path, std::ios::binary);
    if (in) {
      const std::string earlier((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
      needs_line_break = !earlier.empty() && earlier.back() != '\n';
    }
  }
  std::ofstream out(*path, std::ios::binary | std::ios::app);
  if (!out) {
    return;
  }
  if (needs_line_break) {
    out << '\n';
  }
  out << line;
  if (line.empty() || line.back() != '\n') {
    out << '\n';
  }
}

bool is_official_update_url(std::string_view url) {
  const std::string_view trimmed = text::trim(url);
  if (!text::starts_with(trimmed, "https://")) {
    return false;
  }
  const std::string location = downloads_location();
  if (trimmed == location) {
    return true;
  }
  // The added slash makes the match end at a folder boundary; without it a sibling such as
  // "downloads-old" would pass for "downloads".
  if (!text::starts_with(trimmed, location + "/")) {
    return false;
  }
  return !may_leave_downloads_folder(trimmed.substr(location.size() + 1));
}

std::string installer_file_name(std::string_view url) {
  // The query and fragment go first, because they may contain slashes of their own:
  // "a/setup.deb?from=x/y" gives "setup.deb", not "y". A link ending in a slash leaves an empty
  // name and gets the fallback.
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  const size_t slash = rest.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  bool is_plain = !name.empty() && name != "." && name != "..";
  for (char c : name) {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would be
    // negative and be taken for control characters.
    if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) {
      is_plain = false;
    }
  }
  return is_plain ? std::string(name) : std::string(kFallbackInstallerName);
}

InstallerProgress update_download_progress_sender(commands::AppHandle* app) {
  if (app == nullptr) {
    return {};
  }
  constexpr std::uint64_t kUnknownSizeStep = 1024 * 1024;
  // A `std::function` may be copied along with its closure; the shared pointer lets all copies see
  // the same last step.
  auto last_step = std::make_shared<std::optional<std::uint64_t>>();
  return [app, last_step](std::uint64_t received, std::uint64_t total) {
    if (received == 0) {
      return;  // the answer's size is known by its first byte
    }
    // With a known size a step is one percent, so 50 of 200 bytes is step 25; otherwise it is one
    // MiB. An event goes out only when the step rises, which caps a known-size download at about a
    // hundred events instead of one per chunk. The first call with data always sends, even at step
    // 0.
    const std::uint64_t step = total > 0 ? received * 100 / total : received / kUnknownSizeStep;
    if (*last_step && step <= **last_step) {
      return;
    }
    *last_step = step;
    const Json total_bytes = total > 0 ? Json(total) : Json(nullptr);
    app->emit(kUpdateDownloadProgressEvent,
              Json{{"received_bytes", received}, {"total_bytes", total_bytes}});
  };
}

Result<fs::path> download_update_installer(std::string_view url, InstallerProgress progress) {
  const std::string trimmed(text::trim(url));
  if (!is_official_update_url(trimmed)) {
    return make_error(kNotOfficialText);
  }
  const auto folder = updates_folder();
  if (!folder) {
    return make_error("Could not prepare the update download folder.");
  }
  const fs::path target = *folder / installer_file_name(trimmed);
  append_update_log("[app_update] Downloading " + trimmed);
  auto body = fetch_installer(trimmed, std::move(progress));
  if (!body) {
    return std::move(body).take_error();
  }
  // Checked before the write, so an empty answer does not replace an installer saved earlier under
  // the same name.
  if (body->empty()) {
    return make_error("The downloaded update installer was empty. Try again later.");
  }
  // Only a view into `body`, which must stay alive until the write is done.
  const std::string_view bytes(reinterpret_cast<const char*>(body->data()), body->size());
  if (auto saved = platform::write_file_atomically(target, bytes); !saved) {
    return make_error("Could not save the update installer: " + saved.error());
  }
  append_update_log("[app_update] Saved installer to " + text::path_to_text(target));
  return target;
}

platform::DetachedLaunch installer_waiter_launch(const fs::path& opener,
                                                 const fs::path& installer) {
  // The script reads descriptor 3 until it closes, so `watches_this_process` has to stay set for
  // the wait to work. The paths travel as separate arguments, so spaces or quotes in them need no
  // escaping.
  return platform::DetachedLaunch{
      .program = "/bin/sh",
      .args = {"-c", kWaiterScript, kWaiterName, opener.string(), installer.string()},
      .watches_this_process = true,
  };
}

Result<void> start_installer_waiter(const fs::path& opener, const fs::path& installer) {
  return platform::launch_detached(installer_waiter_launch(opener, installer));
}

Result<fs::path> installer_opener() {
  {
    const std::lock_guard lock(opener_mutex());
    // A set override is final: if it is not executable the call fails and does not fall back to
    // the PATH search.
    if (opener_override()) {
      // The waiter execs it after we are gone, when nobody could report the failure.
      if (!platform::is_executable_file(*opener_override())) {
        return make_error(text::path_to_text(*opener_override()) + " is not a program.");
      }
      return *opener_override();
    }
  }
  if (auto found = platform::find_executable_on_path("xdg-open")) {
    return *found;
  }
  return make_error("xdg-open was not found on PATH.");
}

std::optional<std::string> debian_package_handler() {
  runtime::HelperCommand query{fs::path("xdg-mime")};
  query.args = {"query", "default", kDebianPackageType};
  Result<runtime::HelperCapture> answer = runtime::run_helper_to_end(query, kHandlerQueryLimit);
  // A query that cannot run, exceeds ten seconds or exits non-zero is treated like an empty
  // answer: no handler is known.
  if (!answer || answer->timed_out || answer->exit_code != 0) {
    return std::nullopt;
  }
  const std::string_view handler = text::trim(answer->stdout_text);
  if (handler.empty()) {
    return std::nullopt;
  }
  // Copied because `handler` points into `answer`, which ends with this function.
  return std::string(handler);
}

std::string no_package_handler_text(const fs::path& package) {
  const std::string path = text::path_to_text(package);
  // The path appears twice: plain for reading, then as a shell word so the command can be pasted
  // even if the path has spaces.
  return "No program on this computer opens Debian packages, so Corvanthel stays open. The update "
         "was saved to " + path + ". To install it, run: sudo apt install " + shell_word(path);
}

void replace_installer_opener_for_tests(std::optional<fs::path> opener) {
  const std::lock_guard lock(opener_mutex());
  opener_override() = std::move(opener);
}

Result<void> schedule_installer_launch(std::string_view url, InstallerProgress progress) {
  // Checked here as well as in the download, so a foreign link is refused before any opener is
  // looked up.
  if (!is_official_update_url(url)) {
    return make_error(kNotOfficialText);
  }
  // Found before the download: no point fetching an installer nothing can open.
  auto opener = installer_opener();
  if (!opener) {
    return make_error(kScheduleFailureStart + opener.error());
  }
  auto saved = download_update_installer(url, std::move(progress));
  if (!saved) {
    return std::move(saved).take_error();
  }
  // The opener would find nothing to hand the package to once we are gone.
  if (!debian_package_handler()) {
    // The saved package is left in place, because the returned text tells the user how to install
    // it by hand.
    append_update_log("[app_update] No program opens Debian packages; the installer stays at " +
                      text::path_to_text(*saved));
    return make_error(no_package_handler_text(*saved));
  }
  append_update_log("[app_update] Scheduled installer launch after exit (pid=" +
                    std::to_string(platform::current_process_id()) + ")");
  // The waiter starts while the app is still running and blocks until it exits, so it has to be
  // started before the exit is requested.
  if (auto started = start_installer_waiter(*opener, *saved); !started) {
    return make_error(kScheduleFailureStart + started.error());
  }
  return ok_result();
}

Result<Json> begin_install_update_command(const commands::CommandContext& context,
                                          const commands::CommandArgs& args) {
  auto url = args.text("installerUrl");
  if (!url) {
    return std::move(url).take_error();
  }
  const InstallerProgress progress = update_download_progress_sender(context.app);
  // Any failure returns here, ahead of the exit call, so the app stays open and can show the
  // reason.
  if (auto scheduled = schedule_installer_launch(*url, progress); !scheduled) {
    return std::move(scheduled).take_error();
  }
  append_update_log("[app_update] Quitting app to run installer");
  // Without an app handle the waiter is still scheduled, and it runs whenever this process ends by
  // other means.
  if (context.app != nullptr) {
    context.app->exit_application(0);
  }
  return Json(nullptr);
}

Result<Json> begin_install_update_lost(std::string_view) {
  return make_error("The update install was interrupted. Try again.");
}

Result<Json> get_update_log_path_command(const commands::CommandContext&,
                                         const commands::CommandArgs&) {
  const auto path = update_log_path();
  // No usable folder is answered with null, not with an error.
  if (!path) {
    return Json(nullptr);
  }
  return Json(text::path_to_text(*path));
}

}  // namespace corvanthel::update
