// Browser detection and the browser decision for yt-dlp's sign-in cookies.
#include "core/tools/links/cookie_browsers.hpp"

#include "core/platform/environment.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/known_folders.hpp"
#include "core/text.hpp"

namespace corvanthel::tools {
namespace {

// Decides which browser yt-dlp takes sign-in cookies from, with an environment override that
// outranks the caller's choice in the check and in the resolution alike. check_cookies_browser
// judges the wording, while resolve_cookies_browser only picks the word and does not validate it,
// so the check belongs before any use of the resolved word. A blank or "auto" choice falls to the
// first browser whose folder exists. Nothing is stored here between calls, so a changed
// environment can change the next answer. A separate test recognises cookie trouble in error text
// by its wording.
bool means_no_browser(std::string_view word) {
  return word.empty() || text::ascii_iequals(word, "off") || text::ascii_iequals(word, "false") ||
         text::ascii_iequals(word, "none");
}

// What yt-dlp reads sign-in cookies from, lower case, in the order the reason lists them.
constexpr std::string_view kYtdlpBrowsers[] = {"brave", "chrome", "chromium", "edge",
                                               "firefox", "opera", "safari", "vivaldi"};
constexpr std::string_view kYtdlpKeyrings[] = {"basictext", "gnomekeyring", "kwallet"};

// The array's length is deduced, so a list can grow without a change here. Case is ignored for
// ASCII letters only.
template <std::size_t N>
bool is_one_of(std::string_view word, const std::string_view (&list)[N]) {
  for (std::string_view known : list) {
    if (text::ascii_iequals(word, known)) {
      return true;
    }
  }
  return false;
}

// The comma is put before each name but the first: the keyrings give "basictext, gnomekeyring,
// kwallet".
template <std::size_t N>
std::string listed(const std::string_view (&list)[N]) {
  std::string out;
  for (std::string_view known : list) {
    out += (out.empty() ? "" : ", ") + std::string(known);
  }
  return out;
}

// A choice as a reason shows it: a NUL written as "\0", other bytes as valid text.
std::string shown_choice(std::string_view choice) {
  // The view is given its length of 1 because a plain "\0" literal would be read as an empty text.
  return text::replace_all(text::to_valid_utf8_lossy(choice), std::string_view("\0", 1), "\\0");
}

// yt-dlp's own reading: the browser runs to the first "+" or ":", a keyring from "+" to the
// next ":"; what follows is a profile or a container, taken as written.
Result<void> check_browser_words(std::string_view word) {
  // For "Firefox+kwallet:Work" the name ends at 7 and "Firefox" matches despite its case. Without
  // a separator the position is npos and the whole word is the name.
  const std::size_t name_end = word.find_first_of("+:");
  const std::string_view name = text::trim(word.substr(0, name_end));
  if (!is_one_of(name, kYtdlpBrowsers)) {
    return make_error("'" + shown_choice(word) +
                      "' is not a browser Corvanthel can read sign-in cookies from. Choose one "
                      "of " + listed(kYtdlpBrowsers) + ", or auto or none.");
  }
  // Only a "+" that comes first starts a keyring: in "firefox:a+b" the ":" is met first, so "a+b"
  // is left alone as a profile.
  if (name_end != std::string_view::npos && word[name_end] == '+') {
    const std::string_view rest = word.substr(name_end + 1);
    // Without a ":" the keyring runs to the end. "brave+" leaves it empty, which is in no list and
    // so is refused.
    const std::string_view keyring = text::trim(rest.substr(0, rest.find(':')));
    if (!is_one_of(keyring, kYtdlpKeyrings)) {
      return make_error("'" + shown_choice(keyring) +
                        "' is not a keyring sign-in cookies can be read from. Choose one of " +
                        listed(kYtdlpKeyrings) + ".");
    }
  }
  return ok_result();
}

// The override's text, trimmed, while it is active (valid UTF-8 and not blank).
std::optional<std::string> override_word() {
  const std::optional<std::string> value = platform::get_env(kCookiesBrowserVariable);
  // A blank or malformed value counts as no override at all, so the caller's choice applies;
  // turning cookies off takes an explicit word such as "off".
  if (!value || !text::is_valid_utf8(*value) || text::is_blank(*value)) {
    return std::nullopt;
  }
  return std::string(text::trim(*value));
}

}  // namespace

Result<void> check_cookies_browser(std::string_view choice) {
  // With an override active the choice is not looked at, so even an unusable one passes. "off" and
  // "false" mean no browser only here; as a choice they are refused as unknown names.
  if (const std::optional<std::string> word = override_word()) {
    return means_no_browser(*word) ? ok_result() : check_browser_words(*word);
  }
  // Tested before the trim and the name check because a profile is otherwise taken as written, and
  // a NUL inside it would end a process argument early.
  if (choice.find('\0') != std::string_view::npos) {
    return make_error("The browser choice '" + shown_choice(choice) +
                      "' holds a NUL character, so no sign-in cookies can be read with it.");
  }
  const std::string_view word = text::trim(choice);
  // "auto" passes even when no browser is installed; resolve_cookies_browser then returns none.
  if (word.empty() || text::ascii_iequals(word, "auto") || text::ascii_iequals(word, "none")) {
    return ok_result();
  }
  return check_browser_words(word);
}

// The order of the profile's rows becomes the order of the list, and its first entry is what
// "auto" picks. A row without a base folder is skipped.
std::vector<DetectedBrowser> detect_cookie_browsers(const platform::PlatformProfile& profile) {
  std::vector<DetectedBrowser> found;
  for (const platform::CookieBrowserRow& row : profile.cookie_browsers) {
    if (const auto base = platform::browser_profile_base(row.base)) {
      push_detected_browser(found, *base / row.folder, row.ytdlp_key, row.label);
    }
  }
  return found;
}

// Keeps keys unique: the first row whose folder exists supplies the label. A missing folder adds
// nothing, so a later row with the same key still gets its turn. A link to a folder counts as the
// folder.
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

bool cookies_browser_env_override_active() { return override_word().has_value(); }

std::optional<std::string> resolve_cookies_browser(std::string_view choice) {
  if (std::optional<std::string> word = override_word()) {
    if (means_no_browser(*word)) {
      return std::nullopt;
    }
    // Passed on with its case and any keyring or profile part, just as written apart from the
    // trim.
    return word;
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

// The text is lowered first, so the parts searched for must be lower case. "Could not copy" needs
// "cookie" somewhere beside it, while phrases such as "permission denied" count alone, whatever
// file they concern.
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
