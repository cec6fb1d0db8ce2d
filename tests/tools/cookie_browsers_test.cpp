// Browser detection for yt-dlp's sign-in cookies, the browser decision and the cookie errors.
#include "core/tools/links/cookie_browsers.hpp"

#include <gtest/gtest.h>

#include "kit/profile_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// HOME and the configuration home in one temporary folder; no override.
struct BrowserSandbox {
  // Declared first because the variables below take their values from it. Members are destroyed in
  // reverse order, so the environment is restored before the folder is removed.
  TempDir temp;
  ScopedEnv home{"HOME", (temp / "home").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv override_variable{kCookiesBrowserVariable, std::nullopt};

  // Creates missing parents too, including home itself, which does not exist until the first call.
  void make_dir(const fs::path& relative) const { fs::create_directories(temp / "home" / relative); }
};

// Keeps the order of detection, so comparing keys also checks the order.
std::vector<std::string> keys_of(const std::vector<DetectedBrowser>& browsers) {
  std::vector<std::string> keys;
  for (const DetectedBrowser& browser : browsers) {
    keys.push_back(browser.ytdlp_key);
  }
  return keys;
}

TEST(CookieBrowsers, LinuxTableInOrder) {
  BrowserSandbox sandbox;
  EXPECT_TRUE(detect_cookie_browsers().empty());

  // Firefox is created before Edge but expected after it: the order comes from the table, not from
  // the disk.
  sandbox.make_dir(".mozilla/firefox");
  sandbox.make_dir(".config/microsoft-edge");
  EXPECT_EQ(detect_cookie_browsers(),
            (std::vector<DetectedBrowser>{{"edge", "Microsoft Edge"}, {"firefox", "Firefox"}}));
  // "auto" takes the first browser detected, so the table order decides whose cookies are used.
  EXPECT_EQ(resolve_cookies_browser("auto"), "edge");

  // Chrome takes its place before Edge, and Brave goes between Edge and Firefox, although both
  // were added last.
  sandbox.make_dir(".config/BraveSoftware/Brave-Browser");
  sandbox.make_dir(".config/google-chrome");
  EXPECT_EQ(keys_of(detect_cookie_browsers()),
            (std::vector<std::string>{"chrome", "edge", "brave", "firefox"}));
}

TEST(CookieBrowsers, OnlyDirectoriesCountLinksFollowed) {
  BrowserSandbox sandbox;
  sandbox.make_dir(".config");
  // The path exists but is a plain file, so Chrome must not be detected.
  testing::write_file(sandbox.temp / "home/.config/google-chrome", "not a folder");
  sandbox.make_dir("real-edge");
  // A link that leads to a real folder counts as that folder.
  fs::create_directory_symlink(sandbox.temp / "home/real-edge",
                               sandbox.temp / "home/.config/microsoft-edge");
  // This link leads nowhere, so looking for the Brave folder below it finds nothing. That has to
  // end in a skipped row, not in an error.
  fs::create_directory_symlink(sandbox.temp / "home/missing",
                               sandbox.temp / "home/.config/BraveSoftware");
  EXPECT_EQ(keys_of(detect_cookie_browsers()), (std::vector<std::string>{"edge"}));
}

TEST(CookieBrowsers, ConfigurationHome) {
  struct Case {
    const char* name;
    // Combined with is_absolute, this makes four kinds of value: unset, absolute, relative and
    // absolute but not valid UTF-8.
    std::optional<std::string> xdg_config_home;  // relative to the temporary folder when set
    bool is_absolute;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {.name = "unset: HOME/.config", .xdg_config_home = std::nullopt, .is_absolute = false,
       .expected = {"chrome", "firefox"}},
      {.name = "absolute", .xdg_config_home = "xdg", .is_absolute = true,
       .expected = {"edge", "firefox"}},
      {.name = "relative is ignored", .xdg_config_home = "xdg", .is_absolute = false,
       .expected = {"chrome", "firefox"}},
      {.name = "not valid text is ignored", .xdg_config_home = "xdg\xff", .is_absolute = true,
       .expected = {"chrome", "firefox"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserSandbox sandbox;
    // Chrome exists only under HOME/.config and Edge only under xdg, so the result shows which
    // base was used. Firefox is looked up below HOME itself and appears in every case.
    sandbox.make_dir(".config/google-chrome");
    sandbox.make_dir(".mozilla/firefox");
    fs::create_directories(sandbox.temp / "xdg/microsoft-edge");
    std::optional<std::string> value;
    if (c.xdg_config_home) {
      // A relative value is passed on unchanged and must be ignored, as the XDG base directory
      // rules require.
      value = c.is_absolute ? (sandbox.temp / *c.xdg_config_home).string() : *c.xdg_config_home;
    }
    // Replaces the sandbox's unset variable for this one round.
    ScopedEnv config("XDG_CONFIG_HOME", value);
    EXPECT_EQ(keys_of(detect_cookie_browsers()), c.expected);
  }
}

TEST(CookieBrowsers, MissingBaseSkipsItsRows) {
  BrowserSandbox sandbox;
  fs::create_directories(sandbox.temp / "xdg/google-chrome");
  ScopedEnv config("XDG_CONFIG_HOME", (sandbox.temp / "xdg").string());
  // Without HOME the Firefox row has no base and is skipped, while Chrome is still found through
  // the configuration home.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(keys_of(detect_cookie_browsers()), (std::vector<std::string>{"chrome"}));

  // Now both bases are gone, and the answer is an empty list, not an error.
  ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_TRUE(detect_cookie_browsers().empty());
}

TEST(CookieBrowsers, WindowsTable) {
  TempDir temp;
  fs::create_directories(temp / "local/Microsoft/Edge/User Data");
  fs::create_directories(temp / "profile/AppData/Roaming/Mozilla/Firefox");
  // Chrome's folder alone is not enough: the table asks for "User Data", so Chrome is missing from
  // the first result and appears once that folder is made below.
  fs::create_directories(temp / "local/Google/Chrome");  // no "User Data" below it
  ScopedEnv local("LOCALAPPDATA", (temp / "local").string());
  ScopedEnv profile("USERPROFILE", (temp / "profile").string());
  // The profile is passed as an argument, so the Windows table can be tested on another system.
  EXPECT_EQ(detect_cookie_browsers(testing::windows_shaped_profile()),
            (std::vector<DetectedBrowser>{{"edge", "Microsoft Edge"}, {"firefox", "Firefox"}}));

  fs::create_directories(temp / "local/Google/Chrome/User Data");
  fs::create_directories(temp / "local/BraveSoftware/Brave-Browser/User Data");
  // The Firefox folder still exists, but its row starts from USERPROFILE and drops out. The rows
  // based on LOCALAPPDATA are not affected.
  ScopedEnv no_profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(keys_of(detect_cookie_browsers(testing::windows_shaped_profile())),
            (std::vector<std::string>{"chrome", "edge", "brave"}));
}

TEST(CookieBrowsers, PushKeepsTheFirstOfAKey) {
  TempDir temp;
  std::vector<DetectedBrowser> list;
  // Both Chrome calls use an existing folder, so the second is dropped for its repeated key alone
  // and the first label stays. Edge is left out because its folder is missing.
  push_detected_browser(list, temp.path(), "chrome", "Google Chrome");
  push_detected_browser(list, temp.path(), "chrome", "Another Chrome");
  push_detected_browser(list, temp / "missing", "edge", "Microsoft Edge");
  EXPECT_EQ(list, (std::vector<DetectedBrowser>{{"chrome", "Google Chrome"}}));
}

TEST(CookieBrowsers, OverrideAndChoice) {
  struct Case {
    const char* name;
    std::optional<std::string> override_value;
    const char* choice;
    bool has_firefox;
    std::optional<std::string> expected;
    // Checked apart from the result, because an override of "Off" is active and still yields no
    // browser. From an empty result alone the two could not be told apart.
    bool override_active;
  };
  // An active override wins in both directions: "Off" cancels a named browser, and "firefox" beats
  // a choice of none. Blank, empty or invalid text counts as no override, and the choice then
  // decides. Names are trimmed but keep their case, so "Chrome" is returned as written, while the
  // words auto, none, off and false match in any case.
  const Case cases[] = {
      {"auto takes the first found", std::nullopt, "auto", true, "firefox", false},
      {"AUTO with blanks, none found", std::nullopt, "  AUTO ", false, std::nullopt, false},
      {"blank choice is auto", std::nullopt, " \t", true, "firefox", false},
      {"none", std::nullopt, "None", true, std::nullopt, false},
      {"name kept in case", std::nullopt, "Chrome", false, "Chrome", false},
      {"name trimmed", std::nullopt, " edge\n", true, "edge", false},
      {"Off beats a named browser", "Off", "chrome", true, std::nullopt, true},
      {"FALSE", "FALSE", "auto", true, std::nullopt, true},
      {"none, any case, trimmed", " nOnE ", "chrome", true, std::nullopt, true},
      {"a browser beats none", "firefox", "none", false, "firefox", true},
      {"override trimmed", "  brave ", "auto", true, "brave", true},
      {"blank override is not active", "   ", "chrome", true, "chrome", false},
      {"empty override is not active", "", "auto", true, "firefox", false},
      {"invalid text is not active", "fire\xff", "edge", true, "edge", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserSandbox sandbox;
    // Firefox is the only browser ever present, so "auto" can give just "firefox" or nothing.
    if (c.has_firefox) {
      sandbox.make_dir(".mozilla/firefox");
    }
    ScopedEnv override_variable(kCookiesBrowserVariable, c.override_value);
    EXPECT_EQ(cookies_browser_env_override_active(), c.override_active);
    EXPECT_EQ(resolve_cookies_browser(c.choice), c.expected);
  }
}

// What yt-dlp would cut at a NUL, or answer with its usage text, is refused with a reason.
TEST(CookieBrowsers, ChoicesYtdlpCanTake) {
  // Shared by the expected messages, so a change to the supported browsers needs one edit here.
  const std::string browsers =
      "brave, chrome, chromium, edge, firefox, opera, safari, vivaldi, or auto or none.";
  struct Case {
    const char* name;
    std::optional<std::string> override_value;
    // A std::string and not a char pointer, because some choices contain a NUL and a pointer would
    // end there.
    std::string choice;
    std::optional<std::string> refusal;  // none: taken
  };
  // The lengths 9 and 10 include the NUL: "firefox" has 7 characters, then the NUL and the x.
  // Without a length the text would stop at the NUL and pass as a plain browser name. The messages
  // show the NUL as a visible \0. A full choice may name a keyring after "+", a profile after ":"
  // and a container after "::", with blanks around the first two signs.
  const Case cases[] = {
      {"auto, any case", std::nullopt, "  AUTO ", std::nullopt},
      {"blank", std::nullopt, "", std::nullopt},
      {"none", std::nullopt, "None", std::nullopt},
      {"a browser, any case, trimmed", std::nullopt, " Chrome\n", std::nullopt},
      {"keyring, profile and container", std::nullopt, "chrome + KWallet : Profile 1::Work",
       std::nullopt},
      {"a profile path", std::nullopt, "firefox:/home/u/.mozilla/firefox/x.default", std::nullopt},
      {"a NUL after a browser", std::nullopt, std::string("firefox\0x", 9),
       "The browser choice 'firefox\\0x' holds a NUL character, so no sign-in cookies can be "
       "read with it."},
      {"a NUL in a profile", std::nullopt, std::string("chrome:a\0b", 10),
       "The browser choice 'chrome:a\\0b' holds a NUL character, so no sign-in cookies can be "
       "read with it."},
      {"an unknown browser", std::nullopt, "netscape",
       "'netscape' is not a browser Corvanthel can read sign-in cookies from. Choose one of " +
           browsers},
      {"no browser before a profile", std::nullopt, ":default",
       "':default' is not a browser Corvanthel can read sign-in cookies from. Choose one of " +
           browsers},
      {"an unknown keyring", std::nullopt, "chrome+wallet:p",
       "'wallet' is not a keyring sign-in cookies can be read from. Choose one of basictext, "
       "gnomekeyring, kwallet."},
      {"the override is checked in place of the choice", "netscape", "auto",
       "'netscape' is not a browser Corvanthel can read sign-in cookies from. Choose one of " +
           browsers},
      {"an override of none hides a bad choice", " off ", "netscape", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserSandbox sandbox;
    ScopedEnv override_variable(kCookiesBrowserVariable, c.override_value);
    const Result<void> checked = check_cookies_browser(c.choice);
    // No refusal means the choice must be taken; otherwise the whole message is compared, because
    // it tells the user which part was wrong.
    if (c.refusal) {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), *c.refusal);
    } else {
      EXPECT_TRUE(checked.ok()) << checked.error();
    }
  }
}

TEST(CookieBrowsers, CookieAccessErrors) {
  struct Case {
    const char* text;
    bool expected;
  };
  // Neither half of a phrase is enough: "could not copy" without a cookie and a cookie that was
  // merely rejected are both false. "Operation not permitted" and "database is locked" count
  // without any mention of cookies. Case is ignored, as "COOKIE" shows, and empty text is no
  // cookie error.
  const Case cases[] = {
      {"ERROR: Could not copy Chrome cookie database. See https://...", true},
      {"could not copy the COOKIE store", true},
      {"ERROR: could not find chrome cookies database in \"/home/u/.config/google-chrome\"", true},
      {"Cookie Database unreadable", true},
      {"[Errno 13] Permission denied: '/x/Cookies'", true},
      {"Operation not permitted", true},
      {"sqlite3.OperationalError: database is locked", true},
      {"ERROR: Unsupported URL: https://example.invalid/", false},
      {"the cookie was rejected", false},
      {"could not copy the file", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_cookie_access_error(c.text), c.expected);
  }
}

}  // namespace
}  // namespace corvanthel::tools
