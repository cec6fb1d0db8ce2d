// The browser scan and the sign-in checks: their records, each answer of the browser check on
// fake yt-dlp programs through the command table, the real yt-dlp without network, and the
// headless host.
// real_helpers: BrowserSignInReal
#include "core/tools/links/browser_sign_in.hpp"

#include <gtest/gtest.h>

#include <future>

#include "core/app/command_table.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/text.hpp"
#include "core/tools/links/ytdlp_args.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/https_server.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// Copies each line into a string of its own. The pieces from split_lines are views, and callers
// here pass a temporary from read_file, so returned views would point at freed text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view line : text::split_lines(text)) {
    lines.emplace_back(line);
  }
  return lines;
}

// Compares the dumped text, not parsed objects, so the order of the fields is checked as well as
// their names and values.
TEST(SignInRecords, FieldsInOrder) {
  struct Case {
    const char* name;
    Json json;
    const char* expected;
  };
  // Fields left at their defaults must still be written: the empty scan gives an empty array, not
  // null, and the blocked check, which sets neither ok nor detail, gives false and "".
  const Case cases[] = {
      {"a scan",
       to_json(MediaCookieBrowserScan{.browsers = {{"edge", "Microsoft Edge"},
                                                   {"firefox", "Firefox"}},
                                      .env_override_active = true}),
       R"({"browsers":[{"ytdlp_key":"edge","label":"Microsoft Edge"},)"
       R"({"ytdlp_key":"firefox","label":"Firefox"}],"env_override_active":true})"},
      {"an empty scan", to_json(MediaCookieBrowserScan{}),
       R"({"browsers":[],"env_override_active":false})"},
      {"a check not blocked",
       to_json(MediaAccessCheckResult{.ok = false, .summary = "s", .detail = "d"}),
       R"({"ok":false,"summary":"s","detail":"d","cookie_access_blocked":false,)"
       R"("blocked_browser":""})"},
      {"a blocked check",
       to_json(MediaAccessCheckResult{
           .summary = "s", .cookie_access_blocked = true, .blocked_browser = "chrome"}),
       R"({"ok":false,"summary":"s","detail":"","cookie_access_blocked":true,)"
       R"("blocked_browser":"chrome"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.json.dump(), c.expected);
  }
}

// The ready half runs in its own block so that the fake bun is out of scope before the not-ready
// half looks for it.
TEST(SignInHelperCheck, ReadyAndNotReady) {
  testing::SandboxedApp app;
  {
    testing::FakeHelpers fakes;
    fakes.add("bun", {});
    EXPECT_EQ(check_sign_in_helper(),
              (MediaAccessCheckResult{.ok = true, .summary = "The sign-in helper is ready."}));
  }
  // The build puts bun beside the test programs, so the bundle root is moved away from it.
  testing::TempDir empty;
  // PATH names the same empty folder as the bundle root passed below, so neither place can supply
  // a bun and the answer does not depend on what the machine has installed.
  ScopedEnv path("PATH", empty.path().string());
  EXPECT_EQ(check_sign_in_helper(empty.path()),
            (MediaAccessCheckResult{
                .ok = false,
                .summary = "The sign-in helper is not ready yet.",
                .detail = "Run setup from Settings to download required tools."}));
}

// A fake yt-dlp: "--help" prints "<self>.help"; any other run writes its arguments, one a line,
// to "<self>.args", prints "<self>.stderr" on standard error and exits with "<self>.exit".
constexpr const char* kFakeYtdlp =
    "if [ \"$1\" = --help ]; then /bin/cat \"$0.help\" 2>/dev/null; exit 0; fi\n"
    "printf '%s\\n' \"$@\" > \"$0.args\"\n"
    "/bin/cat \"$0.stderr\" >&2 2>/dev/null\n"
    "exit $(/bin/cat \"$0.exit\" 2>/dev/null || echo 0)\n";

// Sends the choice through the command table, as a caller of the command would. A sign-in check
// that fails is still a successful command answer whose record says ok false; an error here means
// that the command itself was refused. In that case the expectation reports it and a null Json is
// returned, so the error is not read as a value.
Json check(std::string_view choice) {
  auto answer = app::invoke_command({}, "check_media_browser_cookies",
                                    Json{{"cookiesBrowser", std::string(choice)}});
  EXPECT_TRUE(answer.ok()) << answer.error();
  return answer.ok() ? *answer : Json();
}

// Builds the expected answer through the same to_json as the command. Tests that use it check
// values only; the names and order of the fields are held by SignInRecords above.
Json record(bool ok, const std::string& summary, const std::string& detail, bool blocked,
            const std::string& browser) {
  return to_json(MediaAccessCheckResult{.ok = ok,
                                        .summary = summary,
                                        .detail = detail,
                                        .cookie_access_blocked = blocked,
                                        .blocked_browser = browser});
}

// Runs the check against a scripted yt-dlp whose behaviour comes from files beside it, named by
// adding an ending to the script's path. Members are destroyed in reverse order, so the sandbox,
// declared first, outlives the environment override and the fakes.
class BrowserSignInCheck : public ::testing::Test {
 protected:
  // No ".help" file is written here, so the script's "--help" run prints nothing and still exits
  // 0. That keeps the script runtime options out of the arguments these tests record.
  void SetUp() override {
    ytdlp_ = fakes_.add_script("yt-dlp", kFakeYtdlp);
    fakes_.add("bun", {});
  }
  // The script reads both files again on each run, so a test can change the answer without
  // installing another fake. Before the first call neither file exists: the script then prints
  // nothing and exits 0, which counts as a successful check.
  void answer_with(const std::string& stderr_text, int exit_code) {
    testing::write_file(ytdlp_.string() + ".stderr", stderr_text);
    testing::write_file(ytdlp_.string() + ".exit", std::to_string(exit_code));
  }
  // Gives the arguments of the latest check only, because the script overwrites the file on each
  // run. A "--help" run exits before that write, so a probe does not replace them.
  std::vector<std::string> recorded_args() const {
    return lines_of(testing::read_file(ytdlp_.string() + ".args"));
  }
  // An empty folder is enough for the automatic choice to count the browser as present, so no
  // profile has to be built.
  void add_browser_folder(const fs::path& relative) {
    fs::create_directories(app_.home() / relative);
  }

  testing::SandboxedApp app_;
  // An override replaces the browser asked for, so a value left in the developer's own environment
  // would change the results of these tests.
  ScopedEnv no_override_{kCookiesBrowserVariable, std::nullopt};
  testing::FakeHelpers fakes_;
  fs::path ytdlp_;
};

TEST_F(BrowserSignInCheck, Answers) {
  const std::string failed = "The browser sign-in check did not finish successfully.";
  struct Case {
    const char* name;
    const char* choice;
    std::string stderr_text;
    int exit_code;
    Json expected;
  };
  // Only a failure that matches a known cause gets rewritten text. The first case drops the raw
  // error, link included, for plain advice and names the browser. The second is not a cookie
  // problem, so chrome is not named as blocked, and its detail is yt-dlp's own line without the
  // two leading blanks and the line break. With no text at all, as in the case with exit 2, a
  // fixed sentence fills the detail.
  const Case cases[] = {
      {"a cookie store that cannot be read", "chrome",
       "ERROR: Could not copy Chrome cookie database. See https://example.invalid\n", 1,
       record(false, "Corvanthel could not read sign-in information from your browser.",
              "Close your browser completely and run this check again.", true, "chrome")},
      {"another failure", "chrome", "  ERROR: Unable to download webpage\n", 1,
       record(false, failed, "ERROR: Unable to download webpage", false, "")},
      {"no name lookup", "none",
       "ERROR: [youtube] jNQXAC9IVRw: Unable to download webpage: <urlopen error [Errno -3] "
       "Temporary failure in name resolution> (caused by URLError(gaierror(-3, 'Temporary "
       "failure in name resolution')))\n",
       1,
       record(false, "The check could not reach the website, so sign-in could not be checked.",
              "Check that this computer is connected to the internet, then run the check again.",
              false, "")},
      {"no answer in time", "none",
       "ERROR: [youtube] jNQXAC9IVRw: Unable to download webpage: The read operation timed out\n",
       1,
       record(false, "The check could not reach the website, so sign-in could not be checked.",
              "The website did not answer in time. Check that this computer is connected to the "
              "internet, then run the check again.",
              false, "")},
      {"a failure without text", "none", "", 2,
       record(false, failed, "The check did not finish.", false, "")},
      {"no browser, exit 0", "none", "", 0,
       record(true, "Corvanthel can read sign-in information from your browser.", "", false,
              "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are rewritten for each case, so no text or exit code is carried over from the
    // case before.
    answer_with(c.stderr_text, c.exit_code);
    EXPECT_EQ(check(c.choice), c.expected);
  }
}

// A choice yt-dlp would cut at a NUL or answer with its usage text never reaches it.
TEST_F(BrowserSignInCheck, AChoiceYtdlpCannotTakeIsRefusedBeforeItRuns) {
  const std::string failed = "The browser sign-in check did not finish successfully.";
  // If a refused choice did reach the fake, the detail would come from this usage text and not
  // from the refusal expected below.
  answer_with("usage: yt-dlp [OPTIONS] URL [URL...]\n", 2);
  // The length of 9 keeps the NUL and what follows it: seven letters, the NUL and "x". Built from
  // the literal alone, the string would end at "firefox", which is an ordinary browser name.
  for (const std::string choice : {std::string("firefox\0x", 9), std::string("netscape")}) {
    SCOPED_TRACE(choice);
    // The expected detail is taken from check_cookies_browser itself, so this holds that its
    // message is passed on unchanged without fixing the wording here.
    EXPECT_EQ(check(choice), record(false, failed, check_cookies_browser(choice).error(), false, ""));
  }
  // The script writes this file on every run except "--help", so its absence shows that no check
  // was started.
  EXPECT_FALSE(fs::exists(ytdlp_.string() + ".args"));
}

// Follows the choice and the override into the command line. Edge is the only browser folder made,
// so it is what the automatic choice finds.
TEST_F(BrowserSignInCheck, RecordedArguments) {
  add_browser_folder(".config/microsoft-edge");
  const std::vector<std::string> tail = {"--simulate", "--skip-download", "--no-warnings",
                                         std::string(kSignInCheckAddress)};
  // Takes the head by value and edits that copy. The head lands between "--ignore-config" and the
  // shared tail: the two cookie arguments for edge give 1 + 2 + 4 = 7 arguments, with the address
  // last.
  const auto with_tail = [&](std::vector<std::string> head) {
    head.insert(head.begin(), "--ignore-config");
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  struct Case {
    const char* name;
    const char* choice;
    std::optional<std::string> override_value;
    std::vector<std::string> expected;
  };
  // Blanks round a choice or an override are trimmed, but the letters of a browser name are passed
  // on as typed. An override wins in both directions: it can bring in a browser when the choice is
  // none, and "Off" removes one that was chosen.
  const Case cases[] = {
      {"none", "none", std::nullopt, with_tail({})},
      {"auto takes the first browser found", " auto ", std::nullopt,
       with_tail({"--cookies-from-browser", "edge"})},
      {"a name keeps its case", "Chrome", std::nullopt,
       with_tail({"--cookies-from-browser", "Chrome"})},
      {"the override's browser over the choice", "none", " firefox ",
       with_tail({"--cookies-from-browser", "firefox"})},
      {"an override of Off over a chosen browser", "chrome", "Off", with_tail({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so each case starts from the fixture's unset variable.
    ScopedEnv override_variable(kCookiesBrowserVariable, c.override_value);
    EXPECT_TRUE(check(c.choice)["ok"].get<bool>());
    // bun is ready, but this fake's help lacks the runtime options.
    EXPECT_EQ(recorded_args(), c.expected);
  }

  // With no browser folder left, the automatic choice runs the check without cookies and does not
  // fail. The capitals show that the word is matched whatever its case, unlike a browser name,
  // which keeps its own.
  fs::remove_all(app_.home() / ".config/microsoft-edge");
  check("AUTO");
  EXPECT_EQ(recorded_args(), with_tail({}));
}

// The counterpart of the fixture's tests: here the fake's help names both runtime options, so the
// check adds them. They go after "--ignore-config" and before "--simulate", and bun is given by
// its full path.
TEST(BrowserSignInCheckRuntime, TheRuntimeGroupWhenYtdlpKnowsIt) {
  testing::SandboxedApp app;
  ScopedEnv no_override(kCookiesBrowserVariable, std::nullopt);
  testing::FakeHelpers fakes;
  const fs::path ytdlp = fakes.add_script("yt-dlp", kFakeYtdlp);
  const fs::path bun = fakes.add("bun", {});
  // Has to be in place before the check, because the "--help" run prints this file.
  testing::write_file(ytdlp.string() + ".help", "  --js-runtimes RUNTIMES\n  --remote-components C\n");
  EXPECT_TRUE(check("none")["ok"].get<bool>());
  EXPECT_EQ(lines_of(testing::read_file(ytdlp.string() + ".args")),
            (std::vector<std::string>{"--ignore-config", "--js-runtimes", "bun:" + bun.string(),
                                      "--remote-components", "ejs:npm", "--simulate",
                                      "--skip-download", "--no-warnings",
                                      std::string(kSignInCheckAddress)}));
}

// The limit is 2 seconds and the fake sleeps for 120, so a check that waited for its child would
// be plain to see. The end file tells the two apart: it appears only when the fake reaches its own
// end.
TEST_F(BrowserSignInCheck, AStalledCheckIsStoppedAtTheLimit) {
  const fs::path pid_file = fakes_.dir() / "pid";
  const fs::path end_file = fakes_.dir() / "ended";
  // Takes the place of the script that SetUp installed under the same name.
  fakes_.add("yt-dlp", {.sleep_seconds = 120, .pid_file = pid_file, .end_file = end_file});
  // The fake would sleep through the "--help" probe too.
  set_ytdlp_script_runtime_answer_for_tests(false);
  set_sign_in_check_target_for_tests(
      SignInCheckTarget{.address = "http://127.0.0.1:9/", .time_limit = std::chrono::seconds(2)});
  const Json answer = check("none");
  // Both settings outlast the call that made them, so they are cleared as soon as the answer is
  // in; otherwise later tests would use this address, limit and runtime answer.
  set_sign_in_check_target_for_tests(std::nullopt);
  set_ytdlp_script_runtime_answer_for_tests(std::nullopt);
  EXPECT_FALSE(fs::exists(end_file)) << "the check waited for the fake to end by itself";
  // Running out of time gives the same record as a failure without text, since the stopped program
  // left nothing to show.
  EXPECT_EQ(answer, record(false, "The browser sign-in check did not finish successfully.",
                           "The check did not finish.", false, ""));
  // On a loaded machine the fake can be stopped before it writes its pid; it has ended either
  // way, so the file is read once.
  if (const std::optional<pid_t> pid = testing::read_pid_file(pid_file, {})) {
    // Looks at the whole process group, so a child that the fake had started must be gone too, not
    // just the fake itself.
    EXPECT_TRUE(testing::running_group_members(*pid).empty());
  }
}

// Covers two ways of not starting: no yt-dlp to be found, and one that the system refuses to run.
// The first names no blocked browser although chrome was chosen.
TEST(BrowserSignInCheckStart, NotReadyAndStartFailures) {
  testing::SandboxedApp app;
  ScopedEnv no_override(kCookiesBrowserVariable, std::nullopt);
  {
    testing::TempDir empty_tools;
    // The tools folder and PATH both lead to an empty folder, so yt-dlp is found in neither. The
    // block ends these values before FakeHelpers sets up its own.
    ScopedEnv tools("CORVANTHEL_TOOLS_DIR", empty_tools.path().string());
    ScopedEnv path("PATH", empty_tools.path().string());
    EXPECT_EQ(check("chrome"), record(false, "yt-dlp is not ready yet.",
                                      "Run setup from Settings first.", false, ""));
  }
  testing::FakeHelpers fakes;
  // A file that is there but cannot be run: the system's "Permission denied" counts as a
  // blocked cookie store, naming the browser the check would have used.
  testing::write_file(fakes.dir() / "yt-dlp", "#!/bin/sh\nexit 0\n");
  const Json denied = check("chrome");
  EXPECT_FALSE(denied["ok"].get<bool>());
  EXPECT_EQ(denied["summary"], "The browser sign-in check did not finish successfully.");
  // Only the system's phrase is looked for, in lower case, because the rest of the detail is not
  // fixed by this test.
  EXPECT_NE(text::ascii_lower(denied["detail"].get<std::string>()).find("permission denied"),
            std::string::npos)
      << denied.dump();
  EXPECT_TRUE(denied["cookie_access_blocked"].get<bool>());
  EXPECT_EQ(denied["blocked_browser"], "chrome");
}

// Throws where a command body would return an error. That is how the test below gets dispatch_row
// to use the row's lost-worker answer.
Result<Json> throwing_body(const commands::CommandContext&, const commands::CommandArgs&) {
  throw std::runtime_error("worker lost");
}

TEST(SignInCommands, LostWorkersAndTheArgumentError) {
  struct Case {
    commands::LostWorkerAnswer lost;
    const char* summary;
  };
  const Case cases[] = {
      {check_media_js_runtime_lost_worker, "The sign-in helper check was interrupted."},
      {check_media_browser_cookies_lost_worker, "The browser sign-in check was interrupted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    // The row runs on a pool thread and answers through a callback, so the promise carries the
    // answer back. Waiting on its future also keeps the row and the promise alive until the
    // callback has run.
    const commands::CommandRow row{"lost_check", commands::CommandThread::pool, throwing_body,
                                   c.lost};
    std::promise<Result<Json>> promise;
    commands::dispatch_row(row, {}, Json::object(),
                           [&](Result<Json> answer) { promise.set_value(std::move(answer)); });
    Result<Json> answer = promise.get_future().get();
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The detail is empty: the text of the exception, "worker lost", does not reach the caller.
    EXPECT_EQ(*answer, record(false, c.summary, "", false, ""));
  }
  // A missing argument and one of the wrong type are both refused as command errors that name the
  // argument, not reported as a check with ok false.
  for (const Json& args : {Json::object(), Json{{"cookiesBrowser", 3}}}) {
    auto refused = app::invoke_command({}, "check_media_browser_cookies", args);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("cookiesBrowser"), std::string::npos) << refused.error();
  }
}

// The real yt-dlp, which reads no network here: it fails on the empty profile before any
// request, and the plain loopback server stands in for the public page.
TEST(BrowserSignInReal, BlockedByAnEmptyProfileAndOkWithoutABrowser) {
  testing::SandboxedApp app;
  ScopedEnv no_override(kCookiesBrowserVariable, std::nullopt);
  // Keeps yt-dlp's cache inside the sandbox, away from the one in the user's account.
  ScopedEnv cache("XDG_CACHE_HOME", (app.root() / "cache").string());
  // The folder makes Chrome count as present, but it holds no cookie database, so yt-dlp fails
  // while loading cookies.
  fs::create_directories(app.home() / ".config/google-chrome");
  testing::PlainHttpTestServer server;
  server.put_file("clip.mp4", "not really a clip");
  server.put_file("page.html", "<html><head><title>Check</title></head><body>"
                               "<video src=\"clip.mp4\"></video></body></html>");
  set_sign_in_check_target_for_tests(SignInCheckTarget{.address = server.url("/files/page.html")});
  // Chrome's is the only browser folder here, so the automatic choice, blanks and capitals
  // included, has to end in the same answer as naming chrome.
  for (const char* choice : {"chrome", "  AUTO "}) {
    SCOPED_TRACE(choice);
    const Json answer = check(choice);
    EXPECT_EQ(answer, record(false, "Corvanthel could not read sign-in information from your browser.",
                             "Close your browser completely and run this check again.", true,
                             "chrome"));
  }
  // Without a browser the empty profile no longer matters and yt-dlp goes on to the page, so the
  // target has to stay set until this call returns.
  const Json plain = check("none");
  set_sign_in_check_target_for_tests(std::nullopt);
  EXPECT_EQ(plain, record(true, "Corvanthel can read sign-in information from your browser.", "",
                          false, ""))
      << plain.dump();
}

// A site that refuses the connection: the real yt-dlp's failure in plain words.
TEST(BrowserSignInReal, ASiteThatCannotBeReachedIsSaidInPlainWords) {
  testing::SandboxedApp app;
  ScopedEnv no_override(kCookiesBrowserVariable, std::nullopt);
  ScopedEnv cache("XDG_CACHE_HOME", (app.root() / "cache").string());
  std::string closed;
  {
    testing::PlainHttpTestServer server;
    // The address is kept after the block has ended the server, so nothing listens on that port
    // any more and a connection to it is refused.
    closed = server.url("/files/page.html");
  }
  set_sign_in_check_target_for_tests(SignInCheckTarget{.address = closed});
  const Json answer = check("none");
  set_sign_in_check_target_for_tests(std::nullopt);
  EXPECT_EQ(answer, record(false,
                           "The check could not reach the website, so sign-in could not be "
                           "checked.",
                           "The website refused the connection. Try the check again later.",
                           false, ""))
      << answer.dump();
}

// The check runs in the application's working folder, and a configuration file there (or the
// user's own) is not read: its command never runs and its options change nothing.
TEST(BrowserSignInReal, NoConfigurationFileIsRead) {
  testing::SandboxedApp app;
  ScopedEnv no_override(kCookiesBrowserVariable, std::nullopt);
  ScopedEnv cache("XDG_CACHE_HOME", (app.root() / "cache").string());
  const fs::path working = app.root() / "working";
  // Each configuration file leaves its own trace: the user's would create this file by its full
  // path, while the one in the working folder would create "PWNED" by a relative name, inside that
  // folder.
  const fs::path flag = app.root() / "ran";
  // "--simulate" skips the download and what follows it, so the commands ask to run before.
  testing::write_file(working / "yt-dlp.conf", "--exec \"pre_process:touch PWNED\"\n");
  testing::write_file(app.home() / ".config" / "yt-dlp" / "config",
                      "--exec \"pre_process:touch " + flag.string() + "\"\n");
  testing::PlainHttpTestServer server;
  server.put_file("clip.mp4", "not really a clip");
  server.put_file("page.html", "<html><head><title>Check</title></head><body>"
                               "<video src=\"clip.mp4\"></video></body></html>");
  set_sign_in_check_target_for_tests(SignInCheckTarget{.address = server.url("/files/page.html")});
  const fs::path previous = fs::current_path();
  // The current folder belongs to the whole process, so it is changed only round the check and put
  // back before the expectations.
  fs::current_path(working);
  const Json answer = check("none");
  fs::current_path(previous);
  set_sign_in_check_target_for_tests(std::nullopt);
  EXPECT_EQ(answer, record(true, "Corvanthel can read sign-in information from your browser.", "",
                           false, ""))
      << answer.dump();
  EXPECT_FALSE(fs::exists(flag));
  // Lists the whole folder, so "PWNED" or any other file left behind by the run would show.
  EXPECT_EQ(testing::file_names_in(working), std::vector<std::string>{"yt-dlp.conf"});
}

// Runs the command in a separate process, which inherits the sandbox's environment and the
// override set for each case.
TEST(SignInCommandsThroughTheHost, TheScanAndTheArgumentError) {
  testing::SandboxedApp app;
  ScopedEnv no_override(kCookiesBrowserVariable, std::nullopt);
  fs::create_directories(app.home() / ".config/microsoft-edge");
  fs::create_directories(app.home() / ".mozilla/firefox");
  const std::string invoke = testing::shell_quoted(testing::bin_dir() / "corvanthel-invoke");
  struct Case {
    const char* name;
    std::optional<std::string> override_value;
    bool active;
  };
  // "Off" counts as an active override although it names no browser, while a value of blanks
  // counts as none. The list of browsers stays the same in all three cases.
  const Case cases[] = {
      {"no override", std::nullopt, false},
      {"Off", "Off", true},
      {"blanks", "   ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv override_variable(kCookiesBrowserVariable, c.override_value);
    const testing::ShellRun run = testing::run_shell(invoke + " detect_media_cookie_browsers");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(Json::parse(run.output),
              to_json(MediaCookieBrowserScan{
                  .browsers = {{"edge", "Microsoft Edge"}, {"firefox", "Firefox"}},
                  .env_override_active = c.active}));
  }
  // The error text may go to standard error, so the two streams are joined for the search. The
  // scan above leaves them apart, since its output is parsed as JSON.
  const testing::ShellRun refused =
      testing::run_shell(invoke + " check_media_browser_cookies '{}' 2>&1");
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.output.find("cookiesBrowser"), std::string::npos) << refused.output;
}

}  // namespace
}  // namespace corvanthel::tools
