// Partial files beside an output: their names, the rename onto the output that replaces links
// instead of writing through them, the clean-up, and input discovery passing them by.
#include "core/runtime/whole_output.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "core/platform/file_status.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/input_discovery.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::runtime {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// symlink_status looks at the entry itself, so a link to a regular file gives false here, where
// asking about the path directly would follow the link.
bool is_regular_not_link(const fs::path& path) {
  return fs::is_regular_file(fs::symlink_status(path));
}

TEST(PartialOutput, NamesKeepTheOutputsNameAndAreRecognised) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string output_name;
    std::string expected_end;
  };
  // The long name has 244 characters, and the 20 of the prefix alone bring it to 264, past the 255
  // that common Linux file systems allow. It is shortened in front of the extension, because tools
  // such as ffmpeg choose the output format by it.
  const Case cases[] = {
      {.name = "plain", .output_name = "song.mp3", .expected_end = "-song.mp3"},
      {.name = "spaces and dots", .output_name = "a b.c.mkv", .expected_end = "-a b.c.mkv"},
      {.name = "too long for the name, the extension stays",
       .output_name = std::string(240, 'x') + ".mp4",
       .expected_end = ".mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each partial lives for one pass of the loop and is dropped without finish, so its destructor
    // has to remove the file for the folder to be empty afterwards.
    auto partial = PartialOutput::create(dir / c.output_name);
    ASSERT_TRUE(partial.ok()) << partial.error();
    const std::string name = partial->path().filename().string();
    // The partial has to lie in the output's own folder because a rename cannot move a file to
    // another file system.
    EXPECT_EQ(partial->path().parent_path(), dir.path());
    EXPECT_TRUE(name.starts_with(".corvanthel-partial-")) << name;
    EXPECT_TRUE(name.ends_with(c.expected_end)) << name;
    EXPECT_LE(name.size(), 255U);
    EXPECT_TRUE(is_partial_output_name(partial->path()));
    EXPECT_TRUE(is_regular_not_link(partial->path()));
  }
  // Dropped unfinished, each was removed.
  EXPECT_TRUE(testing::file_names_in(dir.path()).empty());

  // The leading dot and the prefix decide, on the last part of the path alone; what follows the
  // prefix need not look like a generated name.
  const std::pair<const char*, bool> names[] = {
      {".corvanthel-partial-0a1b2c3d-song.mp3", true},
      {"/music/.corvanthel-partial-x.mp4", true},
      {"corvanthel-partial-0a1b2c3d-song.mp3", false},
      {".song.mp3", false},
      {"song.mp3", false},
  };
  for (const auto& [name, expected] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_partial_output_name(name), expected);
  }
}

// The overwrite road: what holds the name is replaced, never written through.
TEST(PartialOutput, FinishReplacesWhatHoldsTheNameAndNeverWritesThroughIt) {
  TempDir dir;
  testing::write_file(dir / "outside/victim.mp3", "keep me");
  testing::write_file(dir / "shared.mp3", "shared");
  struct Case {
    const char* name;
    void (*place)(const fs::path& dir, const fs::path& output);
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&, const fs::path&) {}},
      {"an earlier file",
       [](const fs::path&, const fs::path& output) { testing::write_file(output, "earlier"); }},
      {"a symbolic link to a file outside",
       [](const fs::path& root, const fs::path& output) {
         fs::create_symlink(root / "outside/victim.mp3", output);
       }},
      {"a dangling symbolic link",
       [](const fs::path& root, const fs::path& output) {
         fs::create_symlink(root / "outside/missing.mp3", output);
       }},
      {"a hard link",
       [](const fs::path& root, const fs::path& output) {
         fs::create_hard_link(root / "shared.mp3", output);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = dir / "out.mp3";
    std::error_code ignored;
    // Takes away what the previous case left under the name. On a link it removes the link and not
    // the target, and a missing name is no error.
    fs::remove(output, ignored);
    c.place(dir.path(), output);
    auto partial = PartialOutput::create(output, {.replaces = true});
    ASSERT_TRUE(partial.ok()) << partial.error();
    testing::write_file(partial->path(), "new");
    const fs::path partial_path = partial->path();
    ASSERT_TRUE(partial->finish().ok());
    EXPECT_TRUE(is_regular_not_link(output));
    EXPECT_EQ(testing::read_file(output), "new");
    EXPECT_FALSE(fs::exists(partial_path));
    // Writing through the symbolic link would change victim.mp3, through the dangling one would
    // create missing.mp3, and into the hard link would change shared.mp3, which is the same file
    // under a second name. The rename exchanges only the entry out.mp3, so all three stay as they
    // were.
    EXPECT_EQ(testing::read_file(dir / "outside/victim.mp3"), "keep me");
    EXPECT_FALSE(fs::exists(dir / "outside/missing.mp3"));
    EXPECT_EQ(testing::read_file(dir / "shared.mp3"), "shared");
  }
}

// Without overwriting, whatever took the name after it was chosen stays, and the finished file
// takes the next free name: one marker, the counter counting on from a marked name.
TEST(PartialOutput, FinishNeverReplacesWhatTookTheNameMeanwhile) {
  TempDir dir;
  testing::write_file(dir / "outside/victim.pdf", "keep me");
  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> taken;  // files already there, in order
    std::string expected;
  };
  const std::string stamp = "20260101120000";
  // A name without a stamp gets the current time, which the test cannot know, so its expected text
  // is only a start such as a-cvnl-. A name that has a stamp is known in full: with -2 and -3 both
  // taken, the finished file becomes -4 and still has one marker.
  const Case cases[] = {
      {.name = "free", .output = "a.pdf", .taken = {}, .expected = "a.pdf"},
      {.name = "taken by a file", .output = "a.pdf", .taken = {"a.pdf"},
       .expected = "a-cvnl-"},
      {.name = "a marked name taken", .output = "a-cvnl-" + stamp + ".pdf",
       .taken = {"a-cvnl-" + stamp + ".pdf"}, .expected = "a-cvnl-" + stamp + "-2.pdf"},
      {.name = "a counted name taken twice", .output = "a-cvnl-" + stamp + "-2.pdf",
       .taken = {"a-cvnl-" + stamp + "-2.pdf", "a-cvnl-" + stamp + "-3.pdf"},
       .expected = "a-cvnl-" + stamp + "-4.pdf"},
      {.name = "taken by a link", .output = "link.pdf", .taken = {"link.pdf"},
       .expected = "link-cvnl-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    for (const std::string& name : c.taken) {
      if (name == "link.pdf") {
        fs::create_symlink(dir / "outside/victim.pdf", folder / name);
      } else {
        testing::write_file(folder / name, "earlier");
      }
    }
    // This succeeds although the name may already be taken; the clash is met in finish, which
    // therefore also covers a name lost while the file was being written.
    auto partial = PartialOutput::create(folder / c.output, {.replaces = false, .marker = "cvnl"});
    ASSERT_TRUE(partial.ok()) << partial.error();
    testing::write_file(partial->path(), "new");
    // Without replacing, the returned path can differ from the one asked for, so a caller has to
    // go on with the returned one.
    const auto finished = partial->finish();
    ASSERT_TRUE(finished.ok()) << finished.error();
    EXPECT_EQ(finished->parent_path(), folder);
    EXPECT_TRUE(finished->filename().string().starts_with(c.expected)) << *finished;
    EXPECT_EQ(testing::read_file(*finished), "new");
    for (const std::string& name : c.taken) {
      EXPECT_EQ(testing::read_file(folder / name), name == "link.pdf" ? "keep me" : "earlier");
    }
    EXPECT_EQ(testing::file_names_in(folder).size(), c.taken.size() + 1);
  }
  EXPECT_EQ(testing::read_file(dir / "outside/victim.pdf"), "keep me");
}

// A folder that refuses the file says why in the user's words; the partial file goes.
TEST(PartialOutput, AFolderThatRefusesTheFileSaysWhy) {
  TempDir dir;
  const fs::path output = dir / "out" / "a.pdf";
  fs::create_directories(output.parent_path());
  const std::string folder = (dir / "out").string();
  struct Case {
    const char* name;
    int error_number;
    std::string expected;
  };
  // EPERM and EACCES share one sentence about permission. ENOSPC says nothing about the folder and
  // keeps the system's own reason.
  const Case cases[] = {
      {.name = "read-only", .error_number = EROFS,
       .expected = "Could not write '" + output.string() + "': the folder '" + folder +
                   "' is read-only."},
      {.name = "immutable", .error_number = EPERM,
       .expected = "Could not write '" + output.string() +
                   "': you are not allowed to change the folder '" + folder + "'."},
      {.name = "not allowed", .error_number = EACCES,
       .expected = "Could not write '" + output.string() +
                   "': you are not allowed to change the folder '" + folder + "'."},
      {.name = "full", .error_number = ENOSPC,
       .expected = "Could not write '" + output.string() + "': No space left on device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool replaces : {false, true}) {
      auto partial = PartialOutput::create(output, {.replaces = replaces});
      ASSERT_TRUE(partial.ok()) << partial.error();
      // Set up after create, because only the last step is to fail; operations other than the
      // rename get 0 and run as usual. Finishing with and without replacing both meet this fault,
      // so both have to give the same text.
      const testing::ScopedFileFault fault(
          [&](platform::FileOperation operation, const fs::path&) {
            return platform::FileFault{
                .error_number = operation == platform::FileOperation::rename ? c.error_number : 0};
          });
      const auto finished = partial->finish();
      ASSERT_FALSE(finished.ok());
      EXPECT_EQ(finished.error(), c.expected);
      // The partial object is still alive here, so the failed finish removed the file and not the
      // destructor.
      EXPECT_TRUE(testing::file_names_in(output.parent_path()).empty());
    }
  }
}

TEST(PartialOutput, AFailedRenameRemovesThePartialAndKeepsTheName) {
  TempDir dir;
  fs::create_directories(dir / "taken/inside");  // a folder that is not empty holds the name
  // Replacing is allowed here, yet a file cannot be renamed over a folder, so finish has to fail.
  auto partial = PartialOutput::create(dir / "taken", {.replaces = true});
  ASSERT_TRUE(partial.ok()) << partial.error();
  const fs::path partial_path = partial->path();
  const auto finished = partial->finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_TRUE(finished.error().starts_with("Could not write '" + (dir / "taken").string() + "': "))
      << finished.error();
  EXPECT_FALSE(fs::exists(partial_path));
  EXPECT_TRUE(fs::is_directory(dir / "taken/inside"));
}

TEST(PartialOutput, AMissingFolderGivesTheWriteFailure) {
  TempDir dir;
  // The partial file is made at once, so a missing folder is met here, before anything is written.
  // It is reported and not made again.
  auto missing = PartialOutput::create(dir / "no folder/out.mp3");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The folder '" + (dir / "no folder").string() + "' is no longer there.");
  EXPECT_FALSE(fs::exists(dir / "no folder"));
}

TEST(PartialOutput, InputDiscoveryPassesLeftoversBy) {
  TempDir dir;
  testing::write_file(dir / "song.mp3", "a");
  // The leftovers end in .mp3 and .mp4 and would count as input by their extension; their prefix
  // rules them out, at the top and in a subfolder.
  testing::write_file(dir / ".corvanthel-partial-0a1b2c3d-song.mp3", "half");
  testing::write_file(dir / "sub/.corvanthel-partial-99-clip.mp4", "half");
  const InputScanOrFailure scan =
      collect_input_files(dir.path(), InputKind::audio_and_video, kScanToolInputLimits);
  ASSERT_TRUE(scan.scan);
  EXPECT_EQ(scan.scan->files, std::vector<fs::path>{dir / "song.mp3"});
  EXPECT_FALSE(is_supported_input_file(dir / ".corvanthel-partial-0a1b2c3d-song.mp3",
                                       InputKind::audio));
  EXPECT_TRUE(is_supported_input_file(dir / "song.mp3", InputKind::audio));
}

// A helper that exits 0 over a write it could not finish: the check decides, and a refused file
// never takes the output's name.
TEST(RunHelperWriting, TheCheckDecidesWhetherTheWriteTakesTheName) {
  struct Case {
    const char* name;
    bool accept;
    bool expect_ok;
    std::string expect_content;
  };
  const Case cases[] = {
      {.name = "accepted", .accept = true, .expect_ok = true, .expect_content = "new"},
      {.name = "refused", .accept = false, .expect_ok = false, .expect_content = "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeHelpers fakes;
    // The loop leaves the variable last holding the final argument, and the script writes there.
    // It ends with the status of printf, so the helper reports success in both cases and only the
    // check tells them apart.
    fakes.add_script("qpdf", "for last; do :; done\nprintf new > \"$last\"\n");
    TempDir dir;
    const fs::path output = dir / "a.pdf";
    testing::write_file(output, "old");
    fs::path seen;
    const OutputCheck check = [&](const fs::path& partial) -> Result<void> {
      seen = partial;
      if (c.accept) {
        return ok_result();
      }
      return make_error("The written file is damaged.");
    };
    // The output path stands among the arguments, and the helper is given the partial path in its
    // place. If it were passed on unchanged, the script would overwrite the old content itself and
    // a refusal would come too late.
    const HelperOutcome outcome = run_helper_writing(
        "qpdf", output, {"in.pdf", output.string()}, CancelFlag(), {}, check, {.replaces = true});
    EXPECT_EQ(outcome.is_ok(), c.expect_ok);
    if (!c.expect_ok) {
      EXPECT_EQ(outcome.message, "The written file is damaged.");
    }
    EXPECT_TRUE(is_partial_output_name(seen));
    EXPECT_EQ(testing::read_file(output), c.expect_content);
    EXPECT_FALSE(fs::exists(seen));
  }
}

// A helper that says it ran out of room has not written the file, whatever its exit code.
TEST(RunHelperWriting, AFullDiskFailsWithItsReasonAndKeepsTheName) {
  for (const int exit_code : {0, 1}) {
    SCOPED_TRACE(exit_code);
    testing::FakeHelpers fakes;
    // The script leaves half a file and puts the reason on standard error. With exit code 0 the
    // status alone would let that half pass, so the message has to be looked at as well.
    fakes.add_script("ffmpeg", "for last; do :; done\nprintf half > \"$last\"\n"
                               "echo 'Error writing trailer of x: No space left on device' >&2\n"
                               "exit " + std::to_string(exit_code) + "\n");
    TempDir dir;
    const fs::path output = dir / "a.mkv";
    testing::write_file(output, "old");
    bool was_checked = false;
    const HelperOutcome outcome = run_helper_writing(
        "ffmpeg", output, {"-i", "in.mkv", output.string()}, CancelFlag(), {},
        [&](const fs::path&) -> Result<void> {
          was_checked = true;
          return ok_result();
        });
    EXPECT_TRUE(outcome.is_failed());
    EXPECT_EQ(outcome.message, "Could not write '" + output.string() + "': No space left on device.");
    // The failure is settled before the check runs, so a check that would accept half a file has
    // no say.
    EXPECT_FALSE(was_checked);
    EXPECT_EQ(testing::read_file(output), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

// What a run killed mid-write left: its partial files, older than this process. The first write
// into the folder removes them and nothing else.
TEST(PartialOutput, FirstWriteIntoAFolderRemovesStalePartialFilesOnly) {
  TempDir dir;
  TempDir outside;
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // The time is set after the write, since writing would bring it back to now. An hour ago lies
  // before this test run started, which makes the file a leftover.
  const auto stale = [&](const fs::path& path) {
    testing::write_file(path, "half");
    fs::last_write_time(path, an_hour_ago);
  };
  // Of the entries placed here, only this one and the next should go: regular files with the
  // prefix, directly in the folder, and old. Each of the others misses at least one of these.
  stale(dir / ".corvanthel-partial-0a1b2c3d-song.mp3");
  stale(dir / ".corvanthel-partial-99");
  testing::write_file(dir / ".corvanthel-partial-fresh-clip.mp4", "being written");
  stale(dir / "song.mp3");
  stale(dir / "corvanthel-partial-no-dot.mp3");
  stale(dir / ".corvanthel-partial-in-a-folder/inside.mp3");
  // Making the file inside renewed the folder's own time, so it is set back last. The folder then
  // stays because of what it is and not because it looks new.
  fs::last_write_time(dir / ".corvanthel-partial-in-a-folder", an_hour_ago);
  stale(dir / "sub/.corvanthel-partial-below.mp3");
  stale(outside / ".corvanthel-partial-target.mp3");
  fs::create_symlink(outside / ".corvanthel-partial-target.mp3", dir / ".corvanthel-partial-link");

  // The result is dropped at the end of this statement and takes its own partial file with it, so
  // the listing below shows only what the sweep left.
  ASSERT_TRUE(PartialOutput::create(dir / "out.mp3").ok());

  EXPECT_EQ(testing::file_names_in(dir.path()),
            (std::vector<std::string>{".corvanthel-partial-fresh-clip.mp4",
                                      ".corvanthel-partial-in-a-folder",
                                      ".corvanthel-partial-link", "corvanthel-partial-no-dot.mp3",
                                      "song.mp3", "sub"}));
  EXPECT_TRUE(fs::exists(dir / ".corvanthel-partial-in-a-folder/inside.mp3"));
  EXPECT_TRUE(fs::exists(dir / "sub/.corvanthel-partial-below.mp3"));
  EXPECT_TRUE(fs::exists(outside / ".corvanthel-partial-target.mp3"));
}

// Another instance of the program in `mode` for `path`.
using Peer = testing::WriterPeer;

Peer start_peer(const std::string& mode, const fs::path& path) {
  return testing::start_writer_peer({mode, path.string()});
}

// What a later instance's first write into the folder removes.
std::string swept_by_a_newer_instance(const fs::path& folder) {
  Peer sweeper = start_peer("sweep", folder);
  // Waiting for the end makes sure that the removal is over before the caller looks at the folder.
  // The line returned is the number of things removed, as text.
  static_cast<void>(sweeper.process.wait());
  return sweeper.first_line;
}

// Sets the time back an hour, so that age no longer speaks for the file and only a running writer
// can.
void make_older(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// A partial file another running instance writes stays, however old; once that writer is gone
// (killed, so it could not clean up), a later instance removes it.
TEST(PartialOutput, AnotherInstancesSweepLeavesWhatARunningWriterHolds) {
  TempDir dir;
  // The peer's first line is the path of its partial file, a name that is made up in the other
  // process and could not be known here.
  Peer writer = start_peer("hold-partial", dir / "song.mp3");
  const fs::path partial = writer.first_line;
  ASSERT_TRUE(is_partial_output_name(partial)) << writer.first_line;
  make_older(partial);

  EXPECT_EQ(swept_by_a_newer_instance(dir.path()), "0");
  EXPECT_TRUE(fs::exists(partial));

  // The file's age and name stay as they were in the sweep that left it, so the writer's end alone
  // turns the count from 0 to 1.
  writer.process.stop();
  EXPECT_EQ(swept_by_a_newer_instance(dir.path()), "1");
  EXPECT_FALSE(fs::exists(partial));
}

// The work folders of the PDF tools and the downloads: a running writer's stays, a killed
// writer's goes with all it holds; a folder of such a name that no writer of this program
// marked is never taken.
TEST(WorkFolders, AreSweptOnlyOnceTheirWriterIsGone) {
  TempDir dir;
  const std::vector<std::string> names = {".corvanthel-compress-20260101-000000",
                                          ".report-merge-temp", ".report-merge-temp-2",
                                          ".corvanthel-download-20260101-000000",
                                          ".corvanthel-pages-0a1b2c3d"};
  // The writers are kept together so that all of them are running during the first sweep and all
  // are stopped before the second.
  std::vector<Peer> writers;
  for (const std::string& name : names) {
    writers.push_back(start_peer("hold-work-folder", dir / name));
    ASSERT_EQ(writers.back().first_line, (dir / name).string());
    testing::write_file(dir / name / "pre-qpdf.pdf", std::string(4096, 'x'));
    fs::create_directories(dir / name / "inner");
    testing::write_file(dir / name / "inner" / "clip.mp4.part", "half");
    // Removing the work folder has to take this link and not follow it, or mine.txt in keep would
    // be lost.
    fs::create_symlink(dir / "keep", dir / name / "inner" / "link");
    // With the lock file an hour old, the first sweep can spare the folder only because its writer
    // still runs.
    make_older(dir / name / platform::kWorkFolderLockName);
  }
  testing::write_file(dir / "keep" / "mine.txt", "mine");
  // The name has the merge form and the folder is made old too, but no writer put a lock file into
  // it, so both sweeps have to leave it alone.
  testing::write_file(dir / ".notes-merge-temp" / "mine.txt", "mine");
  make_older(dir / ".notes-merge-temp");

  EXPECT_EQ(swept_by_a_newer_instance(dir.path()), "0");
  for (Peer& writer : writers) {
    writer.process.stop();
  }
  EXPECT_EQ(swept_by_a_newer_instance(dir.path()), std::to_string(names.size()));
  EXPECT_EQ(testing::file_names_in(dir.path()),
            (std::vector<std::string>{".notes-merge-temp", "keep"}));
  EXPECT_EQ(testing::read_file(dir / "keep" / "mine.txt"), "mine");
  EXPECT_EQ(testing::read_file(dir / ".notes-merge-temp" / "mine.txt"), "mine");
}

TEST(WorkFolders, Names) {
  // A merge name needs the leading dot, something before -merge-temp, and after it either nothing
  // or a hyphen with digits: -12 is accepted, while a bare hyphen, -x and .pdf are not. In the
  // name with the ending twice, the first one is simply part of the stem. A partial file's name is
  // hidden too but is no work folder.
  const std::pair<const char*, bool> cases[] = {
      {".corvanthel-compress-20260101-000000", true},
      {".corvanthel-download-20260101-000000-3", true},
      {".corvanthel-pages-0a1b2c3d", true},
      {".song-merge-temp", true},
      {".song-merge-temp-12", true},
      {".a-merge-temp-merge-temp", true},
      {"song-merge-temp", false},
      {".-merge-temp", false},
      {".song-merge-temp-", false},
      {".song-merge-temp-x", false},
      {".song-merge-temp.pdf", false},
      {".corvanthel-partial-1", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(is_work_folder_name(name), expected) << name;
  }
}

}  // namespace
}  // namespace corvanthel::runtime
