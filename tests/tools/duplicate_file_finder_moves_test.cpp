// The duplicate finder's acts under faults: a Stop inside one large group, a move across devices
// killed halfway, and a move folder swapped for a link while the job runs.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/platform/files.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/tools/housekeeping/duplicate_file_finder.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"
#include "kit/tool_requests.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::file_names_in;
using testing::read_file;
using testing::write_file;

const testing::ToolRequest moves_request_for("duplicate_file_finder");

std::string plan_of(const fs::path& keeper, const std::vector<fs::path>& targets) {
  Json texts = Json::array();
  for (const fs::path& target : targets) {
    texts.push_back(target.string());
  }
  return Json::array({{{"keeper", keeper.string()}, {"targets", texts}}}).dump();
}

// One group of 200 copies; the Stop is raised from the act on the 37th file, so the 38th is
// never touched, whether the page's plan or a scan leads to the act.
TEST(DuplicateStopInsideAGroup, TheStopIsTakenBetweenFilesAndTheResultSaysWhatWasDone) {
  constexpr int kCopies = 200;
  constexpr int kStopAfter = 37;
  struct Case {
    const char* name;
    const char* action;
    bool is_planned;
    platform::FileOperation act;
    const char* verb;
  };
  const Case cases[] = {
      {"planned delete", "delete", true, platform::FileOperation::remove, "removed"},
      {"planned move", "move", true, platform::FileOperation::rename, "moved"},
      {"scan, then delete", "delete", false, platform::FileOperation::remove, "removed"},
      {"scan, then move", "move", false, platform::FileOperation::rename, "moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path chosen = dir / "chosen";
    const fs::path moved = dir / "moved";
    fs::create_directories(moved);
    write_file(chosen / "keep", "the bytes");
    std::vector<fs::path> copies;
    for (int i = 0; i < kCopies - 1; ++i) {
      copies.push_back(chosen / ("copy-" + std::to_string(i)));
      write_file(copies.back(), "the bytes");
    }
    std::map<std::string, std::string> options = {{"action", c.action},
                                                  {"move_folder", moved.string()}};
    if (c.is_planned) {
      options["apply_plan_json"] = plan_of(chosen / "keep", copies);
    }
    jobs::JobContext context;
    int acts = 0;
    const testing::ScopedFileFault fault(
        [&](platform::FileOperation operation, const fs::path& path) {
          if (operation == c.act && path.parent_path() == chosen && ++acts == kStopAfter) {
            context.cancel.cancel();
          }
          return platform::FileFault{};
        });
    const jobs::RunResult result =
        duplicate_finder_tool().run(moves_request_for({chosen}, options), context);

    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(acts, kStopAfter);
    EXPECT_EQ(file_names_in(chosen).size(), static_cast<std::size_t>(kCopies - kStopAfter));
    EXPECT_EQ(file_names_in(moved).size(),
              std::string(c.action) == "move" ? static_cast<std::size_t>(kStopAfter) : 0U);
    EXPECT_EQ(result.summary, "You stopped this task before it finished. Before the stop, " +
                                  std::to_string(kStopAfter) + " duplicate file(s) " + c.verb +
                                  ".");
    EXPECT_EQ(result.output_count, kStopAfter);
    EXPECT_EQ(result.bytes_before, kStopAfter * 9);
    ASSERT_TRUE(result.payload);
    EXPECT_EQ((*result.payload)["duplicate_files_affected"], kStopAfter);
    EXPECT_EQ((*result.payload)["duplicate_groups"][0]["duplicates"].size(),
              static_cast<std::size_t>(kStopAfter));
  }
}

// Another instance of the program moving the duplicates of `folder` into `into`.
testing::WriterPeer start_mover(const fs::path& folder, const fs::path& into, bool stops_mid_copy) {
  std::vector<std::string> args = {"move-duplicates", folder.string(), into.string()};
  if (stops_mid_copy) {
    args.emplace_back("stop-mid-copy");
  }
  return testing::start_writer_peer(args);
}

// A move onto another file system, killed (-9) after the copy's first chunk: what is left in
// the move folder carries a partial file's name, never the file's own. While the mover runs, a
// newer instance's sweep leaves its partial file, however old; the next run after the kill
// sweeps it and moves the copy whole under its own name.
TEST(DuplicateMoveAcrossDevices, AKilledCopyLeavesNoCutFileUnderItsName) {
  testing::TempDir dir;
  const fs::path chosen = dir / "chosen";
  const fs::path moved = dir / "moved";
  const testing::ScopedMount mount = testing::ScopedMount::tmpfs(moved, "16m");
  if (!mount.is_mounted()) {
    GTEST_SKIP() << "a tmpfs for the move folder: " << mount.refusal();
  }
  // Three chunks of the copy's buffer, so the kill comes with one written and two to go.
  std::string bytes(3 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i * 7 % 251);
  }
  write_file(chosen / "a" / "big.bin", bytes);
  write_file(chosen / "b" / "big.bin", bytes);
  fs::last_write_time(chosen / "b" / "big.bin",
                      fs::last_write_time(chosen / "a" / "big.bin") - std::chrono::hours(1));

  testing::WriterPeer killed = start_mover(chosen, moved, true);
  ASSERT_EQ(killed.first_line, "copying");
  const std::vector<std::string> written = file_names_in(moved);
  ASSERT_EQ(written.size(), 1U);
  EXPECT_TRUE(runtime::is_partial_output_name(written[0])) << written[0];
  fs::last_write_time(moved / written[0], fs::file_time_type::clock::now() - std::chrono::hours(1));
  testing::WriterPeer sweeper = testing::start_writer_peer({"sweep", moved.string()});
  static_cast<void>(sweeper.process.wait());
  EXPECT_EQ(sweeper.first_line, "0");

  ASSERT_EQ(::kill(killed.process.pid(), SIGKILL), 0);
  static_cast<void>(killed.process.wait());
  EXPECT_EQ(file_names_in(moved), written);
  EXPECT_TRUE(read_file(chosen / "b" / "big.bin") == bytes);

  testing::WriterPeer next = start_mover(chosen, moved, false);
  EXPECT_EQ(next.first_line,
            "1 duplicate group(s), 1 file(s) affected, 3145733 bytes reclaimable.");
  static_cast<void>(next.process.wait());
  EXPECT_EQ(file_names_in(moved), std::vector<std::string>{"big.bin"});
  EXPECT_TRUE(read_file(moved / "big.bin") == bytes);
  EXPECT_FALSE(fs::exists(chosen / "b" / "big.bin"));
  EXPECT_TRUE(read_file(chosen / "a" / "big.bin") == bytes);
}

// The move folder swapped for a link to another folder: once the request was checked, before
// the run, and between two moves. No file lands behind the link.
TEST(DuplicateMoveFolderSwapped, NoFileLandsBehindTheLink) {
  struct Case {
    const char* name;
    bool is_swapped_before_the_run;
    std::string expected_summary;
    std::size_t expected_in_original;
  };
  const Case cases[] = {
      {"after the check, before the run", true,
       "The move destination folder was replaced after it was chosen. Choose "
       "it again.",
       0},
      {"after the first move", false, "Cleanup complete. 3 duplicate file(s) moved.", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path chosen = dir / "chosen";
    const fs::path moved = dir / "moved";
    const fs::path original = dir / "moved-original";
    const fs::path outside = dir / "outside";
    fs::create_directories(moved);
    fs::create_directories(outside);
    write_file(chosen / "keep", "the bytes");
    std::vector<fs::path> copies;
    for (int i = 0; i < 3; ++i) {
      copies.push_back(chosen / ("copy-" + std::to_string(i)));
      write_file(copies.back(), "the bytes");
    }
    const auto swap = [&] {
      fs::rename(moved, original);
      fs::create_directory_symlink(outside, moved);
    };
    const Result<DuplicateFinderOptions> options = read_duplicate_finder_options(
        moves_request_for({chosen}, {{"action", "move"},
                               {"move_folder", moved.string()},
                               {"apply_plan_json", plan_of(chosen / "keep", copies)}}));
    ASSERT_TRUE(options) << options.error();
    if (c.is_swapped_before_the_run) {
      swap();
    }
    const testing::ScopedFileFault fault(
        [&](platform::FileOperation operation, const fs::path& path) {
          if (operation == platform::FileOperation::rename && path.parent_path() == chosen &&
              !fs::is_symlink(moved)) {
            swap();
          }
          return platform::FileFault{};
        });
    const jobs::RunResult result = run_duplicate_finder(*options, jobs::JobContext{});
    EXPECT_EQ(result.summary, c.expected_summary);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(file_names_in(original).size(), c.expected_in_original);
    EXPECT_EQ(file_names_in(chosen).size(), 4 - c.expected_in_original);
  }
}

// The move folder refused when the run opens it: the job fails with the reason before any file
// is touched.
TEST(DuplicateMoveFolderSwapped, AMoveFolderThatCannotBeOpenedFailsTheJob) {
  const struct {
    int error_number;
    std::string expected;
  } cases[] = {
      {EACCES, "The move destination folder cannot be opened: " +
                   platform::system_error_text(EACCES) + "."},
      {ELOOP, "The move destination folder was replaced after it was chosen. Choose it again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_number);
    testing::TempDir dir;
    const fs::path moved = dir / "moved";
    fs::create_directories(moved);
    write_file(dir / "chosen" / "keep", "the bytes");
    write_file(dir / "chosen" / "copy", "the bytes");
    const testing::ScopedFileFault fault(
        [&](platform::FileOperation operation, const fs::path& path) {
          const bool is_move_folder =
              operation == platform::FileOperation::open_folder && path == moved;
          return platform::FileFault{.error_number = is_move_folder ? c.error_number : 0};
        });
    const jobs::RunResult result = duplicate_finder_tool().run(
        moves_request_for({dir / "chosen"}, {{"action", "move"}, {"move_folder", moved.string()}}),
        jobs::JobContext{});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.expected);
    EXPECT_EQ(file_names_in(dir / "chosen"), (std::vector<std::string>{"copy", "keep"}));
    EXPECT_TRUE(fs::is_empty(moved));
  }
}

}  // namespace
}  // namespace corvanthel::tools
