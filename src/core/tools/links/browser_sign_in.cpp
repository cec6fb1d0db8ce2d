// The browser scan and the two sign-in checks behind the Settings screen's media tab.
#include "core/tools/links/browser_sign_in.hpp"

#include <mutex>

#include "core/runtime/helper_process.hpp"
#include "core/text.hpp"
#include "core/tools/links/ytdlp_args.hpp"
#include "core/tools/links/ytdlp_failure.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// Runs yt-dlp once against a target page and sorts the outcome into a summary, a detail and a
// cookie-blocked mark; the browser list and the helper's readiness are simpler answers beside it.
// A failed check is still a normal result with ok false, so the commands turn it into JSON, and an
// error leaves a command only when its argument cannot be read. The lost-worker functions give the
// same JSON shape for a check that was cut off. The one state shared between calls is the test
// target, kept behind a mutex.
constexpr const char* kCheckFailedText = "The browser sign-in check did not finish successfully.";
constexpr const char* kSiteUnreachableText =
    "The check could not reach the website, so sign-in could not be checked.";

// not_found leaves the switch for the last return, which also answers for a value outside the
// enumerators, so the detail is never empty.
std::string site_unreachable_detail(SiteUnreachable unreachable) {
  switch (unreachable) {
    case SiteUnreachable::refused:
      return "The website refused the connection. Try the check again later.";
    case SiteUnreachable::timed_out:
      return "The website did not answer in time. Check that this computer is connected to the "
             "internet, then run the check again.";
    case SiteUnreachable::not_found:
      break;
  }
  return "Check that this computer is connected to the internet, then run the check again.";
}

// While the target is empty, the built-in address and time limit apply.
struct TargetMemory {
  std::mutex mutex;
  std::optional<SignInCheckTarget> target;
};

// A function-local static is built at first use, and the language makes that safe between threads,
// so no start-up order matters.
TargetMemory& target_memory() {
  static TargetMemory memory;
  return memory;
}

// Hands out a copy made under the lock, so a target set later does not change a check that is
// already running.
SignInCheckTarget check_target() {
  TargetMemory& memory = target_memory();
  std::lock_guard lock(memory.mutex);
  if (memory.target) {
    return *memory.target;
  }
  return {.address = std::string(kSignInCheckAddress), .time_limit = kSignInCheckTimeLimit};
}

// Leaves the cookie mark false; results that blame the cookie store are therefore built in full
// where they arise.
MediaAccessCheckResult not_ok(std::string summary, std::string detail) {
  return {.ok = false,
          .summary = std::move(summary),
          .detail = std::move(detail),
          .cookie_access_blocked = false,
          .blocked_browser = {}};
}

}  // namespace

Json to_json(const DetectedBrowser& browser) {
  Json json = Json::object();
  json["ytdlp_key"] = browser.ytdlp_key;
  json["label"] = browser.label;
  return json;
}

// The browsers keep the scan's order, and a scan that found none gives an empty array, not null.
Json to_json(const MediaCookieBrowserScan& scan) {
  Json browsers = Json::array();
  for (const DetectedBrowser& browser : scan.browsers) {
    browsers.push_back(to_json(browser));
  }
  Json json = Json::object();
  json["browsers"] = std::move(browsers);
  json["env_override_active"] = scan.env_override_active;
  return json;
}

Json to_json(const MediaAccessCheckResult& result) {
  Json json = Json::object();
  json["ok"] = result.ok;
  json["summary"] = result.summary;
  json["detail"] = result.detail;
  json["cookie_access_blocked"] = result.cookie_access_blocked;
  json["blocked_browser"] = result.blocked_browser;
  return json;
}

// Detection runs even while the override is active; the flag beside the list tells the screen that
// the override outranks a choice made from it.
MediaCookieBrowserScan scan_cookie_browsers() {
  return {.browsers = detect_cookie_browsers(),
          .env_override_active = cookies_browser_env_override_active()};
}

MediaAccessCheckResult check_sign_in_helper(const fs::path& bundle_root) {
  if (runtime::is_helper_ready("bun", bundle_root)) {
    return {.ok = true,
            .summary = "The sign-in helper is ready.",
            .detail = {},
            .cookie_access_blocked = false,
            .blocked_browser = {}};
  }
  return not_ok("The sign-in helper is not ready yet.",
                "Run setup from Settings to download required tools.");
}

// Goes from the cheap to the costly: helper present, choice usable, then the process. The first
// step that fails gives the answer.
MediaAccessCheckResult check_browser_sign_in(std::string_view choice) {
  const fs::path root = runtime::default_bundle_root();
  if (!runtime::is_helper_ready("yt-dlp", root)) {
    return not_ok("yt-dlp is not ready yet.", "Run setup from Settings first.");
  }
  // Refused before yt-dlp starts, so the user reads a text that lists the valid names.
  if (auto usable = check_cookies_browser(choice); !usable) {
    return not_ok(kCheckFailedText, usable.error());
  }
  // Empty when no browser applies. It serves only to name the blocked browser in the result; the
  // arguments are built from the raw choice.
  const std::string browser = resolve_cookies_browser(choice).value_or("");
  const SignInCheckTarget target = check_target();
  runtime::HelperCommand command(runtime::resolve_helper_path("yt-dlp", root));
  ytdlp_access_args(command.args, choice);
  // Without warnings, stderr is left mostly to the error itself, which is searched for known
  // wording below and may be shown as the detail.
  command.args.insert(command.args.end(),
                      {"--simulate", "--skip-download", "--no-warnings", target.address});
  command.current_dir = fs::path(".");

  Result<runtime::HelperCapture> capture = runtime::run_helper_to_end(command, target.time_limit);
  // No exit code exists here, for example after the time limit. The text is still tested for
  // cookie wording, but stays as the detail, while the branch below replaces it with advice.
  if (!capture) {
    const bool is_blocked = is_cookie_access_error(capture.error());
    return {.ok = false,
            .summary = kCheckFailedText,
            .detail = capture.error(),
            .cookie_access_blocked = is_blocked,
            .blocked_browser = is_blocked ? browser : std::string()};
  }
  if (capture->exit_code != 0) {
    const std::string_view trimmed = text::trim(capture->stderr_text);
    // A blank stderr gets a fixed text, so a failed check does not show an empty detail.
    const std::string error = trimmed.empty() ? "The check did not finish." : std::string(trimmed);
    // Cookie wording goes first: a text that also mentions an unreachable site counts as blocked,
    // and only what neither test knows is shown as yt-dlp wrote it.
    if (is_cookie_access_error(error)) {
      return {.ok = false,
              .summary = "Corvanthel could not read sign-in information from your browser.",
              .detail = "Close your browser completely and run this check again.",
              .cookie_access_blocked = true,
              .blocked_browser = browser};
    }
    if (const auto unreachable = site_unreachable_in(error)) {
      return not_ok(kSiteUnreachableText, site_unreachable_detail(*unreachable));
    }
    return not_ok(kCheckFailedText, error);
  }
  return {.ok = true,
          .summary = "Corvanthel can read sign-in information from your browser.",
          .detail = {},
          .cookie_access_blocked = false,
          .blocked_browser = {}};
}

// Passing no value brings back the built-in address and time limit.
void set_sign_in_check_target_for_tests(std::optional<SignInCheckTarget> target) {
  TargetMemory& memory = target_memory();
  std::lock_guard lock(memory.mutex);
  memory.target = std::move(target);
}

Result<Json> detect_media_cookie_browsers_command(const commands::CommandContext&,
                                                  const commands::CommandArgs&) {
  return to_json(scan_cookie_browsers());
}

Result<Json> check_media_js_runtime_command(const commands::CommandContext&,
                                            const commands::CommandArgs&) {
  return to_json(check_sign_in_helper());
}

// The failure text is not passed on; the screen gets an ordinary result with ok false and an empty
// detail.
Result<Json> check_media_js_runtime_lost_worker(std::string_view) {
  return to_json(not_ok("The sign-in helper check was interrupted.", ""));
}

Result<Json> check_media_browser_cookies_command(const commands::CommandContext&,
                                                 const commands::CommandArgs& args) {
  // A missing or unsuitable argument is an error of the command itself, not a failed check.
  auto choice = args.text("cookiesBrowser");
  if (!choice) {
    return std::move(choice).take_error();
  }
  return to_json(check_browser_sign_in(*choice));
}

Result<Json> check_media_browser_cookies_lost_worker(std::string_view) {
  return to_json(not_ok("The browser sign-in check was interrupted.", ""));
}

}  // namespace corvanthel::tools
