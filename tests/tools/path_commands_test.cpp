// The path commands: sizes, the file manager call and its fallback, and the delete and
// empty-folder actions on trap trees (every byte outside the target checked afterwards).
#include "core/tools/housekeeping/path_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/app/command_table.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/platform/protected_paths.hpp"
#include "core/state/activity_history.hpp"
#include "core/tools/housekeeping/cleanup_disk.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Every regular file and link below the folder with its bytes (a link by its target text).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // Keys are relative to the folder, so the expected maps can be written out without the temporary
  // path. The iterator does not descend into linked folders by default, so a link out of the tree
  // adds one entry and none of what it points at.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string key = entry.path().lexically_relative(folder).string();
    // The link test has to come first: is_regular_file() follows links, so a link to a file would
    // otherwise be recorded with its target's bytes, and replacing the link by a copy would go
    // unseen.
    if (entry.is_symlink()) {
      out[key] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      out[key] = read_file(entry.path());
    } else {
      // Folders are recorded too, as "/", so the loss of an empty folder shows in a comparison.
      out[key] = "/";
    }
  }
  return out;
}

// The kinds the window reads the activity history with: the built-in tools'.
state::ActivityKinds path_history_kinds() {
  // Static, so the vector outlives the returned value whatever that value refers to, and the table
  // is walked once for the whole run.
  static const std::vector<state::ActivityKind> kinds = jobs::activity_kinds(tool_table());
  return kinds;
}

std::vector<state::ActivityRecord> records() {
  // A read that fails gives the same empty list as a history without records; tests that expect
  // records therefore check the count before they index.
  Result<std::vector<state::ActivityRecord>> read =
      state::read_activity_records(path_history_kinds());
  return read ? *read : std::vector<state::ActivityRecord>{};
}

TEST(StatPathsTest, SumsRegularFilesOnly) {
  testing::TempDir temp;
  write_file(temp / "ten", std::string(10, 't'));
  write_file(temp / "three", "abc");
  fs::create_directories(temp / "folder");
  write_file(temp / "folder" / "inside", std::string(100, 'i'));
  fs::create_symlink(temp / "three", temp / "link");
  fs::create_symlink(temp / "gone", temp / "dangling");
  // Only "ten" counts: the folder adds nothing, not even the 100 bytes of the file inside it, and
  // the missing path adds 0 instead of failing the call.
  EXPECT_EQ(stat_paths({temp / "ten", temp / "folder", temp / "missing"}), 10);
  // A link counts as the file it reaches: 3 for "link", 0 for the dangling one and 10 for "ten"
  // make 13.
  EXPECT_EQ(stat_paths({temp / "link", temp / "dangling", temp / "ten"}), 13);
  EXPECT_EQ(stat_paths({}), 0);
}

TEST(FileUriTest, EncodesEveryByteOutsideTheSafeSet) {
  // Encoding goes byte by byte, so the two UTF-8 bytes of é become %C3%A9, while "/", "~", "-",
  // "_" and "." stay. The apostrophe must become %27, since the reveal call puts the URI between
  // single quotes.
  EXPECT_EQ(file_uri("/home/u/My File's [1]/é~x-_.y"),
            "file:///home/u/My%20File%27s%20%5B1%5D/%C3%A9~x-_.y");
}

class RevealTest : public ::testing::Test {
 protected:
  // A recording program on the test's PATH, answering with `exit_code`.
  void fake(const char* name, int exit_code) {
    const fs::path program = bin_ / name;
    // The script writes one argument per line to a ".part" file and renames it when done, so a
    // reader waiting for the ".args" name never finds half a list. It calls /bin/mv by its full
    // path because the test's PATH holds nothing but the fakes.
    write_file(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                            (temp_ / (std::string(name) + ".args")).string() + ".part'\n/bin/mv '" +
                            (temp_ / (std::string(name) + ".args")).string() + ".part' '" +
                            (temp_ / (std::string(name) + ".args")).string() + "'\nexit " +
                            std::to_string(exit_code) + "\n");
    fs::permissions(program, fs::perms::owner_all);
  }
  // With `waits` it polls every 10 ms for up to 6000 rounds, about a minute, for a program that
  // may still be running when the reveal returns. Without it the file must already be there, which
  // holds only if the call waited for the program to end.
  std::string recorded(const char* name, bool waits = false) {
    const fs::path file = temp_ / (std::string(name) + ".args");
    for (int i = 0; waits && i < 6000 && !fs::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(file);
  }

  // Declared first because the members below are initialised from it, in the order of their
  // declaration.
  testing::TempDir temp_;
  fs::path bin_ = temp_ / "bin";
  // The spaces and the apostrophe in the names are there to exercise the URI encoding and the
  // quoting of the program's arguments.
  fs::path item_ = temp_ / "a folder" / "it's here.txt";
  // Replaces PATH entirely, so no program of the system can answer in place of a fake. A test that
  // makes no fake has none of the programs at all.
  testing::ScopedEnv path_{"PATH", (temp_ / "bin").string()};
  void SetUp() override {
    fs::create_directories(bin_);
    write_file(item_, "x");
  }
};

TEST_F(RevealTest, ShowItemsWithTheEncodedUri) {
  fake("gdbus", 0);
  // No xdg-open on PATH: a reveal that fell back to it would answer its absence.
  const Result<void> revealed = reveal_path_in_folder(item_);
  ASSERT_TRUE(revealed) << revealed.error();
  // The last argument is an empty string, the startup id that ShowItems takes after the list of
  // URIs. The recorder prints it as an empty line, hence the two newlines at the end.
  EXPECT_EQ(recorded("gdbus"),
            "call\n--session\n--dest\norg.freedesktop.FileManager1\n--object-path\n"
            "/org/freedesktop/FileManager1\n--method\norg.freedesktop.FileManager1.ShowItems\n['" +
                file_uri(item_) + "']\n\n");
}

TEST_F(RevealTest, FallsBackToOpeningTheHoldingFolder) {
  // The failing exit code is what sends the reveal on to xdg-open, which is given the plain path
  // of the holding folder, not a URI and not the file.
  fake("gdbus", 1);
  fake("xdg-open", 0);
  ASSERT_TRUE(reveal_path_in_folder(item_));
  EXPECT_EQ(recorded("xdg-open", true), (temp_ / "a folder").string() + "\n");
}

TEST_F(RevealTest, MissingPathAndMissingPrograms) {
  // No fake is made in this test, so the text about the path shows that its absence is noticed
  // before the absence of the programs.
  const Result<void> gone = reveal_path_in_folder(temp_ / "vanished");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Path no longer exists.");
  // The item exists this time, so the call goes as far as starting programs. With none on PATH the
  // answer is the system's text for ENOENT.
  const Result<void> nothing = reveal_path_in_folder(item_);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), platform::system_error_text(ENOENT));
}

TEST(CleanupProtectionTest, FoldersRefusedForEmptying) {
  testing::SandboxedApp app;
  fs::create_directories(app.home() / "Desktop");
  fs::create_directories(app.home() / "Library");
  // The link lies outside the home folder but resolves to it, so it is refused only if the check
  // looks at where a path leads, not just at its text.
  fs::create_directory_symlink(app.home(), app.root() / "home-link");
  struct Case {
    fs::path path;
    bool refused;
  };
  // The list pairs near neighbours to mark the border: /var/lib/x is refused but /var/tmp/x is
  // not, and in the home folder Library is refused but Desktop is not. The home folder itself is
  // refused whether named directly or by the link.
  const std::vector<Case> cases = {
      {"/", true},
      {"/home", true},  // directly under "/"
      {"/srv/anything", true},
      {"/usr/share", true},
      {"/var/lib/x", true},
      {"/var/tmp/x", false},
      {app.home(), true},
      {app.home() / "Library", true},
      {app.root() / "home-link", true},
      {app.home() / "Desktop", false},
      {app.root(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(is_folder_refused_for_emptying(c.path), c.refused);
  }
  EXPECT_TRUE(platform::is_protected_location("/etc/passwd"));
}

TEST(CleanupDeleteFileTest, RefusalsTouchNothing) {
  testing::SandboxedApp app;
  const fs::path temp = app.root() / "tmp";
  fs::create_directories(temp / "folder");
  // Deleting a link would remove the link alone, yet this one is refused: protection is judged by
  // the file it reaches.
  fs::create_symlink("/etc/passwd", temp / "to-etc");
  const std::map<std::string, std::string> before = snapshot(app.root());
  struct Case {
    fs::path path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {temp / "missing", "Path is not a file."},
      {temp / "folder", "Path is not a file."},
      {temp / "to-etc", "This file is protected and cannot be deleted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const Result<CleanupDiskActionResult> result =
        cleanup_disk_delete_file(c.path.string(), path_history_kinds());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  // Compares the whole sandbox with its state before the first case, so a change made by one
  // refused call cannot be hidden by the next.
  EXPECT_EQ(snapshot(app.root()), before);
  EXPECT_TRUE(records().empty());
}

TEST(CleanupDeleteFileTest, DeletesAFileOrOnlyALinkAndRecordsIt) {
  testing::SandboxedApp app;
  const fs::path folder = app.root() / "files";
  write_file(folder / "big.iso", std::string(4096, 'b'));
  write_file(app.root() / "target.bin", std::string(777, 't'));
  const std::string target = (app.root() / "target.bin").string();
  fs::create_symlink(target, folder / "link.bin");

  const Result<CleanupDiskActionResult> file =
      cleanup_disk_delete_file((folder / "big.iso").string(), path_history_kinds());
  ASSERT_TRUE(file) << file.error();
  // Compared as dumped text, so the names and values of the fields the window receives are all
  // held, and an additional field would fail the test as well.
  EXPECT_EQ(to_json(*file).dump(), Json({{"ok", true},
                                         {"bytes_reclaimed", 4096},
                                         {"path", (folder / "big.iso").string()},
                                         {"message", "File deleted."}})
                                       .dump());
  EXPECT_FALSE(fs::exists(folder / "big.iso"));

  const Result<CleanupDiskActionResult> link =
      cleanup_disk_delete_file((folder / "link.bin").string(), path_history_kinds());
  ASSERT_TRUE(link) << link.error();
  // What is freed is the link's own size, which is the length of its target text, not the 777
  // bytes of the file it points at. That file must keep its bytes, as the read below checks.
  EXPECT_EQ(link->bytes_reclaimed, static_cast<std::int64_t>(target.size()));
  EXPECT_FALSE(fs::is_symlink(folder / "link.bin"));
  EXPECT_EQ(read_file(target), std::string(777, 't'));

  const std::vector<state::ActivityRecord> written = records();
  ASSERT_EQ(written.size(), 2U);
  const state::ActivityRecord& first = written[0];
  const std::string path_text = (folder / "big.iso").string();
  // The id is built from the start time and the length of the path text, so the expected value has
  // to be put together from the record itself.
  EXPECT_EQ(first.id, "cleanup-disk-" + first.started_at + "-" + std::to_string(path_text.size()));
  EXPECT_EQ(first.tool, kCleanupDiskActivityKind);
  EXPECT_EQ(first.status, state::ActivityStatus::Success);
  EXPECT_EQ(first.title, "Cleanup Disk");
  EXPECT_EQ(first.detail, "Deleted file");
  // The action is recorded as one moment: both times are equal and the duration is 0.
  EXPECT_EQ(first.completed_at, first.started_at);
  EXPECT_EQ(first.duration_seconds, 0);
  EXPECT_EQ(first.input_count, 1);
  EXPECT_EQ(first.output_count, 1);
  // For a deleted file the whole size stands before and 0 after, so the difference is what was
  // reclaimed.
  EXPECT_EQ(first.bytes_before, 4096);
  EXPECT_EQ(first.bytes_after, 0);
  EXPECT_EQ(first.action_path, path_text);
  EXPECT_EQ(first.action_label, "Open folder");
  EXPECT_EQ(first.error_summary, "");
  EXPECT_EQ(written[1].bytes_before, static_cast<std::int64_t>(target.size()));
}

// The emptied folder holds files, a subfolder, a link out, a link to a protected file and a
// mount point; outside it lies a folder the links reach.
struct TrapTree {
  // Must stay the first member: both folders below are derived from its root, and its own clean-up
  // must come after they are done with.
  testing::SandboxedApp app;
  fs::path target = app.root() / "target";
  fs::path outside = app.root() / "outside";
  // The files to be removed hold 10 + 20 + 30 = 60 bytes, the sum the tests below expect. The
  // sizes differ so that a wrong total points to the file that was missed or counted twice, and
  // the 1000 bytes outside would stand out at once.
  TrapTree() {
    write_file(target / "a", std::string(10, 'a'));
    write_file(target / "sub" / "b", std::string(20, 'b'));
    write_file(target / "sub" / "deeper" / "c", std::string(30, 'c'));
    write_file(outside / "keep", std::string(1000, 'k'));
    fs::create_directories(outside / "nested");
    fs::create_directory_symlink(outside, target / "link-out");
    fs::create_directory_symlink(outside, target / "sub" / "deep-link-out");
  }
};

TEST(CleanupEmptyFolderTest, RemovesContentsNeverThroughLinksOrMountsOrProtected) {
  TrapTree tree;
  fs::create_symlink("/etc/passwd", tree.target / "to-etc");
  write_file(tree.target / "mounted" / "m", std::string(40, 'm'));
  const std::map<std::string, std::string> outside = snapshot(tree.outside);
  const fs::path mounted = tree.target / "mounted";
  // Stands in for a mount without needing the right to make one: the folder is reported as lying
  // on another device, while an error number of 0 lets the operations themselves go ahead.
  const testing::ScopedFileFault fault([&](platform::FileOperation, const fs::path& path) {
    return platform::FileFault{.error_number = 0, .is_other_device = path == mounted};
  });

  const Result<CleanupDiskActionResult> result =
      cleanup_disk_empty_folder(tree.target.string(), path_history_kinds());
  ASSERT_TRUE(result) << result.error();
  // The 60 bytes are those of a, b and c. The 40 below the mount point are left out because they
  // stay, and the removed links add nothing, unlike in the delete of a single link.
  EXPECT_EQ(result->bytes_reclaimed, 60);
  EXPECT_EQ(result->message, "Folder emptied.");
  EXPECT_EQ(snapshot(tree.outside), outside);
  // The mount point keeps its content and the protected link stays, while both links to the
  // outside folder are gone and "sub" with them. Entries that are kept do not make the action
  // fail.
  EXPECT_EQ(
      snapshot(tree.target),
      (std::map<std::string, std::string>{
          {"mounted", "/"}, {"mounted/m", std::string(40, 'm')}, {"to-etc", "-> /etc/passwd"}}));
  const std::vector<state::ActivityRecord> written = records();
  ASSERT_EQ(written.size(), 1U);
  EXPECT_EQ(written[0].detail, "Emptied folder");
  EXPECT_EQ(written[0].bytes_before, 60);
  EXPECT_EQ(written[0].bytes_after, 0);
}

// Real bind mounts of the same device, one among the folder's own entries and one deeper:
// both stay with the folders that hold them, and everything else goes.
TEST(CleanupEmptyFolderTest, BindMountsOfTheSameDeviceStayWithTheirHoldingFolders) {
  TrapTree tree;
  // Written before the binds, so the same file shows through both mounts. Removing it through
  // either would also take it from the outside folder, which the snapshot on the next line would
  // reveal.
  write_file(tree.outside / "nested" / "seen-twice", std::string(7, 's'));
  const std::map<std::string, std::string> outside = snapshot(tree.outside);
  const testing::ScopedMount first =
      testing::ScopedMount::bind(tree.outside / "nested", tree.target / "mount");
  // Making a bind mount needs rights that the test's user may lack. The test is then skipped with
  // the reason, as a failure would say nothing about the clean-up.
  if (!first.is_mounted()) {
    GTEST_SKIP() << first.refusal();
  }
  const testing::ScopedMount deeper =
      testing::ScopedMount::bind(tree.outside / "nested", tree.target / "sub" / "held" / "mount");
  if (!deeper.is_mounted()) {
    GTEST_SKIP() << deeper.refusal();
  }
  // A neighbour of the deeper mount: it must go although its folder has to stay, so a folder that
  // holds a mount is still emptied of the rest.
  write_file(tree.target / "sub" / "held" / "beside", "b");

  const Result<CleanupDiskActionResult> result =
      cleanup_disk_empty_folder(tree.target.string(), path_history_kinds());
  ASSERT_TRUE(result) << result.error();
  // The tree's 60 bytes and the one byte of "beside" make 61. The 7 bytes seen through the two
  // mounts are not counted.
  EXPECT_EQ(result->bytes_reclaimed, 61);
  EXPECT_EQ(snapshot(tree.outside), outside);
  EXPECT_EQ(snapshot(tree.target), (std::map<std::string, std::string>{
                                       {"mount", "/"},
                                       {"mount/seen-twice", std::string(7, 's')},
                                       {"sub", "/"},
                                       {"sub/held", "/"},
                                       {"sub/held/mount", "/"},
                                       {"sub/held/mount/seen-twice", std::string(7, 's')}}));
  ASSERT_EQ(records().size(), 1U);
  EXPECT_EQ(records()[0].bytes_before, 61);
}

// A failure deep down names the first-level entry whose removal it ended.
TEST(CleanupEmptyFolderTest, AFailureBelowAFolderNamesThatFolder) {
  testing::SandboxedApp app;
  const fs::path target = app.root() / "target";
  const fs::path file = target / "sub" / "deeper" / "c";
  write_file(file, "c");
  // Only the removal of c fails. Measuring and opening the folders go through, so the error arises
  // in the removal itself.
  const testing::ScopedFileFault fault(
      [&](platform::FileOperation operation, const fs::path& path) {
        return platform::FileFault{
            .error_number =
                operation == platform::FileOperation::remove && path == file ? EACCES : 0};
      });
  const Result<CleanupDiskActionResult> result =
      cleanup_disk_empty_folder(target.string(), path_history_kinds());
  ASSERT_FALSE(result);
  // The message names "sub", the entry directly in the emptied folder, and not "deeper" or c,
  // where the error was met.
  EXPECT_EQ(result.error(), "Could not remove '" + (target / "sub").string() +
                                "': " + platform::system_error_text(EACCES) + ".");
  EXPECT_TRUE(fs::exists(file));
}

TEST(CleanupEmptyFolderTest, ASubfolderSwappedForALinkBeforeItIsOpenedIsNotFollowed) {
  TrapTree tree;
  const std::map<std::string, std::string> outside = snapshot(tree.outside);
  const fs::path sub = tree.target / "sub";
  // Lets the swap happen once: by a second opening of the same path, "sub" would be the link, and
  // renaming it again would spoil the set-up.
  bool swapped = false;
  const testing::ScopedFileFault fault(
      [&](platform::FileOperation operation, const fs::path& path) {
        // The hook swaps the folder as its opening is announced and then returns no fault, so the
        // opening goes ahead on the link. Refusing to follow it has to come from the code under
        // test.
        if (operation == platform::FileOperation::open_folder && path == sub && !swapped) {
          swapped = true;
          fs::rename(sub, tree.app.root() / "sub-moved");
          fs::create_directory_symlink(tree.outside, sub);
        }
        return platform::FileFault{};
      });
  const Result<CleanupDiskActionResult> result =
      cleanup_disk_empty_folder(tree.target.string(), path_history_kinds());
  // Shows that the hook fired; without this a failure for some other reason could pass for the
  // refusal of the link.
  EXPECT_TRUE(swapped);
  ASSERT_FALSE(result);
  EXPECT_EQ(snapshot(tree.outside), outside);
  EXPECT_TRUE(records().empty());
}

TEST(CleanupEmptyFolderTest, ASubfolderSwappedForALinkAfterMeasuringLosesOnlyTheLink) {
  TrapTree tree;
  const std::map<std::string, std::string> outside = snapshot(tree.outside);
  const fs::path sub = tree.target / "sub";
  // Counts looks at "sub" alone: the increment stands last in the condition, so other operations
  // and other paths do not reach it.
  int stats = 0;
  const testing::ScopedFileFault fault(
      [&](platform::FileOperation operation, const fs::path& path) {
        // The second look at sub is the removal's.
        if (operation == platform::FileOperation::stat && path == sub && ++stats == 2) {
          fs::rename(sub, tree.app.root() / "sub-moved");
          fs::create_directory_symlink(tree.outside, sub);
        }
        return platform::FileFault{};
      });
  const Result<CleanupDiskActionResult> result =
      cleanup_disk_empty_folder(tree.target.string(), path_history_kinds());
  ASSERT_TRUE(result) << result.error();
  // Ties the test to two looks, one for measuring and one for removal. If that number changed, the
  // swap would fall at another point than the one meant here.
  EXPECT_EQ(stats, 2);
  EXPECT_EQ(snapshot(tree.outside), outside);
  EXPECT_TRUE(fs::is_empty(tree.target));
  // Measuring found 60 bytes, but b and c left with the moved folder before their removal, so only
  // the 10 of "a" were reclaimed. The record keeps the other 50 as what is left after, and the
  // action still counts as done.
  EXPECT_EQ(result->bytes_reclaimed, 10);
  EXPECT_EQ(records().at(0).bytes_after, 50);
}

TEST(CleanupEmptyFolderTest, ABusyEntryHalfWayAnswersItsTextAndKeepsEarlierRemovals) {
  testing::SandboxedApp app;
  const fs::path target = app.root() / "flat";
  for (int i = 0; i < 6; ++i) {
    write_file(target / ("file-" + std::to_string(i)), "x");
  }
  int removals = 0;
  std::string busy;
  const testing::ScopedFileFault fault(
      [&](platform::FileOperation operation, const fs::path& path) {
        // Counts removals instead of naming a file, since the order in which a folder lists its
        // entries is not fixed. The path that met the fault is kept for the checks below.
        if (operation == platform::FileOperation::remove && ++removals == 4) {
          busy = path.string();
          return platform::FileFault{.error_number = EBUSY};
        }
        return platform::FileFault{};
      });
  const Result<CleanupDiskActionResult> result =
      cleanup_disk_empty_folder(target.string(), path_history_kinds());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Could not remove '" + busy + "': " + platform::system_error_text(EBUSY) + ".");
  EXPECT_TRUE(fs::exists(busy));
  // Of six files, three were removed before the fourth removal failed, and none after it: the busy
  // file and the two not yet reached remain.
  EXPECT_EQ(testing::file_names_in(target).size(), 3U);  // three went before the busy one
  // No record is written for an action that failed, even though some files are already gone.
  EXPECT_TRUE(records().empty());
}

TEST(CleanupEmptyFolderTest, RefusalsAndAnUnreadableSubfolderRemoveNothing) {
  TrapTree tree;
  const std::map<std::string, std::string> before = snapshot(tree.app.root());
  struct Case {
    fs::path path;
    std::string error;
  };
  // A file and a missing path get the same answer, as neither is a folder. The home folder exists
  // and is one, so it gets the text about protection.
  const std::vector<Case> cases = {
      {tree.target / "a", "Path is not a folder."},
      {tree.target / "missing", "Path is not a folder."},
      {tree.app.home(), "This folder is protected and cannot be emptied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const Result<CleanupDiskActionResult> result =
        cleanup_disk_empty_folder(c.path.string(), path_history_kinds());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  const fs::path deeper = tree.target / "sub" / "deeper";
  // The folder that cannot be listed lies two levels down, yet not even "a" at the top may go: the
  // tree has to be measured as a whole before the first removal.
  const testing::ScopedFileFault fault([&](platform::FileOperation operation,
                                           const fs::path& path) {
    return platform::FileFault{
        .error_number = operation == platform::FileOperation::list && path == deeper ? EACCES : 0};
  });
  const Result<CleanupDiskActionResult> result =
      cleanup_disk_empty_folder(tree.target.string(), path_history_kinds());
  ASSERT_FALSE(result);
  // A failure while measuring names the very folder that could not be read, unlike a failure while
  // removing, which names the first-level entry.
  EXPECT_EQ(result.error(), "Could not read '" + deeper.string() +
                                "': " + platform::system_error_text(EACCES) + ".");
  EXPECT_EQ(snapshot(tree.app.root()), before);
}

// A scanned folder C holding sub/big.bin and sub/inner, and a folder outside it holding the
// same names; the scan is the disk clean-up's own.
struct ScannedTree {
  testing::SandboxedApp app;
  fs::path scanned = app.root() / "C";
  fs::path outside = app.root() / "outside";
  ScannedTree() {
    // Both folders get the same names, so a path led through a link would find something to
    // delete, and following it would show as a loss outside rather than as a missing file.
    for (const fs::path& folder : {scanned / "sub", outside}) {
      write_file(folder / "big.bin", std::string(64, 'b'));
      write_file(folder / "inner" / "x", std::string(8, 'x'));
    }
  }
  // The assertion inside can only leave this function, not the test that called it: when a scan
  // fails, the test is marked as failed but runs on.
  void scan(const fs::path& root) const {
    jobs::JobRequest request;
    request.tool_id = "cleanup_disk";
    request.options = {{"scan_preset", "fast"}, {"extra_roots", root.string()}};
    ASSERT_TRUE(cleanup_disk_tool().run(request, jobs::JobContext{}).ok);
  }
  // C/sub becomes a link to the outside folder.
  void swap_sub_for_a_link() const {
    // The real folder is moved aside, not deleted, so the snapshots still cover its files. Call
    // this after any scan, as the case is about a change made since.
    fs::rename(scanned / "sub", app.root() / "sub-moved");
    fs::create_directory_symlink(outside, scanned / "sub");
  }
};

// Anything but "delete" empties the folder, so a misspelt action in a table would run as an
// emptying.
Result<CleanupDiskActionResult> run_action(const std::string& action, const fs::path& path) {
  return action == "delete" ? cleanup_disk_delete_file(path.string(), path_history_kinds())
                            : cleanup_disk_empty_folder(path.string(), path_history_kinds());
}

// A folder on the way swapped for a link after the scan: nothing through the link is touched,
// whether the scan ran in this process or not.
TEST(CleanupActionsFromTheScanTest, AFolderSwappedForALinkIsNeverFollowed) {
  struct Case {
    const char* name;
    const char* action;
    fs::path relative;  // below C
    // The past participle that the refusal's text takes, as in "Nothing was deleted".
    std::string done;
  };
  const Case cases[] = {
      {"delete below the link", "delete", "sub/big.bin", "deleted"},
      {"empty below the link", "empty", "sub/inner", "emptied"},
      {"empty the link itself", "empty", "sub", "emptied"},
  };
  for (const bool is_scanned : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (is_scanned ? ", scanned" : ", not scanned"));
      // A fresh tree for every case, as the swap can be made only once on a tree.
      ScannedTree tree;
      if (is_scanned) {
        tree.scan(tree.scanned);
      }
      tree.swap_sub_for_a_link();
      // Taken after the swap, so that what the test itself changed is not held against the action.
      const std::map<std::string, std::string> before = snapshot(tree.app.root());
      const Result<CleanupDiskActionResult> result =
          run_action(c.action, tree.scanned / c.relative);
      ASSERT_FALSE(result);
      // The refusal names the link and not the path that was asked for. In the first two cases the
      // link is a folder on the way, in the third it is the target itself, and the text is the
      // same.
      EXPECT_EQ(result.error(), "Nothing was " + c.done + ": '" + (tree.scanned / "sub").string() +
                                    "' is a link, and links are not followed.");
      EXPECT_EQ(snapshot(tree.app.root()), before);
      EXPECT_TRUE(records().empty());
    }
  }
}

// The scanned folder was reached through a link: its items are acted on through it, while an
// unscanned path through a link, a scanned folder replaced since, and a mount made below it
// since are refused.
TEST(CleanupActionsFromTheScanTest, TheScannedFolderAsTheScanResolvedIt) {
  {
    ScannedTree tree;
    const fs::path alias = tree.app.root() / "C-alias";
    fs::create_directory_symlink(tree.scanned, alias);
    // The same path is tried twice, before and after a scan of the alias. Since the link does not
    // change in between, the scan alone turns the refusal into a deletion.
    const Result<CleanupDiskActionResult> unscanned =
        cleanup_disk_delete_file((alias / "sub" / "big.bin").string(), path_history_kinds());
    ASSERT_FALSE(unscanned);
    EXPECT_EQ(unscanned.error(), "Nothing was deleted: '" + alias.string() +
                                     "' is a link, and links are not followed.");
    tree.scan(alias);
    const Result<CleanupDiskActionResult> deleted =
        cleanup_disk_delete_file((alias / "sub" / "big.bin").string(), path_history_kinds());
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(deleted->message, "File deleted.");
    // Looked up through the real folder, which shows that the action reached the scanned folder
    // itself and did not merely change something about the alias.
    EXPECT_FALSE(fs::exists(tree.scanned / "sub" / "big.bin"));
    const Result<CleanupDiskActionResult> emptied =
        cleanup_disk_empty_folder((alias / "sub" / "inner").string(), path_history_kinds());
    ASSERT_TRUE(emptied) << emptied.error();
    EXPECT_TRUE(fs::is_empty(tree.scanned / "sub" / "inner"));
    EXPECT_EQ(read_file(tree.outside / "big.bin"), std::string(64, 'b'));
    EXPECT_EQ(records().size(), 2U);
  }
  {
    ScannedTree tree;
    tree.scan(tree.scanned);
    // The new folder has the old one's path and names, so only its identity gives it away. A check
    // by path alone would delete the new file.
    fs::rename(tree.scanned, tree.app.root() / "C-old");
    write_file(tree.scanned / "sub" / "big.bin", "new");
    const std::map<std::string, std::string> before = snapshot(tree.app.root());
    const Result<CleanupDiskActionResult> result =
        cleanup_disk_delete_file((tree.scanned / "sub" / "big.bin").string(), path_history_kinds());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Nothing was deleted: '" + tree.scanned.string() +
                                  "' is no longer the folder that was scanned.");
    EXPECT_EQ(snapshot(tree.app.root()), before);
    EXPECT_TRUE(records().empty());
  }
  {
    ScannedTree tree;
    tree.scan(tree.scanned);
    // This part stands last because a refused mount skips the test here, after the two parts above
    // have been checked. The mount comes after the scan, which therefore saw the folder without
    // it.
    const testing::ScopedMount mount =
        testing::ScopedMount::bind(tree.outside, tree.scanned / "mnt");
    if (!mount.is_mounted()) {
      GTEST_SKIP() << mount.refusal();
    }
    const struct {
      const char* action;
      const char* name;
      const char* done;
    } cases[] = {{"delete", "big.bin", "deleted"}, {"empty", "inner", "emptied"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.action);
      const Result<CleanupDiskActionResult> result =
          run_action(c.action, tree.scanned / "mnt" / c.name);
      ASSERT_FALSE(result);
      // The refusal speaks of another device for a bind mount too, although both folders were made
      // under the same sandbox root. It names the mount point, not the item below it.
      EXPECT_EQ(result.error(), std::string("Nothing was ") + c.done + ": '" +
                                    (tree.scanned / "mnt").string() +
                                    "' is on another device than the scanned folder.");
    }
    EXPECT_EQ(read_file(tree.outside / "big.bin"), std::string(64, 'b'));
    EXPECT_EQ(read_file(tree.outside / "inner" / "x"), std::string(8, 'x'));
    EXPECT_TRUE(records().empty());
  }
}

// A folder on the way that cannot be opened: delete answers the system's text, empty names the
// folder as its other failures do.
TEST(CleanupActionsFromTheScanTest, AFolderOnTheWayThatCannotBeOpened) {
  ScannedTree tree;
  tree.scan(tree.scanned);
  const fs::path sub = tree.scanned / "sub";
  // Set only after the scan, which would otherwise meet the same fault when it opened "sub".
  const testing::ScopedFileFault fault([&](platform::FileOperation operation,
                                           const fs::path& path) {
    return platform::FileFault{
        .error_number = operation == platform::FileOperation::open_folder && path == sub ? EACCES
                                                                                        : 0};
  });
  const std::map<std::string, std::string> before = snapshot(tree.app.root());
  const Result<CleanupDiskActionResult> deleted = run_action("delete", sub / "big.bin");
  ASSERT_FALSE(deleted);
  // The bare system text, without the folder's path, while the emptying below puts the same error
  // into a sentence that names the folder.
  EXPECT_EQ(deleted.error(), platform::system_error_text(EACCES));
  const Result<CleanupDiskActionResult> emptied = run_action("empty", sub / "inner");
  ASSERT_FALSE(emptied);
  EXPECT_EQ(emptied.error(),
            "Could not open '" + sub.string() + "': " + platform::system_error_text(EACCES) + ".");
  EXPECT_EQ(snapshot(tree.app.root()), before);
  EXPECT_TRUE(records().empty());
}

TEST(PathCommandsTest, TheTableAnswersThemByName) {
  testing::SandboxedApp app;
  write_file(app.root() / "t" / "f", "12345");
  // Holds no job manager: the commands called in this test have to work without one.
  const commands::CommandContext context;
  // The file's 5 bytes are the whole sum, as the missing "/nope" counts 0 here too.
  const Result<Json> size = app::invoke_command(
      context, "stat_paths", Json{{"paths", {(app.root() / "t" / "f").string(), "/nope"}}});
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, 5);
  // An empty argument object must come back as an error that mentions the missing argument, before
  // any file is looked at.
  const Result<Json> missing =
      app::invoke_command(context, "cleanup_disk_delete_file", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("path"), std::string::npos);
  // Takes away the file "f", which the reveal below then reports as gone, so these two calls have
  // to keep their order.
  const Result<Json> emptied = app::invoke_command(context, "cleanup_disk_empty_folder",
                                                   Json{{"path", (app.root() / "t").string()}});
  ASSERT_TRUE(emptied) << emptied.error();
  EXPECT_EQ((*emptied)["bytes_reclaimed"], 5);
  const Result<Json> gone = app::invoke_command(context, "reveal_path_in_folder",
                                                Json{{"path", (app.root() / "t" / "f").string()}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Path no longer exists.");
}

// An action through the window's table rewrites the history with every tool's kind: the
// records already there keep their tools.
TEST(PathCommandsTest, AnActionKeepsTheKindsOfTheRecordsBefore) {
  testing::SandboxedApp app;
  write_file(app.root() / "t" / "f", "12345");
  // Two records of other tools as the log stores them, one line each with tabs between the fields.
  // The last field is empty, so the tab before the newline belongs to the record, and the final
  // newline lets the next record start on its own line.
  const std::string before =
      "1\tjob-1\tpdf_merge\tsuccess\tCombine PDFs\tdone\t100\t101\t1\t2\t1\t300\t200\t/out\t"
      "Open folder\t\n"
      "1\tjob-2\tduplicate_file_finder\tsuccess\tDuplicate File Finder\t\t1\t1\t0\t3\t0\t9\t0\t"
      "\tOpen folder\t\n";
  const fs::path log = app.data_dir() / state::kActivityLogPath;
  write_file(log, before);
  // Built from the full tool table and handed over through the context, as the window does it, so
  // the kinds of all built-in tools are at hand when the history is rewritten.
  jobs::JobManagerState jobs(tool_table());
  const Result<Json> emptied =
      app::invoke_command({.state = &jobs}, "cleanup_disk_empty_folder",
                          Json{{"path", (app.root() / "t").string()}});
  ASSERT_TRUE(emptied) << emptied.error();
  const std::string after = read_file(log);
  // Byte for byte, so a tool name, number or empty field changed in the rewriting would show, as
  // would a change in the order of the records.
  EXPECT_EQ(after.substr(0, before.size()), before);
  // The search starts behind the old records, so the match can only be the record that this action
  // added.
  EXPECT_NE(after.find("\tcleanup_disk\tsuccess\tCleanup Disk\tEmptied folder\t", before.size()),
            std::string::npos)
      << after;
}

}  // namespace
}  // namespace corvanthel::tools
