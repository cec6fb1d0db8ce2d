// Whole-file reads of files a user or the system names: never blocked by a FIFO or a device,
// regular files only, the cap counted in bytes read.
#include "core/platform/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "kit/test_kit.hpp"

namespace corvanthel::platform {
namespace {

namespace fs = std::filesystem;

// Opening a FIFO for reading normally waits for a writer, and /dev/zero never reaches an end, so a
// reader that lost its file type check would hang here rather than fail.
TEST(ReadWholeFile, RefusesWhatIsNoRegularFileAndWhatIsOverTheCap) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // These two sizes pin the edge of the cap: a file of exactly 4 * kMiB bytes is read, one byte
  // more is refused.
  testing::write_file(dir / "at-cap", std::string(4 * kMiB, 'x'));
  testing::write_file(dir / "over-cap", std::string(4 * kMiB + 1, 'x'));
  // Followed, the link yields the 4 * kMiB bytes of its target; with follows_last_link off, the
  // read must fail with the text for ELOOP instead.
  fs::create_symlink(dir / "at-cap", dir / "link");

  const FileReadOptions capped{.max_bytes = 4 * kMiB};
  struct Case {
    const char* name;
    fs::path path;
    FileReadOptions options;
    std::optional<size_t> expected_size;  // none: refused or failed
    std::string expected_error;
  };
  const Case cases[] = {
      {.name = "FIFO without a writer", .path = dir / "fifo",
       .expected_error = "not a regular file."},
      {.name = "endless device", .path = "/dev/zero", .options = capped,
       .expected_error = "not a regular file."},
      {.name = "folder", .path = dir.path(), .expected_error = "not a regular file."},
      {.name = "exactly at the cap", .path = dir / "at-cap", .options = capped,
       .expected_size = 4 * kMiB},
      {.name = "one byte over the cap", .path = dir / "over-cap", .options = capped,
       .expected_error = "larger than 4 MiB."},
      {.name = "no cap", .path = dir / "over-cap", .expected_size = 4 * kMiB + 1},
      {.name = "link followed", .path = dir / "link", .expected_size = 4 * kMiB},
      {.name = "link not followed", .path = dir / "link",
       .options = {.follows_last_link = false},
       .expected_error = system_error_text(ELOOP)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileRead read = read_whole_file(c.path, c.options);
    // The assertion ends the whole test on a failed read, so the size is never taken from empty
    // contents.
    if (c.expected_size) {
      ASSERT_TRUE(read.contents.has_value()) << read.error_text;
      EXPECT_EQ(read.contents->size(), *c.expected_size);
    } else {
      EXPECT_FALSE(read.contents.has_value());
      // Every path here exists, so a refusal must not be reported as a missing file.
      EXPECT_FALSE(read.is_not_found);
      EXPECT_EQ(read.error_text, c.expected_error);
    }
  }
}

TEST(ReadWholeFile, SystemFilesThatReportNoSizeReadWhole) {
  // /proc files give st_size 0: only the bytes read count against the cap.
  const FileRead read = read_whole_file("/proc/self/status", {.max_bytes = 4 * kMiB});
  ASSERT_TRUE(read.contents.has_value()) << read.error_text;
  EXPECT_NE(read.contents->find("Name:"), std::string::npos);
  // The file holds more than 8 bytes, so the cap must trip during reading; a check of st_size
  // alone would see 0 and let it through.
  EXPECT_TRUE(read_whole_file("/proc/self/status", {.max_bytes = 8}).is_refused);
}

}  // namespace
}  // namespace corvanthel::platform
