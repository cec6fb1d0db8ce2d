// Grants, the open scopes (with escape attempts), the link rule and the navigation guard.
#include "page_host/permissions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/test_kit.hpp"

namespace corvanthel::page_host {
namespace {

namespace fs = std::filesystem;

// A home with Documents and Downloads inside, a temp folder and a folder outside every scope.
class OpenScopeFixture : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so the tree is built afresh and a test can add
  // to it without disturbing the next one.
  void SetUp() override {
    // home-x sits beside home and shares its first letters, so a check that compared paths as
    // plain text instead of name by name would take it for a part of home.
    for (const char* folder : {"home/Documents", "home/Downloads", "home-x", "outside", "tmp"}) {
      fs::create_directories(temp_ / folder);
    }
    testing::write_file(temp_ / "home/Documents/report.pdf", "%PDF");
    testing::write_file(temp_ / "home/notes.txt", "notes");
    testing::write_file(temp_ / "home-x/secret.txt", "secret");
    testing::write_file(temp_ / "outside/secret.txt", "secret");
    testing::write_file(temp_ / "tmp/scratch.txt", "scratch");
    testing::write_file(temp_ / "home/run.sh", "#!/bin/sh\n");
    // The add option keeps the read and write bits; without it the mode would be replaced by owner
    // execute alone. The execute bit is what sets run.sh apart from notes.txt, since neither has a
    // launcher's extension.
    fs::permissions(temp_ / "home/run.sh", fs::perms::owner_exec, fs::perm_options::add);
    // The launchers get no execute bit, so their refusal has to come from something other than the
    // file mode.
    testing::write_file(temp_ / "home/launcher.desktop", "[Desktop Entry]\nExec=sh\n");
    testing::write_file(temp_ / "home/Launcher.DESKTOP", "[Desktop Entry]\nExec=sh\n");
    // The first two links lie in home but lead outside, the third stays within home, and the last
    // gives a launcher a harmless name. The verdict must rest on where a link ends, not on where
    // it lies or what it is called.
    fs::create_symlink(temp_ / "outside", temp_ / "home/outside-link");
    fs::create_symlink(temp_ / "outside/secret.txt", temp_ / "home/secret-link.txt");
    fs::create_symlink(temp_ / "home/notes.txt", temp_ / "home/Downloads/notes-link.txt");
    fs::create_symlink(temp_ / "home/launcher.desktop", temp_ / "home/innocent.txt");
    folders_ = ScopeFolders{.home = temp_ / "home",
                            .desktop = std::nullopt,
                            .documents = temp_ / "home/Documents",
                            .downloads = temp_ / "home/Downloads",
                            .temp = temp_ / "tmp"};
  }

  std::string path(const std::string& relative) const { return (temp_ / relative).string(); }

  // The paths in folders_ point below temp_. A test that widens the scopes does so on a copy of
  // folders_.
  testing::TempDir temp_;
  ScopeFolders folders_;
};

TEST_F(OpenScopeFixture, OpensOnlyFilesAndFoldersInsideTheScopes) {
  struct Case {
    std::string name;
    std::string input;
    bool is_allowed;
    bool is_directory = false;
    // Empty means that the canonical form of the input is expected. The link case spells it out to
    // show that the caller gets the target and not the link.
    std::string canonical = "";
  };
  // The temp folder may itself be reached through a link, so the root is resolved before an
  // expected path is built on it; otherwise the comparison with canonical_path could fail on such
  // a system.
  const fs::path root = fs::canonical(temp_.path());
  // The dot-dot row climbs two levels from home/Documents to the temp root and ends at
  // outside/secret.txt, although its text begins with an allowed folder.
  const Case cases[] = {
      {.name = "home itself", .input = path("home"), .is_allowed = true, .is_directory = true},
      {.name = "folder in documents", .input = path("home/Documents"), .is_allowed = true,
       .is_directory = true},
      {.name = "file in documents", .input = path("home/Documents/report.pdf"),
       .is_allowed = true},
      {.name = "file in temp", .input = path("tmp/scratch.txt"), .is_allowed = true},
      {.name = "link to a file inside", .input = path("home/Downloads/notes-link.txt"),
       .is_allowed = true, .canonical = (root / "home/notes.txt").string()},
      {.name = "home-x is not home", .input = path("home-x/secret.txt"), .is_allowed = false},
      {.name = "dot-dot escape", .input = path("home/Documents/../../outside/secret.txt"),
       .is_allowed = false},
      {.name = "link to a folder outside", .input = path("home/outside-link/secret.txt"),
       .is_allowed = false},
      {.name = "link to a file outside", .input = path("home/secret-link.txt"),
       .is_allowed = false},
      {.name = "system folder", .input = "/etc", .is_allowed = false},
      {.name = "root", .input = "/", .is_allowed = false},
      {.name = "relative path", .input = "home/notes.txt", .is_allowed = false},
      {.name = "empty", .input = "", .is_allowed = false},
      {.name = "missing file", .input = path("home/missing.txt"), .is_allowed = false},
      {.name = "executable", .input = path("home/run.sh"), .is_allowed = false},
      {.name = "launcher", .input = path("home/launcher.desktop"), .is_allowed = false},
      {.name = "launcher in capitals", .input = path("home/Launcher.DESKTOP"),
       .is_allowed = false},
      {.name = "link to a launcher", .input = path("home/innocent.txt"), .is_allowed = false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const auto target = check_open_path(item.input, folders_);
    // ASSERT ends the whole test at the first wrong verdict, so the rows after it are not run. The
    // error is asked for only when there is no target.
    ASSERT_EQ(target.ok(), item.is_allowed) << (target.ok() ? "" : target.error());
    if (target.ok()) {
      EXPECT_EQ(target->is_directory, item.is_directory);
      EXPECT_EQ(target->canonical_path, item.canonical.empty() ? fs::canonical(item.input)
                                                               : fs::path(item.canonical));
    }
  }
}

// The texts are compared whole, so a change of wording in check_open_path has to be made here as
// well. The quoted path is the input as it was given.
TEST_F(OpenScopeFixture, RefusalsSayWhy) {
  struct Case {
    std::string name;
    std::string input;
    // Empty marks the /dev/null row, which needs an extra grant and has its expected text in the
    // loop below.
    std::string error;
  };
  const Case cases[] = {
      {.name = "outside every scope",
       .input = path("outside/secret.txt"),
       .error = "'" + path("outside/secret.txt") +
                "' was not opened: it lies outside your home, Desktop, Documents, Downloads and "
                "temporary folders, and it is neither something you chose or dropped here nor a "
                "folder the last job saved to."},
      {.name = "program",
       .input = path("home/run.sh"),
       .error = "'" + path("home/run.sh") +
                "' is a program or launcher; programs are never started from here."},
      {.name = "missing",
       .input = path("home/missing.txt"),
       .error = "'" + path("home/missing.txt") +
                "' could not be found. It may have been moved or deleted."},
      {.name = "relative",
       .input = "home/notes.txt",
       .error = "There is nothing to open at 'home/notes.txt': only a full path to a file or "
                "folder can be opened."},
      {.name = "not a file or folder", .input = "/dev/null", .error = ""},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // A new copy for each row keeps the /dev/null grant from reaching the others.
    ScopeFolders folders = folders_;
    if (item.error.empty()) {
      // /dev/null lies outside the scopes, so without the grant the refusal would be about its
      // place. With the grant, what is left to object to is that a device is neither a file nor a
      // folder.
      folders.granted = {"/dev/null"};
    }
    const auto target = check_open_path(item.input, folders);
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error(), item.error.empty()
                                  ? "'/dev/null' is not a file or folder, so it cannot be opened."
                                  : item.error);
  }
}

TEST_F(OpenScopeFixture, GrantedPathsOpenWhereverTheyLie) {
  fs::create_directories(temp_ / "disk/music/album");
  testing::write_file(temp_ / "disk/music/album/song.mp3", "ID3");
  testing::write_file(temp_ / "disk/music/tool.sh", "#!/bin/sh\n");
  fs::permissions(temp_ / "disk/music/tool.sh", fs::perms::owner_exec, fs::perm_options::add);
  testing::write_file(temp_ / "disk/chosen.pdf", "%PDF");
  testing::write_file(temp_ / "disk/beside.pdf", "%PDF");
  fs::create_symlink(temp_ / "outside", temp_ / "disk/music/outside-link");
  ScopeFolders folders = folders_;
  // A granted folder covers what lies below it and a granted file covers itself alone. The root
  // must cover nothing, or one grant would open the whole disk, and a path that does not exist
  // must not upset the check of the others.
  folders.granted = {temp_ / "disk/music", temp_ / "disk/chosen.pdf", "/", temp_ / "gone"};
  struct Case {
    std::string name;
    std::string input;
    bool is_allowed;
  };
  // A grant does not reach sideways or upwards: disk/chosen.pdf opens neither its neighbour
  // beside.pdf nor the folder disk. It lifts the limit on place but not the ban on programs, and a
  // link inside a granted folder is still judged by its target.
  const Case cases[] = {
      {.name = "the granted folder", .input = path("disk/music"), .is_allowed = true},
      {.name = "a folder inside it", .input = path("disk/music/album"), .is_allowed = true},
      {.name = "a file inside it", .input = path("disk/music/album/song.mp3"), .is_allowed = true},
      {.name = "the granted file", .input = path("disk/chosen.pdf"), .is_allowed = true},
      {.name = "a file beside the granted file", .input = path("disk/beside.pdf"), .is_allowed = false},
      {.name = "the granted file's folder", .input = path("disk"), .is_allowed = false},
      {.name = "a program inside a granted folder", .input = path("disk/music/tool.sh"), .is_allowed = false},
      {.name = "a link out of a granted folder", .input = path("disk/music/outside-link/secret.txt"),
       .is_allowed = false},
      {.name = "a granted root covers nothing", .input = "/etc", .is_allowed = false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const auto target = check_open_path(item.input, folders);
    EXPECT_EQ(target.ok(), item.is_allowed) << (target.ok() ? "" : target.error());
  }
}

// Two kinds of grant with different lifetimes meet here: the folders of the last job, replaced at
// each job-complete, and the paths that were chosen or dropped, which add up and stay.
TEST_F(OpenScopeFixture, GrantsFollowTheLastJobAndEveryChoiceOfTheRun) {
  fs::create_directories(temp_ / "disk/first");
  fs::create_directories(temp_ / "disk/second");
  testing::write_file(temp_ / "disk/second/merged.pdf", "%PDF");
  testing::write_file(temp_ / "disk/dropped.pdf", "%PDF");
  testing::write_file(temp_ / "disk/picked.pdf", "%PDF");
  OpenGrants grants;
  // add_to is called anew on each check, so the answer reflects the grants as they stand at that
  // moment. A result kept from earlier would miss the events in between.
  const auto allowed = [&](const std::string& relative) {
    return check_open_path(path(relative), grants.add_to(folders_)).ok();
  };
  const auto job = [](Json result) {
    return Json{{"tool_id", "audio_convert"}, {"state", "finished"}, {"result", std::move(result)}};
  };
  // disk/first exists but lies in no scope, so the later changes of the verdict can only come from
  // grants.
  EXPECT_FALSE(allowed("disk/first"));
  grants.note_event("job-complete", job(Json{{"output_root", path("disk/first")}, {"output_path", ""}}));
  EXPECT_TRUE(allowed("disk/first"));
  // The next job's folders take the place of the last one's; a written file grants its folder.
  grants.note_event("job-complete",
                    job(Json{{"output_root", ""}, {"output_path", path("disk/second/merged.pdf")}}));
  EXPECT_FALSE(allowed("disk/first"));
  EXPECT_TRUE(allowed("disk/second"));
  EXPECT_TRUE(allowed("disk/second/merged.pdf"));
  // A progress event with an output_root grants nothing, which the refusal of disk further down
  // proves.
  grants.note_event("job-progress", job(Json{{"output_root", path("disk")}}));
  // The relative entry must not keep the full path beside it from being granted.
  grants.note_event("file-drop", Json{{"paths", {path("disk/dropped.pdf"), "relative.pdf"}}});
  grants.note_chosen(Json(path("disk/picked.pdf")));
  // The parentheses above give a JSON string and the braces here a list with one string, so
  // note_chosen is shown both forms.
  grants.note_chosen(Json{path("disk/first")});
  EXPECT_TRUE(allowed("disk/dropped.pdf"));
  EXPECT_TRUE(allowed("disk/picked.pdf"));
  // The job that granted disk/first has been replaced, so this verdict rests on the choice alone.
  EXPECT_TRUE(allowed("disk/first"));
  EXPECT_FALSE(allowed("disk"));
  // A job without a result still ends the last job's grant; the choices stay.
  grants.note_event("job-complete", Json{{"tool_id", "audio_convert"}, {"state", "failed"}});
  EXPECT_FALSE(allowed("disk/second"));
  EXPECT_TRUE(allowed("disk/dropped.pdf"));
}

TEST_F(OpenScopeFixture, UnsetOrRootScopesMatchNothing) {
  const ScopeFolders none{};
  // notes.txt exists and is an ordinary file, so this refusal and the next come from the scopes
  // and not from the file.
  EXPECT_FALSE(check_open_path(path("home/notes.txt"), none).ok());
  // A temp scope of / would contain each path on the disk if it were compared like the others, so
  // a root scope has to count as no scope.
  const ScopeFolders root_temp{.home = std::nullopt, .desktop = std::nullopt,
                               .documents = std::nullopt, .downloads = std::nullopt,
                               .temp = fs::path("/")};
  EXPECT_FALSE(check_open_path(path("home/notes.txt"), root_temp).ok());
}

TEST(OpenUrl, AllowsOnlyTheFourSchemes) {
  struct Case {
    const char* input;
    bool is_allowed;
  };
  const Case cases[] = {
      {"https://downloads.corvanthel.example/setup.deb", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:help@example.com", true},
      {"tel:+441234", true},
      {"https://", false},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"corvanthel://localhost/index.html", false},
      {"httpx://example.com", false},
      {"http:example.com", false},
      {" https://example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"", false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.input);
    EXPECT_EQ(check_open_url(item.input).ok(), item.is_allowed);
  }
  EXPECT_EQ(check_open_url("ftp://x").error(), "Opening the address 'ftp://x' is not allowed.");
}

TEST(Navigation, FollowsTheLinkRuleAndKeepsThePageAtHome) {
  struct Case {
    const char* name;
    NavigationRequest input;
    NavigationVerdict expected;
  };
  // A plain primary click that asks for no new window and holds no key. On its own it is refused,
  // so the rows built on it show what their changes do to the verdict.
  const NavigationRequest link{.url = "https://example.com/",
                               .is_link_click = true,
                               .is_primary_button = true};
  // The request comes in by value, so a change made for one row never reaches link or another row.
  auto with = [](NavigationRequest request, auto change) {
    change(request);
    return request;
  };
  using enum NavigationVerdict;
  // An address goes to the system when it is a real link click with the primary button, asks for a
  // new window through _blank, Ctrl or Shift, and passes the link rule; Alt or Meta cancels it.
  // The page's own address loads in place but not in a new window. The look-alike row begins with
  // the same characters as the own address, so the host has to be compared up to its end.
  const Case cases[] = {
      {"secure link targeting _blank",
       with(link, [](auto& r) { r.wants_new_window = true; }), hand_to_system},
      {"same link without target or keys", link, refuse},
      {"ctrl click", with(link, [](auto& r) { r.has_ctrl = true; }), hand_to_system},
      {"shift click", with(link, [](auto& r) { r.has_shift = true; }), hand_to_system},
      {"ctrl with alt", with(link, [](auto& r) { r.has_ctrl = r.has_alt = true; }), refuse},
      {"blank with meta", with(link, [](auto& r) { r.wants_new_window = r.has_meta = true; }),
       refuse},
      {"middle button",
       with(link, [](auto& r) { r.wants_new_window = true; r.is_primary_button = false; }),
       refuse},
      {"mailto blank",
       with(link, [](auto& r) { r.url = "mailto:a@b.c"; r.wants_new_window = true; }),
       hand_to_system},
      {"tel with ctrl", with(link, [](auto& r) { r.url = "tel:123"; r.has_ctrl = true; }),
       hand_to_system},
      {"ftp blank",
       with(link, [](auto& r) { r.url = "ftp://x/y"; r.wants_new_window = true; }), refuse},
      {"script opening a window, not a click",
       with(link, [](auto& r) { r.is_link_click = false; r.wants_new_window = true; }), refuse},
      {"script navigating away", NavigationRequest{.url = "https://example.com/"}, refuse},
      {"own page", NavigationRequest{.url = "corvanthel://localhost/index.html"}, allow},
      {"own page link", with(link, [](auto& r) { r.url = "corvanthel://localhost/settings"; }),
       allow},
      {"own page in a new window",
       NavigationRequest{.url = "corvanthel://localhost/", .wants_new_window = true}, refuse},
      {"look-alike host", NavigationRequest{.url = "corvanthel://localhost.evil.example/"},
       refuse},
      {"local file", NavigationRequest{.url = "file:///home/u/a.pdf"}, refuse},
      {"blank page", NavigationRequest{.url = "about:blank"}, refuse},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(decide_navigation(item.input), item.expected);
  }
}

TEST(Grants, OnlyThePagesOperationsForMain) {
  const PermissionSet set = default_permission_set();
  struct Case {
    const char* window;
    const char* operation;
    bool is_allowed;
  };
  // Both names must match exactly: dialog.open says nothing about dialog.ask, and Main is not
  // main.
  const Case cases[] = {
      {"main", "dialog.open", true},        {"main", "dialog.save", true},
      {"main", "dialog.message", true},     {"main", "opener.open_path", true},
      {"main", "opener.open_url", true},    {"main", "event.listen", true},
      {"main", "event.unlisten", true},     {"main", "dialog.ask", false},
      {"main", "window.set_size", false},   {"main", "opener.reveal_item_in_dir", false},
      {"main", "fs.read_file", false},      {"second", "dialog.open", false},
      {"Main", "dialog.open", false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(std::string(item.window) + " " + item.operation);
    EXPECT_EQ(check_shell_operation(set, item.window, item.operation).ok(), item.is_allowed);
  }
  EXPECT_EQ(check_shell_operation(set, "main", "window.set_size").error(),
            "The shell operation 'window.set_size' is not allowed for this page.");
  // Commands are judged by the window alone; there is no operation name to check.
  EXPECT_TRUE(check_command_call("main").ok());
  EXPECT_FALSE(check_command_call("second").ok());
}

TEST(Grants, ProgramContentTypesAreNeverOpened) {
  // The capitals in X-SHELLSCRIPT show that content types are compared without regard to case.
  for (const char* type : {"application/x-desktop", "application/x-executable",
                           "application/X-SHELLSCRIPT", "application/vnd.appimage"}) {
    EXPECT_TRUE(is_program_content_type(type)) << type;
  }
  for (const char* type : {"application/pdf", "text/plain", "inode/directory", "video/mp4"}) {
    EXPECT_FALSE(is_program_content_type(type)) << type;
  }
}

}  // namespace
}  // namespace corvanthel::page_host
