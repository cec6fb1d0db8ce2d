// The disk clean-up scan: totals, big files, folder rows, Desktop and Downloads figures, old
// installers, refused locations, the shared budget of visits, a stop between locations, and
// the size text.
#include "core/tools/housekeeping/cleanup_disk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/file_status.hpp"
#include "core/platform/mounts.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// Ages in these tests are counted in seconds, so eight days is 8 * 86,400 = 691,200.
constexpr std::int64_t kDay = 86'400;

// ftruncate sets the length without writing data, so a file of a gigabyte takes next to no disk
// blocks. The tests may therefore create hundreds of them, as long as the scan adds up file
// lengths and not allocated blocks. A failed ASSERT here leaves only this helper; the calling test
// runs on.
void write_sparse(const fs::path& path, std::int64_t size) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Moves the access and modification times back by the given seconds. Call it after the last write
// to the file, because a later write would set the modification time to the present again.
void age(const fs::path& path, std::int64_t seconds) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const timespec when{
      .tv_sec = std::chrono::duration_cast<std::chrono::seconds>(now).count() - seconds,
      .tv_nsec = 0};
  const timespec times[2] = {when, when};
  // With AT_SYMLINK_NOFOLLOW a link would get the new times itself, and its target would keep its
  // own.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Builds the job request the scan reads its preset and additional locations from. The roots keep
// their order, which decides the order of scanning, of progress messages and of equally large
// results.
jobs::JobRequest scan_request(const std::string& preset, const std::vector<fs::path>& roots) {
  jobs::JobRequest request;
  request.tool_id = "cleanup_disk";
  request.options["scan_preset"] = preset;
  std::string joined;
  for (const fs::path& root : roots) {
    // The comma goes in front of every root but the first. Nothing is escaped, so a root whose
    // path contains a comma cannot be passed this way.
    joined += (joined.empty() ? "" : ",") + root.string();
  }
  request.options["extra_roots"] = joined;
  return request;
}

// Makes the mount list empty while it lives, so a deep scan does not pick up whatever is mounted
// on the machine running the tests. Without it the exact location counts and totals below would
// differ between machines.
class ScopedNoMounts {
 public:
  ScopedNoMounts() {
    platform::set_mount_list_provider([] { return std::vector<platform::MountEntry>{}; });
  }
  // This passes nullptr and does not put back an earlier provider, so a nested instance would end
  // the outer one's effect too.
  ~ScopedNoMounts() { platform::set_mount_list_provider(nullptr); }
  // A copy would clear the provider in its own destructor while the first object still relies on
  // it.
  ScopedNoMounts(const ScopedNoMounts&) = delete;
  ScopedNoMounts& operator=(const ScopedNoMounts&) = delete;
};

// Turns rows into "label=size" strings in payload order, so a comparison with the result checks
// the sorting as well as the values.
std::vector<std::string> rows_of(const Json& rows) {
  std::vector<std::string> out;
  for (const Json& row : rows) {
    out.push_back(row["label"].get<std::string>() + "=" +
                  std::to_string(row["size_bytes"].get<std::int64_t>()));
  }
  return out;
}

TEST(FormatScanSizeTest, UnitsAndOneDecimal) {
  // The unit is picked before rounding: 1,048,575 bytes are still below 1 MB, so they are divided
  // by 1024 to 1023.999 and shown as "1024.0 KB". TB is the last unit, which is why 2048 TB stays
  // in TB. Plain bytes get no decimal, and a negative size reads as zero.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {-5, "0 B"},
      {0, "0 B"},
      {1, "1 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741824, "1.0 GB"},
      {5LL << 40, "5.0 TB"},
      {2048LL << 40, "2048.0 TB"},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(format_scan_size(bytes), expected);
  }
}

TEST(OldInstallerTest, ExtensionAndSevenDays) {
  // A fixed present moment is passed in, so the seven-day edge can be tested to the nanosecond
  // without the real clock.
  constexpr std::int64_t kNow = 1'700'000'000;
  struct Case {
    const char* name;
    std::int64_t age_seconds;
    std::uint32_t modified_nanoseconds;
    bool expected;
  };
  // The age limit is inclusive: 7 * 86,400 = 604,800 seconds counts, while a modification one
  // nanosecond later does not. The extension is compared without regard to case and only the last
  // one matters, so "archive.tar.dmg" passes. A name that is nothing but ".exe" has no extension,
  // and a file dated in the future is not old.
  const std::vector<Case> cases = {
      {"Setup.EXE", 8 * kDay, 0, true},
      {"Setup.EXE", 6 * kDay, 0, false},
      {"pkg.deb", 7 * kDay, 0, true},
      {"late.msi", 7 * kDay, 1, false},  // 604,799.999... seconds
      {"future.rpm", -kDay, 0, false},
      {"archive.tar.dmg", 9 * kDay, 0, true},
      {".exe", 9 * kDay, 0, false},
      {"notes.txt", 9 * kDay, 0, false},
      {"trailing.", 9 * kDay, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.age_seconds));
    platform::FileStatus status;
    // A negative age puts the modification time after kNow; -kDay means one day ahead.
    status.modified_seconds = kNow - c.age_seconds;
    status.modified_nanoseconds = c.modified_nanoseconds;
    EXPECT_EQ(is_old_installer(c.name, status, kNow, 0), c.expected);
  }
}

TEST(CleanupDiskScanTest, AFullResultOverKnownFoldersAndExtraRoots) {
  testing::SandboxedApp app;
  // Cleared so that a value set on the machine running the test cannot influence the scan.
  const testing::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  const fs::path desktop = app.home() / "Desktop";
  const fs::path downloads = app.home() / "Downloads";
  const fs::path data = app.root() / "data";
  testing::write_file(desktop / "Setup.EXE", std::string(100, 'i'));
  age(desktop / "Setup.EXE", 8 * kDay);
  testing::write_file(desktop / "fresh.exe", std::string(10, 'f'));
  age(desktop / "fresh.exe", 6 * kDay);
  // The two sizes sit on either side of the limit: a file of exactly kBigFileBytes is listed as
  // big, and one a single byte shorter is not.
  write_sparse(downloads / "movies" / "big.mkv", kBigFileBytes);
  write_sparse(downloads / "movies" / "almost.mkv", kBigFileBytes - 1);
  // This installer is old enough and has a matching extension, yet the expected installer count
  // stays 1 with 100 bytes. Lying in an extra root, it adds to the total but not to the installer
  // figures.
  testing::write_file(data / "Setup.exe", std::string(7, 'd'));
  age(data / "Setup.exe", 30 * kDay);
  testing::write_file(data / "sub" / "a", std::string(5, 'a'));
  fs::create_directories(app.root() / "outside");
  testing::write_file(app.root() / "outside" / "huge", std::string(1000, 'o'));
  // The string is kept because a symbolic link's own size is the length of its target path. The
  // total includes that length and leaves out the 1000 bytes behind the link.
  const std::string target = (app.root() / "outside").string();
  fs::create_directory_symlink(target, data / "linked");
  testing::write_file(app.root() / "a-file", "f");

  testing::RecordingAppHandle handle;
  std::vector<std::string> messages;
  jobs::JobContext context;
  context.progress = [&](const jobs::JobProgress& update) { messages.push_back(update.message); };
  const jobs::RunResult result = cleanup_disk_tool().run(
      scan_request("fast", {data, app.root() / "a-file", app.root() / "gone", "/etc"}), context);

  ASSERT_TRUE(result.ok) << result.message;
  // In order: the two Desktop files, the two films, data/Setup.exe, data/sub/a and the link
  // itself.
  const std::int64_t total = 100 + 10 + kBigFileBytes + kBigFileBytes - 1 + 7 + 5 +
                             static_cast<std::int64_t>(target.size());
  EXPECT_EQ(result.message, "Disk scan complete.");
  EXPECT_EQ(result.summary, "Found " + format_scan_size(total) +
                                " across 3 scanned locations. 1 large file over 1 GB.");
  EXPECT_EQ(result.output_count, 1);
  // Before and after are equal because the scan only measures and frees nothing.
  EXPECT_EQ(result.bytes_before, total);
  EXPECT_EQ(result.bytes_after, total);
  // Progress is sent for a location before it is checked, so the three refused ones are announced
  // as well.
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Scanning Desktop...", "Scanning Downloads...",
                                      "Scanning data...", "Scanning a-file...", "Scanning gone...",
                                      "Scanning etc...", "Scan complete."}));
  ASSERT_TRUE(result.payload);
  const Json& payload = *result.payload;
  std::vector<std::string> keys;
  for (const auto& item : payload.items()) {
    keys.push_back(item.key());
  }
  // The keys are compared in the order they come out of the payload, so moving a field in the
  // result breaks this test.
  EXPECT_EQ(keys, (std::vector<std::string>{"total_bytes", "big_files", "big_folders", "insights",
                                            "scan_stats"}));
  EXPECT_EQ(payload["total_bytes"], total);
  EXPECT_EQ(payload["big_files"],
            Json::parse(R"([{"path":")" + (downloads / "movies/big.mkv").string() +
                        R"(","label":"big.mkv","size_bytes":1073741824}])"));
  // The link in data is no folder row; sub is.
  EXPECT_EQ(rows_of(payload["big_folders"]),
            (std::vector<std::string>{"movies=" + std::to_string(2 * kBigFileBytes - 1), "sub=5"}));
  // The percentage is rounded to the nearest whole number: the two rows hold all but some hundred
  // bytes of 2 GB, which gives 100. The folder count is 5 although there are only two rows, so it
  // must not be read as the number of rows. Comparing dumps also pins the field order.
  EXPECT_EQ(payload["insights"].dump(), Json({{"desktop_bytes", 110},
                                              {"downloads_bytes", 2 * kBigFileBytes - 1},
                                              {"old_installer_bytes", 100},
                                              {"old_installer_count", 1},
                                              {"concentration_percent", 100},
                                              {"concentration_folder_count", 5}})
                                            .dump());
  // Of six locations, Desktop, Downloads and data are scanned. The other three fail, each with its
  // own reason, and do not make the job fail.
  EXPECT_EQ(
      payload["scan_stats"].dump(),
      Json(
          {{"locations_total", 6},
           {"locations_scanned", 3},
           {"failed_count", 3},
           {"failed_locations",
            {{{"path", (app.root() / "a-file").string()}, {"reason", "Path is not a folder."}},
             {{"path", (app.root() / "gone").string()}, {"reason", "Location could not be found."}},
             {{"path", "/etc"}, {"reason", "This location is protected and cannot be scanned."}}}},
           {"walk_budget_hit", false}})
          .dump());
}

TEST(CleanupDiskScanTest, DeepCountsAFileReachedTwiceOnceAndRefusesTheRoot) {
  testing::SandboxedApp app;
  const ScopedNoMounts no_mounts;
  // Points at a folder that is never created, to show that a missing data folder is reported as
  // failed and not left out.
  const testing::ScopedEnv no_local("LOCALAPPDATA", (app.root() / "local").string());
  const fs::path desktop = app.home() / "Desktop";
  write_sparse(desktop / "old.pkg", kBigFileBytes);
  age(desktop / "old.pkg", 10 * kDay);
  // The Desktop walk reaches old.pkg, and the Home walk reaches it again, once through the
  // Desktop and once through a hard link beside it.
  fs::create_hard_link(desktop / "old.pkg", app.home() / "same.pkg");
  const jobs::RunResult result =
      cleanup_disk_tool().run(scan_request("deep", {}), jobs::JobContext{});
  ASSERT_TRUE(result.ok) << result.message;
  const Json& payload = *result.payload;
  // The same file is met three times, but its bytes enter the total once.
  EXPECT_EQ(payload["total_bytes"], kBigFileBytes);
  ASSERT_EQ(payload["big_files"].size(), 1U);
  // The path reported is the one reached first, through the Desktop location, and not the hard
  // link in Home.
  EXPECT_EQ(payload["big_files"][0]["path"], (desktop / "old.pkg").string());
  EXPECT_EQ(payload["insights"]["desktop_bytes"], kBigFileBytes);
  EXPECT_EQ(payload["insights"]["old_installer_count"], 1);
  // Desktop, the data folder (missing), Home and "/".
  EXPECT_EQ(payload["scan_stats"]["locations_total"], 4);
  EXPECT_EQ(
      payload["scan_stats"]["failed_locations"].dump(),
      Json::parse(R"([{"path":")" + (app.root() / "local").string() +
                  R"(","reason":"Location could not be found."},)"
                  R"({"path":"/","reason":"This location is protected and cannot be scanned."}])")
          .dump());
  // Desktop is a first-level folder of Home and still gets its full size, although its file was
  // already counted in the Desktop location. Folder sizes are measured independently of the
  // total's record of files seen. The link same.pkg lies loose in Home and makes no row.
  EXPECT_EQ(rows_of(payload["big_folders"]),
            (std::vector<std::string>{"Desktop=" + std::to_string(kBigFileBytes)}));
  EXPECT_EQ(result.summary, "Found 1.0 GB across 2 scanned locations. 1 large file over 1 GB.");
}

TEST(CleanupDiskScanTest, TheConcentrationCountsARowInsideAnotherOnce) {
  testing::SandboxedApp app;
  const ScopedNoMounts no_mounts;
  const testing::ScopedEnv no_local("LOCALAPPDATA", (app.root() / "local").string());
  const fs::path desktop = app.home() / "Desktop";
  // Desktop holds 300 + 100 + 50 = 450 bytes. Home adds 100 in a folder and 100 loose, which makes
  // 650.
  testing::write_file(desktop / "old-stuff" / "a", std::string(300, 'a'));
  testing::write_file(desktop / "x" / "b", std::string(100, 'b'));
  testing::write_file(desktop / "loose", std::string(50, 'c'));
  testing::write_file(app.home() / "other" / "d", std::string(100, 'd'));
  testing::write_file(app.home() / "loose", std::string(100, 'e'));
  const jobs::RunResult result =
      cleanup_disk_tool().run(scan_request("deep", {}), jobs::JobContext{});
  ASSERT_TRUE(result.ok) << result.message;
  const Json& payload = *result.payload;
  EXPECT_EQ(payload["total_bytes"], 650);
  // Home's Desktop row holds the Desktop location's rows: Desktop and other, 550 of 650 bytes.
  EXPECT_EQ(rows_of(payload["big_folders"]),
            (std::vector<std::string>{"Desktop=450", "old-stuff=300", "x=100", "other=100"}));
  // 550 / 650 is 84.6 percent, rounded to 85. Adding all four rows would give 950 bytes, more than
  // the whole total, because old-stuff and x lie inside Desktop.
  EXPECT_EQ(payload["insights"]["concentration_percent"], 85);
}

TEST(CleanupDiskScanTest, BigFilesLargestFirstEqualSizesAsFoundAtMost200) {
  testing::SandboxedApp app;
  const fs::path first = app.root() / "first";
  const fs::path second = app.root() / "second";
  // Equal sizes in two locations show that the order of finding decides a tie, so the sort must be
  // stable.
  write_sparse(first / "equal", kBigFileBytes + 5);
  write_sparse(second / "equal", kBigFileBytes + 5);
  write_sparse(second / "largest", kBigFileBytes + 9);
  // Together with the three files above this makes 253 big files, well over the limit of 200.
  for (int i = 0; i < 250; ++i) {
    write_sparse(second / "many" / std::to_string(i), kBigFileBytes);
  }
  const jobs::RunResult result =
      cleanup_disk_tool().run(scan_request("fast", {first, second}), jobs::JobContext{});
  ASSERT_TRUE(result.ok);
  const Json& files = (*result.payload)["big_files"];
  ASSERT_EQ(files.size(), 200U);
  EXPECT_EQ(files[0]["path"], (second / "largest").string());
  EXPECT_EQ(files[1]["path"], (first / "equal").string());
  EXPECT_EQ(files[2]["path"], (second / "equal").string());
  // The output count and the summary use the list after it was cut to 200, not the 253 files
  // found.
  EXPECT_EQ(result.output_count, 200);
  EXPECT_NE(result.summary.find("200 large files over 1 GB."), std::string::npos);
  EXPECT_NE(result.summary.find("across 2 scanned locations"), std::string::npos);
}

TEST(CleanupDiskScanTest, AMountPointIsALeafWithoutARow) {
  testing::SandboxedApp app;
  const fs::path root = app.root() / "root";
  testing::write_file(root / "mounted" / "inside", std::string(50, 'm'));
  testing::write_file(root / "plain" / "inside", std::string(3, 'p'));
  // The hook makes one ordinary folder look as if it were on another device, so no real mount is
  // needed. An error number of 0 lets every file operation succeed.
  const testing::ScopedFileFault fault([&](platform::FileOperation, const fs::path& path) {
    return platform::FileFault{.error_number = 0, .is_other_device = path == root / "mounted"};
  });
  const jobs::RunResult result =
      cleanup_disk_tool().run(scan_request("fast", {root}), jobs::JobContext{});
  const Json& payload = *result.payload;
  // A directory's own size depends on the file system, so it is read here and not written as a
  // number. The mount point adds this size to the total, and the 50 bytes inside it are left out.
  const auto listed =
      static_cast<std::int64_t>(platform::status_not_following(root / "mounted").size_bytes);
  EXPECT_EQ(payload["total_bytes"], 3 + listed);
  EXPECT_EQ(rows_of(payload["big_folders"]), std::vector<std::string>{"plain=3"});
}

// loc/a holds 10, 20 and 30 bytes, loc/b 1 and 2, loc/f 100: the folder pass makes 7 visits,
// the main walk 9.
struct BudgetTree {
  // Must stay the first member, because the two paths below are built from it.
  testing::TempDir temp;
  fs::path loc = temp / "loc";
  fs::path later = temp / "later";
  // The folder pass visits a with its three files and b with its two, 4 + 3 = 7. The main walk
  // visits loc itself and the eight entries below it, 9. All files together hold 60 + 3 + 100 =
  // 163 bytes.
  BudgetTree() {
    testing::write_file(loc / "a" / "x", std::string(10, 'x'));
    testing::write_file(loc / "a" / "y", std::string(20, 'y'));
    testing::write_file(loc / "a" / "z", std::string(30, 'z'));
    testing::write_file(loc / "b" / "p", "p");
    testing::write_file(loc / "b" / "q", "qq");
    testing::write_file(loc / "f", std::string(100, 'f'));
    testing::write_file(later / "c" / "r", "rrr");
  }
};

TEST(CleanupDiskBudgetTest, VisitsCountTwiceInFirstLevelFoldersAndTheFlagStopsEverything) {
  BudgetTree tree;
  struct Case {
    const char* name;
    std::uint64_t budget;
    bool is_hit;
    std::int64_t total;             // -1: short of the whole, by what the listing order put last
    std::vector<std::string> rows;  // first location's rows by label
    std::uint64_t visits;
  };
  // The visit that goes over the budget is still counted, so a budget of 15 ends at 16 visits with
  // the flag set, while 16 ends at 16 without it. With 7, the folder pass uses everything up and
  // the main walk stops at visit 8, on loc itself, before adding a byte.
  const std::vector<Case> cases = {
      {"room for both passes", 16, false, 163, {"a=60", "b=3"}, 16},
      {"the main walk's last visit", 15, true, -1, {"a=60", "b=3"}, 16},
      {"the folder pass exactly", 7, true, 0, {"a=60", "b=3"}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, because visits and the flag add up in this object across calls.
    CleanupScanTotals totals;
    const InsightFolders folders;
    scan_cleanup_location(tree.loc, c.budget, runtime::CancelFlag{}, folders, totals);
    EXPECT_EQ(totals.is_budget_hit, c.is_hit);
    if (c.total >= 0) {
      EXPECT_EQ(totals.total_bytes, c.total);
    } else {
      EXPECT_LT(totals.total_bytes, 163);
    }
    std::vector<std::string> rows;
    for (const CleanupBigFolder& row : totals.folder_rows) {
      rows.push_back(row.label + "=" + std::to_string(row.size_bytes));
    }
    // Folders are listed in whatever order the file system gives, so the rows are sorted before
    // comparing.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(totals.visits, c.visits);
  }
}

TEST(CleanupDiskScanTest, AFolderRowCountsAFileReachedTwiceInsideItOnce) {
  // loc/a/x and its hard link loc/a/deep/x2, and loc/b/x3 linked to the same file: a counts it
  // once, b counts it too (each folder is measured on its own), the location total once.
  testing::TempDir temp;
  const fs::path loc = temp / "loc";
  testing::write_file(loc / "a" / "x", std::string(10, 'x'));
  fs::create_directories(loc / "a" / "deep");
  fs::create_directories(loc / "b");
  fs::create_hard_link(loc / "a" / "x", loc / "a" / "deep" / "x2");
  fs::create_hard_link(loc / "a" / "x", loc / "b" / "x3");
  testing::write_file(loc / "b" / "y", "yy");
  CleanupScanTotals totals;
  // The budget is far above what this tree needs, so the sums cannot be cut short.
  scan_cleanup_location(loc, 1000, runtime::CancelFlag{}, InsightFolders{}, totals);
  ASSERT_FALSE(totals.is_budget_hit);
  std::vector<std::string> rows;
  for (const CleanupBigFolder& row : totals.folder_rows) {
    rows.push_back(row.label + "=" + std::to_string(row.size_bytes));
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"a=10", "b=12"}));
  // 10 bytes for the linked file and 2 for y.
  EXPECT_EQ(totals.total_bytes, 12);
}

TEST(CleanupDiskBudgetTest, RunningOutInTheFirstLocationLeavesLaterOnesEmptyButScanned) {
  BudgetTree tree;
  CleanupScanTotals totals;
  const InsightFolders folders;
  scan_cleanup_location(tree.loc, 3, runtime::CancelFlag{}, folders, totals);
  ASSERT_TRUE(totals.is_budget_hit);
  EXPECT_EQ(totals.total_bytes, 0);
  const std::uint64_t visits = totals.visits;
  // The same limit is passed again because it applies to the visits gathered in totals, not to
  // each location. No new allowance comes with the second call.
  scan_cleanup_location(tree.later, 3, runtime::CancelFlag{}, folders, totals);
  EXPECT_EQ(totals.total_bytes, 0);
  // a, b and c each keep a row even when there was no budget left to measure them, so an empty row
  // does not prove an empty folder.
  ASSERT_EQ(totals.folder_rows.size(), 3U);
  EXPECT_EQ(totals.folder_rows.back().label, "c");
  EXPECT_EQ(totals.folder_rows.back().size_bytes, 0);
  EXPECT_EQ(totals.visits, visits + 2);  // c's measurement and the main walk's first visit
}

TEST(CleanupDiskScanTest, AStopBetweenLocationsDropsEverything) {
  BudgetTree tree;
  write_sparse(tree.loc / "big", kBigFileBytes);
  jobs::JobContext context;
  int scans = 0;
  context.progress = [&](const jobs::JobProgress& update) {
    // The counter goes up only for messages that start with "Scanning". This test makes no Desktop
    // or Downloads, so the second such message belongs to later.
    if (update.message.rfind("Scanning", 0) == 0 && ++scans == 2) {
      context.cancel.cancel();
    }
  };
  testing::SandboxedApp app;
  // The stop lands after the second location's progress, before its walk; the scan then
  // answers the stopped result at the third location.
  const jobs::RunResult result = cleanup_disk_tool().run(
      scan_request("fast", {tree.loc, tree.later, tree.loc / "a"}), context);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "You stopped this task before it finished.");
  EXPECT_EQ(result.summary, result.message);
  // The first location was scanned in full and held a big file, but a stopped job hands over no
  // partial result.
  EXPECT_FALSE(result.payload);
  EXPECT_EQ(result.output_count, 0);
}

}  // namespace
}  // namespace corvanthel::tools
