// Byte totals near the largest signed 64-bit value, over sparse files on a tmpfs: the path
// commands, the disk clean-up scan, the temporary files scan and the duplicate finder all stop
// at the largest value instead of wrapping below zero.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/tools/housekeeping/cleanup_disk.hpp"
#include "core/tools/housekeeping/duplicate_file_finder.hpp"
#include "core/tools/housekeeping/path_commands.hpp"
#include "core/tools/housekeeping/temp_files_cleaner.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// The kinds the window reads the activity history with: the built-in tools'.
state::ActivityKinds totals_history_kinds() {
  // Built from the tool table on the first call and kept for the later ones.
  static const std::vector<state::ActivityKind> kinds = jobs::activity_kinds(tool_table());
  return kinds;
}

// Two files of this size add up to 2^63, one more than kLargest; that makes it the smallest equal
// pair that goes past the limit.
constexpr std::uint64_t kHalf = std::uint64_t{1} << 62;
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

jobs::JobRequest request(std::string tool_id, std::vector<fs::path> inputs,
                         std::map<std::string, std::string> options) {
  jobs::JobRequest out;
  out.tool_id = std::move(tool_id);
  out.inputs = std::move(inputs);
  out.options = std::move(options);
  return out;
}

// Each case lays out its files, has every counter read them, and empties the folder last, because
// that step removes what the others count.
TEST(ByteTotals, SparseFilesNearTheLimit) {
  testing::SandboxedApp app;
  const fs::path big = app.root() / "big";
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sizes;
    std::int64_t total;
    std::int64_t reclaimable;  // the duplicate finder's, copies grouped by size
  };
  // Only files of equal size are grouped, and one of each group is kept. {10, 10, 30} totals 50
  // with 10 reclaimable. Three files of 2^62 leave two spare copies, 2^63 bytes, so the
  // reclaimable figure stops at kLargest as well as the total.
  const std::vector<Case> cases = {
      {"a few bytes", {10, 10, 30}, 50, 10},
      {"two files that make the largest value exactly", {kHalf, kHalf - 1}, kLargest, 0},
      {"two files one byte past it", {kHalf, kHalf}, kLargest, static_cast<std::int64_t>(kHalf)},
      {"three files of 2^62 bytes", {kHalf, kHalf, kHalf}, kLargest, kLargest},
      {"the largest file and one byte", {static_cast<std::uint64_t>(kLargest), 1}, kLargest, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Mounted anew for each case, so no file of an earlier case is counted.
    const testing::ScopedMount mount = testing::ScopedMount::tmpfs(big);
    if (!mount.is_mounted()) {
      GTEST_SKIP() << "sparse files this large need a tmpfs: " << mount.refusal();
    }
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      files.push_back(big / ("folder-" + std::to_string(i)) / "file");
      fs::create_directories(files.back().parent_path());
      const int fd = ::open(files.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      // Sets the length without writing data, so even a file of 2^62 bytes takes up almost no
      // memory. The cast keeps the value, since no size in the table is above kLargest.
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.sizes[i])), 0) << files.back();
      ::close(fd);
    }

    EXPECT_EQ(stat_paths(files), c.total);

    const jobs::RunResult scan = cleanup_disk_tool().run(
        request("cleanup_disk", {}, {{"scan_preset", "fast"}, {"extra_roots", big.string()}}),
        jobs::JobContext{});
    ASSERT_TRUE(scan.ok) << scan.message;
    EXPECT_EQ((*scan.payload)["total_bytes"], c.total);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(scan.summary.rfind("Found " + format_scan_size(c.total) + " across", 0), 0U)
        << scan.summary;

    {
      // Points the user's temporary folder at the mount for this one scan; the block ends it
      // before the duplicate finder runs.
      const testing::ScopedEnv tmpdir("TMPDIR", big.string());
      const jobs::RunResult temp = temp_files_cleaner_tool().run(
          request("temp_files_cleaner", {}, {{"category_ids", "user_temp"}}), jobs::JobContext{});
      ASSERT_TRUE(temp.ok) << temp.message;
      EXPECT_EQ((*temp.payload)["total_bytes"], c.total);
      EXPECT_EQ(temp.summary.rfind("Found " + temp_size_text(c.total) + " that", 0), 0U)
          << temp.summary;
    }

    const jobs::RunResult duplicates =
        duplicate_finder_tool().run(request("duplicate_file_finder", {big},
                                            {{"compare_method", "size"}, {"file_scope", "all"}}),
                                    jobs::JobContext{});
    ASSERT_TRUE(duplicates.ok) << duplicates.message;
    // The leading blank makes the number match as a whole: without it, an expected 0 would also be
    // found in "10 bytes".
    EXPECT_NE(duplicates.summary.find(" " + std::to_string(c.reclaimable) + " bytes reclaimable."),
              std::string::npos)
        << duplicates.summary;

    const Result<CleanupDiskActionResult> emptied =
        cleanup_disk_empty_folder(big.string(), totals_history_kinds());
    ASSERT_TRUE(emptied) << emptied.error();
    EXPECT_EQ(emptied->bytes_reclaimed, c.total);
    // The folder itself must remain, as it is the mount point.
    EXPECT_TRUE(fs::is_empty(big));
  }
}

}  // namespace
}  // namespace corvanthel::tools
