// Which browser's sign-in cookies yt-dlp is told to read: the browsers found on the machine,
// the user's choice, the environment override, and the error texts of an unreadable store.
// yt-dlp alone reads the cookies: nothing here opens a profile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/platform_profile.hpp"
#include "core/result.hpp"

namespace corvanthel::tools {

struct DetectedBrowser {
  std::string ytdlp_key;
  std::string label;

  bool operator==(const DetectedBrowser&) const = default;
};

inline constexpr const char* kCookiesBrowserVariable = "CORVANTHEL_YTDLP_COOKIES_BROWSER";

// The profile's browser rows whose folder is a directory (links followed), in table order; a
// row whose base is missing is skipped. Never fails.
std::vector<DetectedBrowser> detect_cookie_browsers(
    const platform::PlatformProfile& profile = platform::current_profile());

// Appends {key, label} when `folder` is a directory and no entry has that key yet.
void push_detected_browser(std::vector<DetectedBrowser>& list, const std::filesystem::path& folder,
                           std::string_view key, std::string_view label);

// The override variable is set, valid text and not blank.
bool cookies_browser_env_override_active();

// The browser name for yt-dlp, or none. The override wins over the choice; "auto" (or blank)
// takes the first browser found; "none" takes none; any other text is used trimmed.
std::optional<std::string> resolve_cookies_browser(std::string_view choice);

// Whether yt-dlp can be given the choice (or, while it is active, the override): "auto",
// "none", blank, or "BROWSER[+KEYRING][:PROFILE][::CONTAINER]" with a browser and a keyring
// yt-dlp knows, any case. The reason otherwise: a NUL anywhere, an unknown browser or keyring.
Result<void> check_cookies_browser(std::string_view choice);

// The browser's cookie store could not be read (copied, opened or found).
bool is_cookie_access_error(std::string_view text);

}  // namespace corvanthel::tools
