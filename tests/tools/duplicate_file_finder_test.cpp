// The duplicate finder's run: keeper rule, summaries, payload, report bytes, moves that never
// replace, and plans over trap trees where every byte is checked afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/platform/protected_paths.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/tools/housekeeping/duplicate_file_finder.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/test_kit.hpp"
#include "kit/tool_requests.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Every entry below the root: file bytes, "-> target" for links, "/" for folders.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keyed by relative path in a sorted map, so two snapshots compare equal whatever order the
  // folder iterator returns entries in.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).string();
    // The link question has to come first, because is_directory follows links and would record a
    // link to a folder as a plain folder. The iterator does not descend into linked folders by
    // default, so files behind a link out of the tree are not listed under it.
    if (entry.is_symlink()) {
      entries[relative] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[relative] = "/";
    } else {
      entries[relative] = read_file(entry.path());
    }
  }
  return entries;
}

// Sets the access and modification times alike, on the link itself if the path is one. The ASSERT
// needs a function returning void, and its failure ends this helper but not the test that called
// it.
void set_time(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{.tv_sec = seconds, .tv_nsec = nanoseconds},
                             {.tv_sec = seconds, .tv_nsec = nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

const testing::ToolRequest request_for("duplicate_file_finder");

// Writes the text for apply_plan_json through the JSON library, so that quotes or backslashes in a
// temporary path are escaped. It puts no size_bytes into a group. An empty list of groups gives
// "[]", which the option reader takes as no plan.
std::string plan_json(const std::vector<std::pair<fs::path, std::vector<fs::path>>>& groups) {
  Json plan = Json::array();
  for (const auto& [keeper, targets] : groups) {
    Json texts = Json::array();
    for (const fs::path& target : targets) {
      texts.push_back(target.string());
    }
    plan.push_back({{"keeper", keeper.string()}, {"targets", texts}});
  }
  return plan.dump();
}

// Calls the tool itself with a fresh context, so neither a stop nor a dry run is requested. Tests
// of those build their own context, and the dry-run test also goes through the job runner.
jobs::RunResult run(const jobs::JobRequest& request) {
  jobs::JobContext context;
  return duplicate_finder_tool().run(request, context);
}

// Describes a file that need not exist. The identity stays empty, since choosing a keeper and
// writing a report work from the paths and times given here.
DuplicateCandidate candidate(const fs::path& path, std::int64_t seconds, std::uint64_t size = 1) {
  return {.path = path.string(), .size = size, .modified_seconds = seconds, .modified_nanoseconds = 0,
          .identity = {}};
}

TEST(DuplicateKeeperTest, NewestOrOldestThenPathText) {
  // Two files tie at 39600 seconds. /a/eleven wins by its smaller path text although it stands
  // last, so the newest rule gives index 2. The oldest is /z/ten at index 0, although its path
  // would sort last.
  const std::vector<DuplicateCandidate> files = {candidate("/z/ten", 36000),
                                                 candidate("/b/eleven", 39600),
                                                 candidate("/a/eleven", 39600)};
  struct Case {
    DuplicateAction action;
    std::size_t expected;
  };
  // All actions but keep_oldest share the newest rule, including scan and report, which remove
  // nothing.
  const Case cases[] = {
      {DuplicateAction::delete_copies, 2}, {DuplicateAction::scan, 2},
      {DuplicateAction::report, 2},        {DuplicateAction::move, 2},
      {DuplicateAction::keep_newest, 2},   {DuplicateAction::keep_oldest, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    EXPECT_EQ(pick_keeper_index(files, c.action), c.expected);
  }
  // The sub-second part decides before the path does.
  std::vector<DuplicateCandidate> close = {candidate("/a", 100), candidate("/b", 100)};
  close[1].modified_nanoseconds = 1;
  // /b is newer by one nanosecond and wins, although the path text alone would have chosen /a.
  EXPECT_EQ(pick_keeper_index(close, DuplicateAction::delete_copies), 1U);
  EXPECT_EQ(pick_keeper_index(close, DuplicateAction::keep_oldest), 0U);
}

TEST(DuplicateScanTest, NoDuplicatesAndTheScanPayload) {
  testing::TempDir dir;
  write_file(dir / "only", "alone");
  // A lone file forms no group, and the run still succeeds with scan_groups present as an empty
  // array, so a reader of the payload need not test for the key.
  jobs::RunResult empty = run(request_for({dir.path()}, {{"action", "scan"}}));
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.message, "Duplicate scan complete.");
  EXPECT_EQ(empty.summary,
            "Found 0 duplicate group(s) with 0 extra copies that could reclaim 0 bytes.");
  EXPECT_EQ((*empty.payload)["scan_groups"], Json::array());

  write_file(dir / "a.TXT", "twelve bytes");
  write_file(dir / "sub" / "b", "twelve bytes");
  // The nanosecond part shows how modified_ms is cut: 987,654,321 nanoseconds give 987
  // milliseconds, where rounding would give 988.
  set_time(dir / "a.TXT", 1'700'000'000, 987'654'321);
  set_time(dir / "sub" / "b", 1'600'000'000);
  // The missing folder comes first in the list and does not stop the scan of the second. It is
  // counted in the summary and named among the skipped entries.
  const jobs::RunResult result = run(request_for({dir / "missing", dir.path()}, {{"action", "scan"}}));
  EXPECT_EQ(result.summary,
            "Found 1 duplicate group(s) with 1 extra copy that could reclaim 12 bytes. "
            "1 folder(s) could not be scanned.");
  // The group has two files of 12 bytes, and the keeper is not counted, which leaves one extra
  // copy of 12 bytes. A scan removes nothing, so the bytes after equal the bytes before.
  EXPECT_EQ(result.output_count, 1);
  EXPECT_EQ(result.bytes_before, 12);
  EXPECT_EQ(result.bytes_after, 12);
  EXPECT_EQ(result.skipped_file_names.size(), 1U);
  Json payload = *result.payload;
  ASSERT_EQ(payload["scan_groups"].size(), 1U);
  Json files = payload["scan_groups"][0]["files"];
  // Sorted by path so that the comparison below does not depend on the order of files within a
  // group. The sort works on a copy, which is then put back into the payload.
  std::sort(files.begin(), files.end(),
            [](const Json& a, const Json& b) { return a["path"] < b["path"]; });
  payload["scan_groups"][0]["files"] = files;
  // A scan fills scan_groups and leaves duplicate_groups empty. The extension is given in lower
  // case without its dot, so a.TXT gives "txt" and b gives empty text.
  const Json expected = Json::parse(R"({"duplicate_group_count":1,"duplicate_files_affected":1,)"
                                    R"("bytes_reclaimable":12,"duplicate_groups":[],"scan_groups":)"
                                    R"([{"files":[{"path":")" +
                                    (dir / "a.TXT").string() +
                                    R"(","size_bytes":12,"modified_ms":1700000000987,)"
                                    R"("extension":"txt"},{"path":")" +
                                    (dir / "sub" / "b").string() +
                                    R"(","size_bytes":12,"modified_ms":1600000000000,)"
                                    R"("extension":""}]}],"report_path":"",)"
                                    R"("walk_budget_hit":false,"matched_cap_hit":false})");
  EXPECT_EQ(payload.dump(), Json(expected).dump());
}

TEST(DuplicateReportTest, ReportBytesLimitsAndNames) {
  // Supplies the data folder that reports are written under, which keeps them out of the scanned
  // tree.
  const testing::SandboxedApp app;
  testing::TempDir dir;
  // 201 groups of two: the report lists all, the payload 200.
  for (int g = 0; g < 201; ++g) {
    const std::string bytes = "group " + std::to_string(g);
    write_file(dir / ("g" + std::to_string(g) + "-a"), bytes);
    write_file(dir / ("g" + std::to_string(g) + "-b"), bytes);
    // The file ending in -a is the newer of its pair, so it is the kept one and -b is the
    // duplicate.
    set_time(dir / ("g" + std::to_string(g) + "-a"), 2000);
    set_time(dir / ("g" + std::to_string(g) + "-b"), 1000);
  }
  const auto before = snapshot(dir.path());
  const jobs::RunResult result = run(request_for({dir.path()}, {{"action", "report"}}));
  ASSERT_TRUE(result.ok) << result.summary;
  // The report is the sole output of this action, and it lies outside dir, so the scanned tree has
  // to be unchanged byte for byte.
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_EQ(result.output_count, 201);
  EXPECT_EQ(result.bytes_before, result.bytes_after);
  EXPECT_TRUE(result.summary.ends_with(" Showing the first 200 groups in the app.")) << result.summary;
  EXPECT_EQ((*result.payload)["duplicate_groups"].size(), 200U);
  EXPECT_EQ((*result.payload)["duplicate_group_count"], 201);
  EXPECT_EQ((*result.payload)["report_path"], result.output_path);
  const std::string report = read_file(result.output_path);
  EXPECT_TRUE(report.starts_with("Corvanthel Duplicate File Finder Report\nComparison: "
                                 "ContentHash\nGroups: 201\n\nGroup 1\n  Keep: "));
  // The head has three lines and a blank one, and a group has its title, a Keep line, one
  // Duplicate line and a blank one. That makes 4 + 201 * 4 = 808 line ends.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4 + 201 * 4);
  // Checks just the common start of the kept path, since the test does not fix which of the pairs
  // gets number 201.
  EXPECT_NE(report.find("Group 201\n  Keep: " + (dir / "g").string()), std::string::npos);

  // Exact bytes of one group, and two reports of one second kept apart.
  const std::vector<std::vector<DuplicateCandidate>> groups = {
      {candidate("/old", 1), candidate("/new", 2), candidate("/older", 0)}};
  const fs::path folder = app.data_dir() / "duplicate-reports";
  // The report name carries the current second, which may tick over before the write. Taking the
  // names of ten seconds from now on means that the plain name is in use whichever of them the
  // write falls in, so the suffix -2 is needed.
  const std::int64_t now = seconds_now();
  for (std::int64_t s = now; s < now + 10; ++s) {
    write_file(folder / ("duplicate-report-" + std::to_string(s) + ".txt"), "earlier");
  }
  const Result<std::string> path = write_duplicate_report(groups, DuplicateCompareMethod::name);
  ASSERT_TRUE(path) << path.error();
  EXPECT_TRUE(path->ends_with("-2.txt")) << *path;
  // /new stands in the middle of the list but has the latest time, so it moves to the Keep line.
  // The other two follow in the order given, not by time or path.
  EXPECT_EQ(read_file(*path),
            "Corvanthel Duplicate File Finder Report\nComparison: Name\nGroups: 1\n\n"
            "Group 1\n  Keep: /new\n  Duplicate: /old\n  Duplicate: /older\n\n");
  // The files that held the plain names must still have their old bytes: a clash adds a new file
  // and overwrites none.
  for (std::int64_t s = now; s < now + 10; ++s) {
    EXPECT_EQ(read_file(folder / ("duplicate-report-" + std::to_string(s) + ".txt")), "earlier");
  }
}

// A report far larger than one write: every group once, in order, nothing between them.
TEST(DuplicateReportTest, LargeReportWholeAndInOrder) {
  const testing::SandboxedApp app;
  std::vector<std::vector<DuplicateCandidate>> groups;
  std::string expected = "Corvanthel Duplicate File Finder Report\nComparison: Size\nGroups: 3000\n\n";
  for (int g = 1; g <= 3000; ++g) {
    const std::string folder = "/folder of group " + std::to_string(g) + "/";
    // The newest copy is put in the middle, so the writer has to lift it out for the Keep line and
    // still list the remaining two in their given order.
    groups.push_back({candidate(folder + "older copy", 1), candidate(folder + "newest copy", 3),
                      candidate(folder + "old copy", 2)});
    expected += "Group " + std::to_string(g) + "\n  Keep: " + folder + "newest copy\n  Duplicate: " +
                folder + "older copy\n  Duplicate: " + folder + "old copy\n\n";
  }
  const Result<std::string> path = write_duplicate_report(groups, DuplicateCompareMethod::size);
  ASSERT_TRUE(path) << path.error();
  // Guards the test itself: if the groups were made fewer or shorter, the report could shrink
  // until it no longer covers writing in several pieces.
  ASSERT_GT(expected.size(), 256U * 1024U);
  EXPECT_EQ(read_file(*path), expected);
}

TEST(DuplicateReportTest, UnwritableReportFailsTheJob) {
  const testing::SandboxedApp app;
  testing::TempDir dir;
  write_file(dir / "a", "same");
  write_file(dir / "b", "same");
  // A plain file at the path of the data folder makes creating anything below it fail. Unlike a
  // permission bit, this also holds for a user who may write everywhere.
  write_file(app.data_dir(), "a file where the data folder should be");
  const jobs::RunResult result = run(request_for({dir.path()}, {{"action", "report"}}));
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.message.starts_with("Could not write report: ")) << result.message;
  // A failed report leaves no payload, so a caller has to check for one before reading it.
  EXPECT_FALSE(result.payload);
}

TEST(DuplicateActionTest, OnePassDeleteAndMoveNeverReplace) {
  testing::TempDir dir;
  const fs::path scanned = dir / "scanned";
  const fs::path moved = dir / "moved";
  write_file(scanned / "report.pdf", "pdf bytes");
  write_file(scanned / "sub" / "report.pdf", "pdf bytes");
  // The upper file is newer and is kept, so the copy in sub is the one to be moved.
  set_time(scanned / "report.pdf", 5000);
  set_time(scanned / "sub" / "report.pdf", 1000);
  write_file(moved / "report.pdf", "already here");
  const std::int64_t now = seconds_now();
  // The plain name report.pdf is already taken, and so are the names carrying the second for the
  // next ten seconds. Both choices clash, and the move has to go on to a name ending in -2.
  for (std::int64_t s = now; s < now + 10; ++s) {
    write_file(moved / ("report-" + std::to_string(s) + ".pdf"), "also here");
  }
  const jobs::RunResult result = run(request_for(
      {scanned}, {{"action", "move"}, {"move_folder", moved.string()}}));
  ASSERT_TRUE(result.ok) << result.summary;
  EXPECT_EQ(result.output_count, 1);
  // The streamed text is evaluated on failure alone, when the list has an entry at index 0.
  EXPECT_TRUE(result.skipped_file_names.empty()) << result.skipped_file_names[0];
  EXPECT_FALSE(fs::exists(scanned / "sub" / "report.pdf"));
  EXPECT_EQ(read_file(scanned / "report.pdf"), "pdf bytes");
  EXPECT_EQ(read_file(moved / "report.pdf"), "already here");
  // The second in the new name is not known here, so the moved file is found by its bytes. Exactly
  // one may hold them, and the files that were there before must still hold theirs.
  std::size_t moved_copies = 0;
  for (const auto& [name, bytes] : snapshot(moved)) {
    if (bytes == "pdf bytes") {
      ++moved_copies;
      EXPECT_TRUE(name.ends_with("-2.pdf")) << name;
    } else {
      EXPECT_TRUE(bytes == "already here" || bytes == "also here") << name;
    }
  }
  EXPECT_EQ(moved_copies, 1U);
  // A move counts as reclaiming space: the nine bytes of the copy have left the scanned folder,
  // although they still exist in the move folder.
  EXPECT_EQ(result.bytes_after, 0);
  EXPECT_EQ(result.bytes_before, 9);
}

TEST(DuplicateActionTest, NameAndSizeDeleteOnlyTrueCopies) {
  testing::TempDir dir;
  write_file(dir / "a" / "same.txt", "aaaa");
  write_file(dir / "b" / "same.txt", "bbbb");
  write_file(dir / "c" / "other.txt", "aaaa");
  set_time(dir / "a" / "same.txt", 3000);
  set_time(dir / "b" / "same.txt", 2000);
  set_time(dir / "c" / "other.txt", 1000);
  // By name the group is a/same.txt and b/same.txt, whose bytes differ, so nothing is deleted. By
  // size all three files have 4 bytes and fall into one group. The newest, a/same.txt, is kept;
  // c/other.txt holds the same bytes and goes, while b/same.txt is refused again.
  for (const char* method : {"name", "size"}) {
    SCOPED_TRACE(method);
    const auto before = snapshot(dir.path());
    const jobs::RunResult result =
        run(request_for({dir.path()}, {{"action", "delete"}, {"compare_method", method}}));
    ASSERT_TRUE(result.ok);
    // same.txt in b shares name and size with the keeper but not its bytes.
    auto expected = before;
    if (std::string(method) == "size") {
      expected.erase("c/other.txt");
    }
    EXPECT_EQ(snapshot(dir.path()), expected);
    EXPECT_EQ(std::count(result.skipped_file_names.begin(), result.skipped_file_names.end(),
                         "same.txt (content differs from the kept copy)"),
              1);
  }
}

// A plan over a trap tree; only true duplicates inside the chosen folders may go.
class DuplicatePlanTest : public ::testing::Test {
 protected:
  // All files hold the same nine bytes, so where a file lies decides its fate and not its content.
  // The outside folder repeats sub/copy2.txt, so that a link put in place of the chosen sub finds
  // a file of the same name and bytes.
  void SetUp() override {
    chosen_ = dir_ / "chosen";
    outside_ = dir_ / "outside";
    write_file(chosen_ / "keep.txt", "the bytes");
    write_file(chosen_ / "copy1.txt", "the bytes");
    write_file(chosen_ / "sub" / "copy2.txt", "the bytes");
    write_file(outside_ / "copy-out.txt", "the bytes");
    write_file(outside_ / "sub" / "copy2.txt", "the bytes");
  }

  // The action is added with emplace, so delete is a default that a caller's own action overrides.
  // The plan is assigned and replaces one given in the options. The chosen folder alone is passed
  // as scanned, which is what puts the other tree outside.
  jobs::RunResult apply(const std::vector<std::pair<fs::path, std::vector<fs::path>>>& plan,
                        std::map<std::string, std::string> options = {}) {
    options.emplace("action", "delete");
    options["apply_plan_json"] = plan_json(plan);
    return run(request_for({chosen_}, options));
  }

  // The whole tree after the job: the originals minus the removed entries.
  void expect_tree_without(std::map<std::string, std::string> before,
                           const std::vector<std::string>& removed) {
    for (const std::string& name : removed) {
      // erase has to report one entry, so a misspelt name or a file that was not there before
      // fails the test instead of being passed over. Names are relative to the root, as in
      // chosen/copy1.txt.
      EXPECT_EQ(before.erase(name), 1U) << name;
    }
    EXPECT_EQ(snapshot(dir_.path()), before);
  }

  // gtest builds a new fixture object for each test, so files removed by one test are back for the
  // next.
  testing::TempDir dir_;
  fs::path chosen_;
  fs::path outside_;
};

TEST_F(DuplicatePlanTest, TrapsAreRefusedAndTrueCopiesRemoved) {
  fs::create_symlink(outside_ / "copy-out.txt", chosen_ / "link-out.txt");
  // A hard link is a second name for the kept file's own data and not a copy: reading it shows
  // equal bytes, and just the file identity tells it apart from a true duplicate.
  fs::create_hard_link(chosen_ / "keep.txt", chosen_ / "hard-keep.txt");
  write_file(chosen_ / "system-like" / "copy3.txt", "the bytes");
  // The changed text is nine bytes long like the others, so a check of the size alone would let it
  // through.
  write_file(chosen_ / "changed.txt", "THE BYTES");
  platform::set_extra_protected_prefixes({(chosen_ / "system-like").string()});
  // Taken after the traps are laid, so the links and the protected file are part of what must
  // survive.
  const auto before = snapshot(dir_.path());
  // The fourth target is the kept file itself, spelled with a dot in its path. Comparing path
  // texts would not notice it, and deleting it would lose the file that was to be kept.
  const jobs::RunResult result = apply({{chosen_ / "keep.txt",
                                         {outside_ / "copy-out.txt", chosen_ / "link-out.txt",
                                          chosen_ / "hard-keep.txt", chosen_ / "." / "keep.txt",
                                          chosen_ / "system-like" / "copy3.txt",
                                          chosen_ / "changed.txt", chosen_ / "gone.txt",
                                          chosen_ / "copy1.txt", chosen_ / "sub" / "copy2.txt"}}});
  // Cleared right after the run and before the first ASSERT, so that a failed check cannot leave
  // the prefix set for other tests.
  platform::set_extra_protected_prefixes({});
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Duplicate cleanup complete.");
  // The list has the file name and one reason for each refused target, in the order of the plan.
  // The plan names nine targets: seven are listed here and the last two are removed, so a refusal
  // does not stop the targets after it.
  EXPECT_EQ(result.skipped_file_names,
            (std::vector<std::string>{"copy-out.txt (outside the scanned folders)",
                                      "link-out.txt (not a regular file)",
                                      "hard-keep.txt (same file as the kept copy)",
                                      "keep.txt (same file as the kept copy)",
                                      "copy3.txt (protected location)",
                                      "changed.txt (changed since the scan)",
                                      "gone.txt (file not found)"}));
  EXPECT_EQ(result.summary, "Cleanup complete. 2 duplicate file(s) removed. 7 file(s) could not be processed.");
  EXPECT_EQ(result.output_count, 2);
  // Two removed copies of nine bytes make 18. The refused targets add nothing to either byte
  // count.
  EXPECT_EQ(result.bytes_before, 18);
  EXPECT_EQ(result.bytes_after, 0);
  expect_tree_without(before, {"chosen/copy1.txt", "chosen/sub/copy2.txt"});
  const Json& payload = *result.payload;
  EXPECT_EQ(payload["duplicate_groups"][0]["duplicates"],
            Json::array({(chosen_ / "copy1.txt").string(), (chosen_ / "sub/copy2.txt").string()}));
  // The plan text built by plan_json gives no size_bytes, and the group shows 0 here although its
  // files have nine bytes.
  EXPECT_EQ(payload["duplicate_groups"][0]["size_bytes"], 0);
}

TEST_F(DuplicatePlanTest, KeeperFailuresSpareEveryTarget) {
  // The link leads to a regular file inside the chosen folder with the right bytes, so being a
  // link is the one reason to refuse it as keeper.
  fs::create_symlink(chosen_ / "copy1.txt", chosen_ / "keeper-link");
  struct Case {
    const char* name;
    fs::path keeper;
    std::string reason;
  };
  const Case cases[] = {
      {"missing", chosen_ / "nothing", "kept copy is missing"},
      {"a link", chosen_ / "keeper-link", "kept copy is not a regular file"},
      {"outside", outside_ / "copy-out.txt", "kept copy is outside the scanned folders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = snapshot(dir_.path());
    // The target is a true copy, so these runs show that the keeper is checked before a target may
    // go. The reason is reported against the target's name, since that is the file left undone.
    const jobs::RunResult result = apply({{c.keeper, {chosen_ / "copy1.txt"}}});
    EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"copy1.txt (" + c.reason + ")"});
    expect_tree_without(before, {});
  }
  // Unreadable keeper: nothing is removed unchecked.
  const testing::ScopedFileFault fault([&](platform::FileOperation operation, const fs::path& path) {
    // An error number of 0 lets an operation go ahead. Opening the kept file is all that fails,
    // with EACCES: it still exists and is a regular file, so the earlier checks on it pass.
    return platform::FileFault{.error_number = operation == platform::FileOperation::open_file &&
                                                       path == chosen_ / "keep.txt"
                                                   ? EACCES
                                                   : 0};
  });
  const auto before = snapshot(dir_.path());
  const jobs::RunResult result = apply({{chosen_ / "keep.txt", {chosen_ / "copy1.txt"}}});
  EXPECT_EQ(result.skipped_file_names,
            std::vector<std::string>{"copy1.txt (kept copy could not be read)"});
  expect_tree_without(before, {});
}

TEST_F(DuplicatePlanTest, ContentRewrittenWithEqualSize) {
  // Equal in length to the old text, so the difference shows in the bytes and not in the size.
  write_file(chosen_ / "copy1.txt", "THE BYTES");
  // The reason depends on the comparison method. Under content_hash the files had equal content
  // when they were grouped, so a difference means a later change. Under size or name the content
  // was not what grouped them, so the text says that it differs from the kept copy.
  const struct {
    const char* method;
    const char* reason;
  } cases[] = {{"content_hash", "changed since the scan"},
               {"size", "content differs from the kept copy"},
               {"name", "content differs from the kept copy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const auto before = snapshot(dir_.path());
    const jobs::RunResult result =
        apply({{chosen_ / "keep.txt", {chosen_ / "copy1.txt"}}}, {{"compare_method", c.method}});
    EXPECT_EQ(result.skipped_file_names,
              std::vector<std::string>{"copy1.txt (" + std::string(c.reason) + ")"});
    expect_tree_without(before, {});
  }
}

// The start of a file is overwritten while the last hash of the copy or of the kept file is
// past it, so both hashes still agree: the times that moved on the open file refuse the group,
// and the only other copy of the old bytes stays.
TEST_F(DuplicatePlanTest, OverwrittenDuringTheLastHash) {
  // At 196,608 bytes the file is expected to take more than one read, which leaves room for a
  // write after its start has been hashed.
  const std::string bytes(3 * 65536, 'd');
  const fs::path moved = dir_ / "moved";
  fs::create_directories(moved);
  const fs::path keeper = chosen_ / "big-keep";
  const fs::path target = chosen_ / "big-copy";
  const std::map<std::string, std::string> delete_options;
  const std::map<std::string, std::string> move_options = {{"action", "move"},
                                                           {"move_folder", moved.string()}};
  const struct {
    const char* name;
    const std::map<std::string, std::string>& options;
    fs::path read;         // the file whose second read triggers the write
    fs::path overwritten;  // the file written to
  } cases[] = {
      {"copy during its hash, delete", delete_options, target, target},
      {"copy during its hash, move", move_options, target, target},
      {"kept file during its hash, delete", delete_options, keeper, keeper},
      {"kept file during its hash, move", move_options, keeper, keeper},
      {"kept file during the copy's hash, delete", delete_options, target, keeper},
      {"kept file during the copy's hash, move", move_options, target, keeper},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before has left one of the two files with a changed start, so both are written
    // afresh.
    write_file(keeper, bytes);
    write_file(target, bytes);
    // So that the write below moves the time whatever the clock's grain.
    set_time(keeper, 1'000'000'000);
    set_time(target, 1'000'000'000);
    int reads = 0;
    const testing::ScopedFileFault fault(
        [&](platform::FileOperation operation, const fs::path& path) {
          // The counter stands last in the condition, so it counts reads of the one watched file.
          // Testing for exactly 2 makes the write happen once, and not again at later reads.
          if (operation == platform::FileOperation::read && path == c.read && ++reads == 2) {
            // Opening for both reading and writing keeps the file's content; opening for writing
            // alone would cut it to zero bytes and give the change away by its size. The stream
            // closes at the end of this block, so the bytes are written out before the hook
            // returns.
            std::fstream file(c.overwritten, std::ios::in | std::ios::out | std::ios::binary);
            file.write("overwritten", 11);
          }
          return platform::FileFault{};
        });
    const jobs::RunResult result = apply({{keeper, {target}}}, c.options);
    // Without a second read the write would not have happened, and the checks below would prove
    // nothing.
    EXPECT_GE(reads, 2);
    EXPECT_EQ(result.skipped_file_names,
              std::vector<std::string>{"big-copy (changed since the scan)"});
    EXPECT_EQ(result.output_count, 0);
    const fs::path other = c.overwritten == keeper ? target : keeper;
    // Compared as booleans: a failure would print 192 KiB.
    EXPECT_TRUE(read_file(c.overwritten) == "overwritten" + bytes.substr(11));
    EXPECT_TRUE(read_file(other) == bytes) << other;
    // In the move rounds this shows that a refused copy leaves nothing behind at the destination.
    EXPECT_TRUE(fs::is_empty(moved));
  }
}

TEST_F(DuplicatePlanTest, FolderSwappedForALinkOut) {
  // Swapped before the plan arrives: the target now resolves outside.
  fs::rename(chosen_ / "sub", dir_ / "moved-sub");
  fs::create_directory_symlink(outside_ / "sub", chosen_ / "sub");
  auto before = snapshot(dir_.path());
  jobs::RunResult result = apply({{chosen_ / "keep.txt", {chosen_ / "sub" / "copy2.txt"}}});
  EXPECT_EQ(result.skipped_file_names,
            std::vector<std::string>{"copy2.txt (outside the scanned folders)"});
  expect_tree_without(before, {});

  // Swapped between the checks and the act.
  fs::remove(chosen_ / "sub");
  fs::rename(dir_ / "moved-sub", chosen_ / "sub");
  const testing::ScopedFileFault fault([&](platform::FileOperation operation, const fs::path& path) {
    // The swap is tied to the moment the tool opens sub as a folder. The link test makes it happen
    // once: at a later open sub is already a link, and a second rename would run into the
    // moved-sub that now exists.
    if (operation == platform::FileOperation::open_folder && path == chosen_ / "sub" &&
        !fs::is_symlink(chosen_ / "sub")) {
      fs::rename(chosen_ / "sub", dir_ / "moved-sub");
      fs::create_directory_symlink(outside_ / "sub", chosen_ / "sub");
    }
    return platform::FileFault{};
  });
  result = apply({{chosen_ / "keep.txt", {chosen_ / "sub" / "copy2.txt"}}});
  EXPECT_EQ(result.skipped_file_names,
            std::vector<std::string>{"copy2.txt (changed since the scan)"});
  // The hook itself changes the tree, so no snapshot is compared. Instead the two files that could
  // have been hit are read: the one behind the link and the original in its moved folder.
  EXPECT_EQ(read_file(outside_ / "sub" / "copy2.txt"), "the bytes");
  EXPECT_EQ(read_file(dir_ / "moved-sub" / "copy2.txt"), "the bytes");
}

// A folder swapped for a link to another chosen folder: where the link leads is inside, but the
// file there is not the one the plan names, and neither it nor the kept copy is reached.
TEST_F(DuplicatePlanTest, FolderSwappedForALinkWithinTheChosenFolder) {
  write_file(chosen_ / "other" / "copy2.txt", "the bytes");
  write_file(chosen_ / "other" / "keep.txt", "the bytes");
  fs::rename(chosen_ / "sub", dir_ / "moved-sub");
  fs::create_directory_symlink(chosen_ / "other", chosen_ / "sub");
  const auto before = snapshot(dir_.path());
  const jobs::RunResult target_swapped =
      apply({{chosen_ / "keep.txt", {chosen_ / "sub" / "copy2.txt"}}});
  EXPECT_EQ(target_swapped.skipped_file_names,
            std::vector<std::string>{"copy2.txt (changed since the scan)"});
  // Here the swapped folder is on the keeper's path. The file reached is regular, inside and equal
  // in content, and still the target is spared, because it may go only against the very file the
  // plan names.
  const jobs::RunResult keeper_swapped =
      apply({{chosen_ / "sub" / "keep.txt", {chosen_ / "copy1.txt"}}});
  EXPECT_EQ(keeper_swapped.skipped_file_names,
            std::vector<std::string>{"copy1.txt (changed since the scan)"});
  expect_tree_without(before, {});
}

TEST_F(DuplicatePlanTest, InjectedSystemFailures) {
  const fs::path moved = dir_ / "moved";
  fs::create_directories(moved);
  struct Case {
    const char* name;
    std::map<std::string, std::string> options;
    platform::FileOperation operation;
    int error_number;
    std::vector<std::string> expected_failures;
    std::vector<std::string> expected_removed;
    std::map<std::string, std::string> expected_added;
  };
  // The first case leaves the options empty, so apply fills in delete; the busy file stays and the
  // system's message becomes the reason. In the second, EXDEV from rename is no failure: the file
  // is copied and the source removed, so the list of failures is empty. The busy case leaves
  // copy1.txt in place, which the second case needs.
  const Case cases[] = {
      {"busy on delete", {}, platform::FileOperation::remove, EBUSY,
       {"copy1.txt (Device or resource busy (os error 16))"}, {}, {}},
      {"cross-device move copies, then removes", {{"action", "move"}, {"move_folder", moved.string()}},
       platform::FileOperation::rename, EXDEV, {}, {"chosen/copy1.txt"},
       {{"moved/copy1.txt", "the bytes"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = snapshot(dir_.path());
    // Only the act on the chosen copy fails: a rename inside the move folder never crosses a
    // device.
    const testing::ScopedFileFault fault(
        [&](platform::FileOperation operation, const fs::path& path) {
          const bool is_chosen_copy = path.parent_path() == chosen_;
          return platform::FileFault{
              .error_number = operation == c.operation && is_chosen_copy ? c.error_number : 0};
        });
    const jobs::RunResult result = apply({{chosen_ / "keep.txt", {chosen_ / "copy1.txt"}}}, c.options);
    EXPECT_EQ(result.skipped_file_names, c.expected_failures);
    // The arrivals are added to the earlier snapshot and the departures taken out below, so the
    // final comparison covers both ends of a move in one go.
    for (const auto& [name, bytes] : c.expected_added) {
      before[name] = bytes;
    }
    expect_tree_without(before, c.expected_removed);
  }

  // A failed cross-device copy leaves no partial copy and the source in place.
  write_file(chosen_ / "copy1.txt", "the bytes");
  const auto before = snapshot(dir_.path());
  // The rename of the chosen copy fails with EXDEV, which forces the fallback, and the copy then
  // fails for lack of space.
  const testing::ScopedFileFault fault([&](platform::FileOperation operation,
                                           const fs::path& path) {
    const bool is_chosen_copy = path.parent_path() == chosen_;
    return platform::FileFault{
        .error_number = operation == platform::FileOperation::rename && is_chosen_copy ? EXDEV
                        : operation == platform::FileOperation::copy                   ? ENOSPC
                                                                                       : 0};
  });
  const jobs::RunResult result =
      apply({{chosen_ / "keep.txt", {chosen_ / "copy1.txt"}}},
            {{"action", "move"}, {"move_folder", moved.string()}});
  // The reason names the failed copy, not the rename before it, since EXDEV alone would not have
  // stopped the move.
  EXPECT_EQ(result.skipped_file_names,
            std::vector<std::string>{"copy1.txt (No space left on device (os error 28))"});
  expect_tree_without(before, {});
}

TEST_F(DuplicatePlanTest, ScanAndReportPlansTouchNothing) {
  for (const char* action : {"scan", "report"}) {
    SCOPED_TRACE(action);
    const auto before = snapshot(dir_.path());
    // Under these actions the target outside the chosen folder counts as found, although a delete
    // plan refuses such a file. Just the absent file cannot be processed. That leaves two files of
    // nine bytes, and the 18 bytes are the same before and after because nothing is removed.
    const jobs::RunResult result = apply(
        {{chosen_ / "keep.txt", {chosen_ / "copy1.txt", outside_ / "copy-out.txt", chosen_ / "gone"}}},
        {{"action", action}});
    EXPECT_EQ(result.summary,
              "Cleanup complete. 2 duplicate file(s) found. 1 file(s) could not be processed.");
    EXPECT_EQ(result.output_count, 2);
    EXPECT_EQ(result.bytes_before, 18);
    EXPECT_EQ(result.bytes_after, 18);
    expect_tree_without(before, {});
  }
}

TEST_F(DuplicatePlanTest, StopBeforeTheFirstGroup) {
  jobs::JobContext context;
  // Stopped before the run begins. The plan holds a true copy that would otherwise be deleted, so
  // an unchanged tree shows that the stop is looked at before the first group is acted on. apply
  // cannot be used here, as it makes its own context.
  context.cancel.cancel();
  const auto before = snapshot(dir_.path());
  const jobs::RunResult result = duplicate_finder_tool().run(
      request_for({chosen_}, {{"action", "delete"},
                              {"apply_plan_json",
                               plan_json({{chosen_ / "keep.txt", {chosen_ / "copy1.txt"}}})}}),
      context);
  // A stop is reported as not ok and as cancelled, so a caller has to look at the second flag to
  // tell it from a failure.
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.summary, "You stopped this task before it finished.");
  expect_tree_without(before, {});
}

TEST(DuplicateDryRunTest, CountsWithoutTouching) {
  testing::TempDir dir;
  write_file(dir / "a", "same");
  write_file(dir / "b", "same");
  write_file(dir / "c", "same");
  const auto before = snapshot(dir.path());
  // Of three equal files one is kept, which leaves two affected and 2 * 4 = 8 bytes. The folder
  // that does not exist adds a sentence to the text and does not turn the result into an error.
  const Result<std::string> summary = duplicate_finder_tool().dry_run(
      request_for({dir.path(), dir / "none"}, {{"action", "delete"}}));
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary,
            "1 duplicate group(s), 2 file(s) affected, 8 bytes reclaimable. 1 folder(s) could "
            "not be scanned.");
  EXPECT_EQ(snapshot(dir.path()), before);
  // A dry run refuses bad options with the same text as the option reader.
  EXPECT_EQ(duplicate_finder_tool().dry_run(request_for({}, {})).error(),
            "Choose at least one folder to scan.");

  // Through the job runner: a dry-run result, and a refusal as a failed one.
  jobs::JobContext dry;
  dry.dry_run = true;
  // The flag in the context makes the runner ask for the dry run although the action is delete.
  // The tool's text becomes the summary, and without a missing folder its last sentence is absent.
  const jobs::RunResult planned =
      jobs::run_job(request_for({dir.path()}, {{"action", "delete"}}), dry, tool_table());
  EXPECT_TRUE(planned.ok);
  EXPECT_EQ(planned.message, "Dry run complete.");
  EXPECT_EQ(planned.summary, "1 duplicate group(s), 2 file(s) affected, 8 bytes reclaimable.");
  // This context does not ask for a dry run, so a real run is refused. The reader's error text
  // becomes the message of the result, and the tree is compared once more to show that nothing was
  // deleted first.
  const jobs::RunResult refused = jobs::run_job(
      request_for({dir.path()}, {{"compare_method", "md5"}}), jobs::JobContext{}, tool_table());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "Unknown comparison method 'md5'.");
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
}  // namespace corvanthel::tools
