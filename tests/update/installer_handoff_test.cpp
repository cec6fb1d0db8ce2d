// The installer hand-off: the official-URL rule, downloads from a loopback site, the update
// log, and the detached waiter (with a harmless stand-in for the system's opener).
#include "core/update/installer_handoff.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/app/app_info.hpp"
#include "core/app/command_table.hpp"
#include "core/bootstrap/download_client.hpp"
#include "core/platform/process.hpp"
#include "core/text.hpp"
#include "core/update/update_check.hpp"
#include "kit/https_server.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::update {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::SandboxedApp;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Empty lines are dropped, so the indexes used by the tests count only lines with text. The
// contents stay in a variable because the lines are views into them until they are copied.
std::vector<std::string> log_lines(const fs::path& log) {
  std::vector<std::string> lines;
  const std::string contents = read_file(log);
  for (std::string_view line : text::split_lines(contents)) {
    if (!line.empty()) {
      lines.emplace_back(line);
    }
  }
  return lines;
}

// A program that only records how it was started into "opened" beside itself.
fs::path write_fake_opener(const fs::path& folder) {
  const fs::path opener = folder / "fake-opener";
  // The descriptors are looked up before the braces, since inside them standard output is already
  // the record file. "$$" keeps meaning the script itself within the command substitutions. The
  // arguments are printed before "set --" replaces them with the fields of the stat file, of which
  // the sixth is the session. The record is written under another name and then renamed, so
  // whoever sees "opened" sees it complete.
  write_file(opener,
             "#!/bin/sh\n"
             "dir=$(dirname \"$0\")\n"
             "in0=$(readlink /proc/$$/fd/0)\n"
             "out1=$(readlink /proc/$$/fd/1)\n"
             "err2=$(readlink /proc/$$/fd/2)\n"
             "if [ -e /proc/$$/fd/3 ]; then fd3=open; else fd3=closed; fi\n"
             "phase=$(cat \"$dir/phase\" 2>/dev/null)\n"
             "{\n"
             "  echo \"count=$#\"\n"
             "  for a in \"$@\"; do echo \"arg=$a\"; done\n"
             "  echo \"stdin=$in0\"; echo \"stdout=$out1\"; echo \"stderr=$err2\"\n"
             "  echo \"fd3=$fd3\"; echo \"phase=$phase\"\n"
             "  set -- $(cat /proc/$$/stat)\n"
             "  echo \"session=$6\"\n"
             "} > \"$dir/opened.tmp\"\n"
             "mv \"$dir/opened.tmp\" \"$dir/opened\"\n");
  // The file is started as a program of its own, through its first line, which needs the execute
  // permission.
  fs::permissions(opener, fs::perms::owner_all);
  return opener;
}

// The desktop's application entries and their defaults lie in the sandbox only, so xdg-mime
// sees no program of this machine; with_handler adds one that takes Debian packages.
class DesktopEntries {
 public:
  // The variables are set for as long as the object lives. XDG_CURRENT_DESKTOP is unset because
  // xdg-mime also looks for lists that belong to the desktop named there.
  explicit DesktopEntries(const fs::path& root)
      : data_home_("XDG_DATA_HOME", (root / "desktop/data").string()),
        data_dirs_("XDG_DATA_DIRS", (root / "desktop/system").string()),
        config_dirs_("XDG_CONFIG_DIRS", (root / "desktop/system-config").string()),
        desktop_("XDG_CURRENT_DESKTOP", std::nullopt),
        root_(root / "desktop") {
    // Both folders start out empty, so there is no handler until with_handler is called.
    fs::create_directories(root_ / "data/applications");
    fs::create_directories(root_ / "system/applications");
  }
  // Writes a file and changes no member, so it also works on a const object. No default is set:
  // the entry counts because it is the only one that names the type. Its command is "true", which
  // would do nothing if it were started.
  void with_handler() const {
    write_file(root_ / "data/applications/test-installer.desktop",
               "[Desktop Entry]\nType=Application\nName=Test installer\nExec=true %f\n"
               "MimeType=application/vnd.debian.binary-package;\n");
  }

 private:
  ScopedEnv data_home_;
  ScopedEnv data_dirs_;
  ScopedEnv config_dirs_;
  ScopedEnv desktop_;
  // Declared after the variables, so it is not yet set while they are initialized; that is why
  // they take their paths from the constructor's parameter.
  fs::path root_;
};

// The download site is the server's root, so its status and redirect routes are official.
class DownloadTest : public ::testing::Test {
 protected:
  // The server's own CA file goes with the address, as its certificate is not accepted otherwise;
  // UnreachableOrUntrustedSiteIsAConnectionFailure relies on that.
  DownloadTest() {
    bootstrap::replace_download_site_for_tests(
        bootstrap::DownloadSite{.downloads_base = server_.url(""), .ca_file = server_.ca_file()});
  }
  // The body runs before the members are destroyed, so the usual site is back before the server
  // goes away.
  ~DownloadTest() override { bootstrap::replace_download_site_for_tests({}); }

  // The updates folder lies under the sandbox's local base, beside the log, so no test touches the
  // user's own files.
  fs::path updates_dir() const { return sandbox_.root() / "local/Corvanthel/updates"; }
  // Serves BYTES as NAME and asks for its install, the stand-in opener in opener_folder_.
  Result<Json> install_update(const std::string& name, std::string_view bytes,
                              testing::RecordingAppHandle& handle) {
    replace_installer_opener_for_tests(write_fake_opener(opener_folder_.path()));
    server_.put_file(name, bytes);
    // Goes through the command table, as a request by name with JSON arguments, so the lookup and
    // the reading of the arguments are tested too.
    auto answer = app::invoke_command(commands::CommandContext{.app = &handle},
                                      "begin_install_update_command",
                                      Json{{"installerUrl", server_.url("/files/" + name)}});
    replace_installer_opener_for_tests(std::nullopt);
    return answer;
  }
  fs::path log_file() const { return sandbox_.root() / "local/Corvanthel/corvanthel-update.log"; }

  // The order of the members matters: desktop_ takes its root from sandbox_, so sandbox_ must be
  // built first. Destruction runs the other way round, so the desktop variables are put back
  // before the sandbox ends.
  SandboxedApp sandbox_;
  DesktopEntries desktop_{sandbox_.root()};
  testing::HttpsTestServer server_;
  TempDir opener_folder_;
};

// A link is official if, after trimming, it is the downloads location itself or goes on from it
// with a slash, and if no part of its path leads back out.
TEST(IsOfficialUpdateUrl, AcceptsOnlyTheDownloadsFolder) {
  const std::string location = downloads_location();
  const std::string host_and_path = location.substr(std::string("https://").size());
  struct Case {
    std::string url;
    bool is_official;
  };
  // A bare prefix is not enough: "x/a.deb" and "-old/a.deb" follow the location without a slash
  // and are refused. The host must match in case as well. Dot segments are refused in plain and in
  // percent-encoded form, even a single dot at the end, and so is a backslash.
  const std::vector<Case> cases = {
      {location, true},
      {location + "/", true},
      {location + "/corvanthel-linux.deb", true},
      {"  " + location + "/a.deb \n", true},
      {location + "/a/b.deb?x=1", true},
      {"http://" + host_and_path + "/a.deb", false},
      {"https://" + text::ascii_lower(host_and_path).replace(0, 1, "D") + "/a.deb", false},
      {location + "x/a.deb", false},
      {location + "-old/a.deb", false},
      {location + "/../a.deb", false},
      {location + "/tools/../../a.deb", false},
      {location + "/%2E%2e/a.deb", false},
      {location + "/.", false},
      {location + "/tools\\a.deb", false},
      {location.substr(0, location.size() - 1), false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_official_update_url(c.url), c.is_official);
  }
}

// The name comes from the last part of the path. If that part is empty or not usable as a file
// name, the fixed name "corvanthel-installer" takes its place.
TEST(InstallerFileName, StopsAtQueryAndFallsBackForOddNames) {
  struct Case {
    const char* url;
    const char* name;
  };
  // The query has to be cut off before the last slash is looked for: in "Setup.deb?next=/evil.deb"
  // the last slash lies in the query, and the name would come out as "evil.deb". An apostrophe is
  // kept, while a colon leads to the fixed name.
  const std::vector<Case> cases = {
      {"https://h/d/corvanthel.deb", "corvanthel.deb"},
      {"https://h/d/", "corvanthel-installer"},
      {"https://h/d/Setup.deb?x=1", "Setup.deb"},
      {"https://h/d/Setup.deb#part", "Setup.deb"},
      {"https://h/d/Setup.deb?next=/evil.deb", "Setup.deb"},
      {"https://h/d/?x=1", "corvanthel-installer"},
      {"https://h/d/a:b.deb", "corvanthel-installer"},
      {"https://h/d/..", "corvanthel-installer"},
      {"https://h/d/it's.deb", "it's.deb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(installer_file_name(c.url), c.name);
  }
}

TEST_F(DownloadTest, SavesA2xxAnswerIntoTheUpdatesFolder) {
  server_.put_file("corvanthel-1.3.0.deb", "installer bytes");
  // The server knows this file by its name with the query, so the request must still carry the
  // query although the saved name leaves it out.
  server_.put_file("Setup.deb?v=2", "queried bytes");
  struct Case {
    const char* name;
    std::string url;
    const char* file;
    const char* contents;
  };
  const std::vector<Case> cases = {
      {.name = "plain", .url = server_.url("/files/corvanthel-1.3.0.deb"),
       .file = "corvanthel-1.3.0.deb", .contents = "installer bytes"},
      {.name = "redirect on https", .url = server_.url("/redirect-https/files/corvanthel-1.3.0.deb"),
       .file = "corvanthel-1.3.0.deb", .contents = "installer bytes"},
      {.name = "query left out of the name", .url = server_.url("/files/Setup.deb?v=2"),
       .file = "Setup.deb", .contents = "queried bytes"},
      {.name = "blanks around the url", .url = "  " + server_.url("/files/corvanthel-1.3.0.deb") + "\t",
       .file = "corvanthel-1.3.0.deb", .contents = "installer bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An older file lies at the target in every row, so each download must replace it rather than
    // fail, add to it or pick another name.
    write_file(updates_dir() / c.file, "older file");
    auto saved = download_update_installer(c.url);
    // ASSERT, because the saved path is read just below and exists only on success.
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, updates_dir() / c.file);
    EXPECT_EQ(read_file(*saved), c.contents);
  }
  const std::string url = server_.url("/files/corvanthel-1.3.0.deb");
  const std::string saved = (updates_dir() / "corvanthel-1.3.0.deb").string();
  const auto lines = log_lines(log_file());
  ASSERT_EQ(lines.size(), 8U);
  EXPECT_EQ(lines[0], "[app_update] Downloading " + url);
  EXPECT_EQ(lines[1], "[app_update] Saved installer to " + saved);
  // The trimmed URL is the one named.
  EXPECT_EQ(lines[6], "[app_update] Downloading " + url);
  // The server sees which program and version asks for the installer.
  EXPECT_EQ(server_.requests().back().user_agent, std::string("Corvanthel/") + app::kAppVersion);
}

TEST_F(DownloadTest, RefusesEverythingButANonEmpty2xxAnswer) {
  // Exists on the server with no content, so that a 200 answer without a single byte can be told
  // apart from a missing file.
  server_.put_file("empty.deb", "");
  struct Case {
    const char* name;
    std::string url;
    std::string error;
  };
  // A redirect to plain http is not followed, so its own status, 302, is what gets reported. 204
  // is a 2xx status and passes the status check, but has no body and ends with the text for an
  // empty installer.
  const std::vector<Case> cases = {
      {.name = "missing file", .url = server_.url("/files/none.deb"),
       .error = "The download site could not provide the update installer (404 Not Found). "
                "Try again later."},
      {.name = "server error", .url = server_.url("/status/500"),
       .error = "The download site could not provide the update installer (500 Internal "
                "Server Error). Try again later."},
      {.name = "not modified", .url = server_.url("/status/304"),
       .error = "The download site could not provide the update installer (304 Not Modified). "
                "Try again later."},
      {.name = "redirect to http", .url = server_.url("/redirect-http/files/empty.deb"),
       .error = "The download site could not provide the update installer (302 Found). "
                "Try again later."},
      {.name = "empty body", .url = server_.url("/files/empty.deb"),
       .error = "The downloaded update installer was empty. Try again later."},
      {.name = "no content", .url = server_.url("/status/204"),
       .error = "The downloaded update installer was empty. Try again later."},
      {.name = "not official", .url = "https://example.com/corvanthel/downloads/a.deb",
       .error = "This update link is not from the official Corvanthel download site."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = download_update_installer(c.url);
    // ASSERT, because the error text exists only for a failed result.
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), c.error);
  }
  // Nothing was saved, and no line claims a saved installer.
  EXPECT_TRUE(fs::is_empty(updates_dir())) << fs::begin(fs::directory_iterator(updates_dir()))->path();
  // Each failed download may leave the line that announces it, but no line of another kind.
  for (const std::string& line : log_lines(log_file())) {
    EXPECT_TRUE(text::starts_with(line, "[app_update] Downloading ")) << line;
  }
}

// Both cases give the same text, since in neither does the site get as far as an HTTP answer.
TEST_F(DownloadTest, UnreachableOrUntrustedSiteIsAConnectionFailure) {
  const std::string connection_text =
      "Could not download the update installer. Check your internet connection, then try again.";
  // The server's certificate is not trusted without the test CA.
  bootstrap::replace_download_site_for_tests(
      bootstrap::DownloadSite{.downloads_base = server_.url(""), .ca_file = std::nullopt});
  // The file is really served, so only the certificate can be the reason for the failure, not a
  // 404.
  server_.put_file("a.deb", "bytes");
  auto untrusted = download_update_installer(server_.url("/files/a.deb"));
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error(), connection_text);

  // The site is moved to the closed port together with the link. Otherwise the link would not lie
  // under the site and would be refused as not official before any connection was tried.
  bootstrap::replace_download_site_for_tests(
      bootstrap::DownloadSite{.downloads_base = "https://127.0.0.1:1", .ca_file = std::nullopt});
  auto unreachable = download_update_installer("https://127.0.0.1:1/a.deb");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error(), connection_text);
}

TEST(UpdateLog, AppendsLinesAndRepairsAMissingLineEnd) {
  SandboxedApp sandbox;
  const fs::path log = sandbox.root() / "local/Corvanthel/corvanthel-update.log";
  // The file starts without a line end, as if an earlier write had been cut short; the next entry
  // must not be joined to that line.
  write_file(log, "earlier line without end");
  append_update_log("[app_update] one");
  // An entry that brings its own line end gets no second one, while the empty entry after it still
  // becomes a line, which gives the two line ends at the end of the file.
  append_update_log("[app_update] two\n");
  append_update_log("");
  EXPECT_EQ(read_file(log), "earlier line without end\n[app_update] one\n[app_update] two\n\n");
}

TEST(UpdateLog, LiesUnderTheLocalBaseAndIgnoresTheActivityFolder) {
  SandboxedApp sandbox;  // CORVANTHEL_ACTIVITY_DIR points elsewhere
  const fs::path home = sandbox.home();
  struct Case {
    const char* name;
    std::optional<std::string> local;
    std::optional<std::string> xdg_data;
    std::optional<std::string> home;
    // No value means that the command must answer with null.
    std::optional<fs::path> expected;
  };
  // LOCALAPPDATA comes first, then XDG_DATA_HOME if it is an absolute path, then .local/share in
  // the home folder. The first row sets all three, so it shows the order and not just that the
  // variable is read.
  const std::vector<Case> cases = {
      {.name = "LOCALAPPDATA", .local = (sandbox.root() / "local").string(),
       .xdg_data = "/nowhere", .home = home.string(),
       .expected = sandbox.root() / "local/Corvanthel/corvanthel-update.log"},
      {.name = "XDG_DATA_HOME when LOCALAPPDATA is unset", .local = std::nullopt,
       .xdg_data = (sandbox.root() / "xdg").string(), .home = home.string(),
       .expected = sandbox.root() / "xdg/Corvanthel/corvanthel-update.log"},
      {.name = "relative XDG_DATA_HOME is skipped", .local = std::nullopt,
       .xdg_data = "relative", .home = home.string(),
       .expected = home / ".local/share/Corvanthel/corvanthel-update.log"},
      {.name = "no base at all", .local = std::nullopt, .xdg_data = std::nullopt,
       .home = std::nullopt, .expected = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three variables hold for one row and are put back when the row ends, also through the
    // "continue" below.
    ScopedEnv local("LOCALAPPDATA", c.local);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data);
    ScopedEnv home_env("HOME", c.home);
    auto answer = app::invoke_command({}, "get_update_log_path", Json::object());
    ASSERT_TRUE(answer.ok()) << answer.error();
    // Having no place for a log is not an error: the command succeeds and answers null. The
    // "continue" is needed because the lines below read the expected path.
    if (!c.expected) {
      EXPECT_TRUE(answer->is_null());
      continue;
    }
    EXPECT_EQ(*answer, c.expected->string());
    // Asking creates the folder the log lies in.
    EXPECT_TRUE(fs::is_directory(c.expected->parent_path()));
  }
  // The activity folder must have stayed without a log through all the rows.
  EXPECT_FALSE(fs::exists(sandbox.data_dir() / "corvanthel-update.log"));
}

// With all three variables unset there is no base for the updates folder or the log. The command
// must then stop with an error instead of choosing some other place.
TEST(BeginInstallUpdate, WithoutALocalBaseNothingIsLoggedAndTheHandOffFails) {
  SandboxedApp sandbox;
  TempDir opener_folder;
  replace_installer_opener_for_tests(write_fake_opener(opener_folder.path()));
  ScopedEnv local("LOCALAPPDATA", std::nullopt);
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  testing::RecordingAppHandle handle;
  // The link is an official one, so the refusal must come from the missing folder and not from the
  // link rule.
  auto answer = app::invoke_command(
      commands::CommandContext{.app = &handle}, "begin_install_update_command",
      Json{{"installerUrl", downloads_location() + "/corvanthel-linux.deb"}});
  replace_installer_opener_for_tests(std::nullopt);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Could not prepare the update download folder.");
  // The app may not be asked to end when the update has not been prepared.
  EXPECT_FALSE(handle.exit_code().has_value());
  EXPECT_FALSE(fs::exists(sandbox.root() / "local"));
}

// The headless host loads the client library afresh; an empty file found in its place makes
// the load fail, and the answer carries the loader's own words. Every proxy variable points at
// a closed loopback port, so nothing could leave the machine even if the library loaded.
TEST(BeginInstallUpdate, AClientThatCannotStartGivesItsOwnReason) {
  SandboxedApp sandbox;
  TempDir libraries;
  // The loader searches LD_LIBRARY_PATH before the system's folders, so it meets this empty file
  // before a real library.
  write_file(libraries / "libcurl.so.4", "");
  TempDir programs;
  write_file(programs / "xdg-open", "#!/bin/sh\nexit 0\n");
  fs::permissions(programs / "xdg-open", fs::perms::owner_all);
  const std::string closed = "http://127.0.0.1:9";
  // The variables go in front of the command, so they hold for the started program only and not
  // for this test. The no_proxy lists are emptied because an entry from the developer's shell
  // could let a host bypass the closed port.
  const std::string environment =
      "LD_LIBRARY_PATH=" + testing::shell_quoted(libraries.path()) +
      " PATH=" + testing::shell_quoted(programs.path().string() + ":/usr/bin:/bin") +
      " https_proxy=" + closed + " HTTPS_PROXY=" + closed + " ALL_PROXY=" + closed +
      " all_proxy=" + closed + " no_proxy= NO_PROXY= ";
  const Json args{{"installerUrl", downloads_location() + "/corvanthel-linux.deb"}};
  // Standard error is joined to standard output, so the message is found on whichever stream it is
  // printed.
  const testing::ShellRun run = testing::run_shell(
      environment + testing::shell_quoted(testing::bin_dir() / "corvanthel-invoke") +
      " begin_install_update_command " + testing::shell_quoted(args.dump()) + " 2>&1");
  EXPECT_NE(run.exit_code, 0);
  // The path in the message shows that it was the empty file which the loader tried, and not
  // another copy of the library.
  EXPECT_NE(run.output.find("Could not prepare the update download: Could not load libcurl: " +
                            (libraries / "libcurl.so.4").string() + ": file too short."),
            std::string::npos)
      << run.output;
}

TEST_F(DownloadTest, HandOffLogsEachStepStartsTheWaiterAndEndsTheApp) {
  // Without a program that takes the package the app would stay open, so the handler is needed to
  // get as far as the waiter.
  desktop_.with_handler();
  testing::RecordingAppHandle handle;
  const std::string url = server_.url("/files/corvanthel-1.3.0.deb");
  auto answer = install_update("corvanthel-1.3.0.deb", "installer bytes", handle);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer->is_null());
  // The handle records the exit code it is given instead of ending the process, so the test can go
  // on and check it.
  EXPECT_EQ(handle.exit_code(), 0);
  // The whole log is compared, so the order counts as well: the waiter is scheduled before the app
  // is told to quit. The pid is that of this test program because the command runs inside it.
  EXPECT_EQ(log_lines(log_file()),
            (std::vector<std::string>{
                "[app_update] Downloading " + url,
                "[app_update] Saved installer to " + (updates_dir() / "corvanthel-1.3.0.deb").string(),
                "[app_update] Scheduled installer launch after exit (pid=" +
                    std::to_string(::getpid()) + ")",
                "[app_update] Quitting app to run installer",
            }));
  // The waiter holds until this test program ends, so the opener has not run.
  EXPECT_FALSE(fs::exists(opener_folder_ / "opened"));
}

// The page hears the download grow to its whole size, each further percent at most once.
TEST_F(DownloadTest, TheDownloadReportsItsProgress) {
  desktop_.with_handler();
  // 3 * 1024 * 1024 + 17 is 3145745 bytes: large enough to arrive in many pieces, and not a round
  // size, so the last piece is a partial one.
  const std::string package(3 * 1024 * 1024 + 17, 'p');
  testing::RecordingAppHandle handle;
  auto answer = install_update("corvanthel-1.3.0.deb", package, handle);
  ASSERT_TRUE(answer.ok()) << answer.error();
  std::vector<Json> progress;
  for (const auto& event : handle.events()) {
    // The handle records other events too, so the progress events are picked out by name.
    if (event.name == kUpdateDownloadProgressEvent) {
      progress.push_back(event.payload);
    }
  }
  ASSERT_FALSE(progress.empty());
  // The percents from 0 to 100 are 101 values, and the bound leaves room for one event more. An
  // event for every piece received could go far beyond it.
  EXPECT_LE(progress.size(), 102U);
  std::uint64_t previous = 0;
  for (const Json& payload : progress) {
    EXPECT_EQ(payload["total_bytes"], package.size()) << payload.dump();
    // Equal values are allowed, but the count may not go back.
    EXPECT_GE(payload["received_bytes"].get<std::uint64_t>(), previous) << payload.dump();
    previous = payload["received_bytes"].get<std::uint64_t>();
  }
  // After the loop this is the count in the last event, so the page is certain to hear that the
  // download is complete.
  EXPECT_EQ(previous, package.size());
}

TEST(DebianPackageHandler, IsTheDesktopsDefaultForTheType) {
  SandboxedApp sandbox;
  const DesktopEntries desktop(sandbox.root());
  // Asked once before the handler exists and once after, so the second answer shows that the first
  // was not remembered.
  EXPECT_EQ(debian_package_handler(), std::nullopt);
  desktop.with_handler();
  EXPECT_EQ(debian_package_handler(), "test-installer.desktop");
}

// With nothing to open the package, the window stays, saying where the package lies and how it
// is installed; no waiter is left to open it after an exit.
TEST_F(DownloadTest, WithoutAProgramForDebianPackagesTheAppStaysAndSaysHowToInstall) {
  // with_handler is not called in this test, so the desktop entries are empty.
  testing::RecordingAppHandle handle;
  const std::string url = server_.url("/files/corvanthel-1.3.0.deb");
  auto answer = install_update("corvanthel-1.3.0.deb", "installer bytes", handle);
  const fs::path saved = updates_dir() / "corvanthel-1.3.0.deb";
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "No program on this computer opens Debian packages, so Corvanthel "
                            "stays open. The update was saved to " + saved.string() +
                                ". To install it, run: sudo apt install " + saved.string());
  EXPECT_FALSE(handle.exit_code().has_value());
  // The answer is an error, yet the download itself succeeded and the file must stay, because the
  // text tells the user to install it from there.
  EXPECT_EQ(read_file(saved), "installer bytes");
  // The log ends with the reason: there is no line about a scheduled launch or about quitting.
  EXPECT_EQ(log_lines(log_file()),
            (std::vector<std::string>{
                "[app_update] Downloading " + url,
                "[app_update] Saved installer to " + saved.string(),
                "[app_update] No program opens Debian packages; the installer stays at " +
                    saved.string(),
            }));
}

// The command is meant to be pasted into a shell, so a path is quoted where the shell would read
// it differently, and left bare where it would not.
TEST(NoPackageHandlerText, QuotesAPathTheShellWouldSplit) {
  struct Case {
    std::string path;
    std::string command;
  };
  // Inside single quotes the shell expands nothing, so "$(x)" stays text. An apostrophe cannot
  // stand there, so the quotes are closed, an escaped apostrophe follows and they are opened
  // again: it's becomes it'\''s.
  for (const Case& c : std::vector<Case>{
           {"/home/ana/.local/share/Corvanthel/updates/corvanthel_1.3.0_amd64.deb",
            "sudo apt install /home/ana/.local/share/Corvanthel/updates/corvanthel_1.3.0_amd64.deb"},
           {"/home/ana b/it's $(x).deb", "sudo apt install '/home/ana b/it'\\''s $(x).deb'"},
       }) {
    const std::string said = no_package_handler_text(c.path);
    EXPECT_TRUE(said.ends_with(". To install it, run: " + c.command)) << said;
    // The sentence about the saved file names the path as it is; only the command carries the
    // quoted form.
    EXPECT_NE(said.find("The update was saved to " + c.path + "."), std::string::npos) << said;
  }
}

// Three attempts fail at three different points: at the download, at the link rule and at the
// start of the waiter. None of them may end the app.
TEST_F(DownloadTest, FailedHandOffKeepsTheAppRunning) {
  TempDir opener_folder;
  replace_installer_opener_for_tests(write_fake_opener(opener_folder.path()));
  testing::RecordingAppHandle handle;
  auto missing = app::invoke_command(
      commands::CommandContext{.app = &handle}, "begin_install_update_command",
      Json{{"installerUrl", server_.url("/files/none.deb")}});
  // Plain http and without the test server's port, so this link does not lie under the download
  // site.
  auto foreign = app::invoke_command(
      commands::CommandContext{.app = &handle}, "begin_install_update_command",
      Json{{"installerUrl", "http://127.0.0.1/files/a.deb"}});
  // Changed only now, because the third attempt has to pass the link rule and the download before
  // it fails at the opener. No package handler is set up in this test either, but the answer must
  // still be about the launch.
  replace_installer_opener_for_tests(fs::path("/nonexistent/opener"));
  server_.put_file("a.deb", "bytes");
  auto unstartable = app::invoke_command(
      commands::CommandContext{.app = &handle}, "begin_install_update_command",
      Json{{"installerUrl", server_.url("/files/a.deb")}});
  // Put back before the first ASSERT, which would leave the test on failure and keep the false
  // opener set for later tests.
  replace_installer_opener_for_tests(std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The download site could not provide the update installer "
                             "(404 Not Found). Try again later.");
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), "This update link is not from the official Corvanthel download site.");
  ASSERT_FALSE(unstartable.ok());
  EXPECT_TRUE(text::starts_with(unstartable.error(), "Could not schedule the installer launch: "))
      << unstartable.error();
  EXPECT_FALSE(handle.exit_code().has_value());
  // The row also holds the answer to give when the worker that runs the command is lost. It must
  // be the fixed sentence for the user, not the internal reason "boom".
  const commands::CommandRow* row = app::find_command("begin_install_update_command");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->lost_worker_answer, nullptr);
  auto lost = row->lost_worker_answer("boom");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "The update install was interrupted. Try again.");
}

TEST(InstallerWaiter, PassesOpenerAndInstallerAsArguments) {
  const auto launch = installer_waiter_launch("/usr/bin/xdg-open", "/tmp/it's $(x).deb");
  EXPECT_EQ(launch.program, fs::path("/bin/sh"));
  // With "sh -c" the argument after the script becomes "$0", so the opener and the installer, at
  // indexes 3 and 4, reach the script as "$1" and "$2".
  ASSERT_EQ(launch.args.size(), 5U);
  EXPECT_EQ(launch.args[0], "-c");
  // The path must not be part of the script's text, where the shell would parse its apostrophe and
  // run "$(x)".
  EXPECT_EQ(launch.args[1].find("it's"), std::string::npos);
  EXPECT_EQ(launch.args[3], "/usr/bin/xdg-open");
  EXPECT_EQ(launch.args[4], "/tmp/it's $(x).deb");
  EXPECT_TRUE(launch.watches_this_process);
}

// Reads the record of the fake opener. A key maps to a list because "arg" appears once for each
// argument, and an empty or missing key can then be told apart from a single value.
std::map<std::string, std::vector<std::string>> read_record(const fs::path& file) {
  std::map<std::string, std::vector<std::string>> record;
  const std::string contents = read_file(file);
  for (std::string_view line : text::split_lines(contents)) {
    // Only the first equals sign separates, so "arg=/a=b" gives the value "/a=b".
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      record[std::string(line.substr(0, equals))].emplace_back(line.substr(equals + 1));
    }
  }
  return record;
}

TEST(InstallerWaiter, OpensTheInstallerOnlyAfterTheParentEnded) {
  TempDir temp;
  const fs::path opener = write_fake_opener(temp.path());
  // Quotes, a blank, a command substitution and, in the file name, backquotes: if any shell on the
  // way parsed the path, it would come out changed or leave a file called "pwned".
  const fs::path installer_dir = temp / "it's a \"folder\" $(touch pwned)";
  const fs::path installer = installer_dir / "corvanthel `id`.deb";
  write_file(installer, "bytes");
  // Written before the parent starts, so an opener that runs too early finds a phase to record.
  write_file(temp / "phase", "parent-alive");
  // The parent is a separate program because the waiter waits for the process that launched it to
  // end, and the test itself has to live on to look at the result. Its working folder is the
  // temporary one, so a stray "pwned" would land where the end of the test looks for it.
  auto parent = platform::Process::spawn(platform::ProcessSpec{
      .program = testing::bin_dir() / "handoff_parent",
      .args = {opener.string(), installer.string(), (temp / "release").string(),
               (temp / "phase").string()},
      .current_dir = temp.path(),
  });
  ASSERT_TRUE(parent.ok()) << parent.error();
  platform::UniqueFd out = parent->take_stdout();
  std::string said;
  char buffer[256];
  // A pipe may hand over the line in pieces, so reading goes on until the line end is there. Zero
  // bytes mean that the parent closed its output; the loop then ends and the comparison below
  // fails instead of the test hanging.
  while (said.find('\n') == std::string::npos) {
    auto got = out.read_some(buffer);
    ASSERT_TRUE(got.ok()) << got.error();
    if (*got == 0) {
      break;
    }
    said.append(buffer, *got);
  }
  ASSERT_EQ(said, "started\n");
  // The parent marks "exiting" only once released: an opener run before that records the
  // phase "parent-alive".
  write_file(temp / "release", "");
  auto ended = parent->wait();
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(ended->exit_code, 0);

  // Waits at most 3000 times 10 milliseconds, about 30 seconds, as the waiter is no child of this
  // test and cannot be waited for directly.
  for (int i = 0; i < 3000 && !fs::exists(temp / "opened"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(temp / "opened"));
  const auto record = read_record(temp / "opened");
  // One argument, although the path holds blanks: it was not split on the way.
  EXPECT_EQ(record.at("count"), std::vector<std::string>{"1"});
  EXPECT_EQ(record.at("arg"), std::vector<std::string>{installer.string()});
  // The opener read the phase after the parent had marked its end, so it did not run while the
  // parent was still held.
  EXPECT_EQ(record.at("phase"), std::vector<std::string>{"exiting"});
  EXPECT_EQ(record.at("stdin"), std::vector<std::string>{"/dev/null"});
  EXPECT_EQ(record.at("stdout"), std::vector<std::string>{"/dev/null"});
  EXPECT_EQ(record.at("stderr"), std::vector<std::string>{"/dev/null"});
  // Descriptor 3 is the first one after the standard streams; closed, it shows that the opener was
  // not handed an open file there.
  EXPECT_EQ(record.at("fd3"), std::vector<std::string>{"closed"});
  // Another session than the test's, so the opener does not belong to the terminal session from
  // which the app was started.
  EXPECT_NE(record.at("session"), std::vector<std::string>{std::to_string(::getsid(0))});
  // Looked for in both folders, since a command run from the path would write into whatever folder
  // was current at the time.
  EXPECT_FALSE(fs::exists(temp / "pwned"));
  EXPECT_FALSE(fs::exists(installer_dir / "pwned"));
}

TEST(InstallerWaiter, StartFailureIsReported) {
  // The program is missing, and this must be known to the caller at once, because the hand-off
  // ends the app only after the waiter has started.
  auto started = platform::launch_detached({.program = "/nonexistent/program", .args = {}});
  ASSERT_FALSE(started.ok());
  EXPECT_FALSE(started.error().empty());
  // A bare name is refused even though a shell called "sh" is normally found through PATH: the
  // program has to be given by its full path.
  auto relative = platform::launch_detached({.program = "sh", .args = {}});
  EXPECT_FALSE(relative.ok());
}

}  // namespace
}  // namespace corvanthel::update
