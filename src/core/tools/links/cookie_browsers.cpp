// Browser detection and the browser decision for yt-dlp's sign-in cookies.
#include "core/tools/links/cookie_browsers.hpp"

#include "core/platform/environment.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/known_folders.hpp"
#include "core/text.hpp"

namespace corvanthel::tools {
namespace {

bool means_no_browser(std::string_view word) {
  return word.empty() || text::ascii_iequals(word, "off") || text::ascii_iequals(word, "false") ||
         text::ascii_iequals(word, "none");
}

}  // namespace

std::vector<DetectedBrowser> detect_cookie_browsers(const platform::PlatformProfile& profile) {
  std::vector<DetectedBrowser> found;
  for (const platform::CookieBrowserRow& row : profile.cookie_browsers) {
    if (const auto base = platform::browser_profile_base(row.base)) {
      push_detected_browser(found, *base / row.folder, row.ytdlp_key, row.label);
    }
  }
  return found;
}

void push_detected_browser(std::vector<DetectedBrowser>& list, const std::filesystem::path& folder,
                           std::string_view key, std::string_view label) {
  for (const DetectedBrowser& entry : list) {
    if (entry.ytdlp_key == key) {
      return;
    }
  }
  if (platform::status_following(folder).kind == platform::FileKind::directory) {
    list.push_back({std::string(key), std::string(label)});
  }
}

bool cookies_browser_env_override_active() {
  const auto value = platform::get_env(kCookiesBrowserVariable);
  return value && text::is_valid_utf8(*value) && !text::is_blank(*value);
}

std::optional<std::string> resolve_cookies_browser(std::string_view choice) {
  if (cookies_browser_env_override_active()) {
    const auto value = platform::get_env(kCookiesBrowserVariable);
    if (!value || !text::is_valid_utf8(*value)) {
      return std::nullopt;
    }
    const std::string_view word = text::trim(*value);
    if (means_no_browser(word)) {
      return std::nullopt;
    }
    return std::string(word);
  }
  const std::string_view word = text::trim(choice);
  if (word.empty() || text::ascii_iequals(word, "auto")) {
    const std::vector<DetectedBrowser> found = detect_cookie_browsers();
    if (found.empty()) {
      return std::nullopt;
    }
    return found.front().ytdlp_key;
  }
  if (text::ascii_iequals(word, "none")) {
    return std::nullopt;
  }
  return std::string(word);
}

bool is_cookie_access_error(std::string_view text) {
  const std::string lowered = text::ascii_lower(text);
  const auto has = [&](std::string_view part) {
    return lowered.find(part) != std::string::npos;
  };
  return (has("could not copy") && has("cookie")) || has("cookie database") ||
         has("cookies database") || has("permission denied") ||
         has("operation not permitted") || has("database is locked");
}

}  // namespace corvanthel::tools
