// The Settings screen's sign-in checks: the browsers found, whether the sign-in helper is ready,
// and whether yt-dlp can read the chosen browser's sign-in cookies. No browser data enters this
// process: detection looks at folders, and only yt-dlp reads a cookie store.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command.hpp"
#include "core/json.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/tools/links/cookie_browsers.hpp"

namespace corvanthel::tools {

struct MediaCookieBrowserScan {
  std::vector<DetectedBrowser> browsers;
  bool env_override_active = false;
};

struct MediaAccessCheckResult {
  bool ok = false;
  std::string summary;
  std::string detail;
  bool cookie_access_blocked = false;
  std::string blocked_browser;  // empty unless blocked with a browser

  bool operator==(const MediaAccessCheckResult&) const = default;
};

// {"ytdlp_key", "label"}.
Json to_json(const DetectedBrowser& browser);
// {"browsers", "env_override_active"}.
Json to_json(const MediaCookieBrowserScan& scan);
// {"ok", "summary", "detail", "cookie_access_blocked", "blocked_browser"}.
Json to_json(const MediaAccessCheckResult& result);

// Folders and environment read anew.
MediaCookieBrowserScan scan_cookie_browsers();

// Whether bun is ready under `bundle_root`.
MediaAccessCheckResult check_sign_in_helper(
    const std::filesystem::path& bundle_root = runtime::default_bundle_root());

// A public video page that needs no sign-in; the check asks yt-dlp about it without
// downloading.
inline constexpr std::string_view kSignInCheckAddress =
    "https://www.youtube.com/watch?v=jNQXAC9IVRw";
// A check still running then is stopped: a stalled site must not hold a pool worker for ever.
inline constexpr std::chrono::milliseconds kSignInCheckTimeLimit = std::chrono::minutes(2);

// yt-dlp with the access arguments of the choice, "--simulate", "--skip-download",
// "--no-warnings" and the check address, run to its end within the time limit.
MediaAccessCheckResult check_browser_sign_in(std::string_view choice);

// Tests only: while set, the address and time limit of the check.
struct SignInCheckTarget {
  std::string address;
  std::chrono::milliseconds time_limit = kSignInCheckTimeLimit;
};
void set_sign_in_check_target_for_tests(std::optional<SignInCheckTarget> target);

Result<Json> detect_media_cookie_browsers_command(const commands::CommandContext& context,
                                                  const commands::CommandArgs& args);
Result<Json> check_media_js_runtime_command(const commands::CommandContext& context,
                                            const commands::CommandArgs& args);
Result<Json> check_media_js_runtime_lost_worker(std::string_view failure);
// Argument "cookiesBrowser", a text.
Result<Json> check_media_browser_cookies_command(const commands::CommandContext& context,
                                                 const commands::CommandArgs& args);
Result<Json> check_media_browser_cookies_lost_worker(std::string_view failure);

}  // namespace corvanthel::tools
