// The file digests against b3sum, around the chunk and buffer edges, and their refusals.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>

#include "core/platform/file_actions.hpp"
#include "core/tools/housekeeping/content_hash.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// Takes the 64 hexadecimal digits of the 32-byte digest and drops the line end. The b3sum program
// must be installed, or the exit code check fails.
std::string b3sum_of(const fs::path& file) {
  const testing::ShellRun run = testing::run_shell("b3sum --no-names " + testing::shell_quoted(file));
  EXPECT_EQ(run.exit_code, 0);
  return run.output.substr(0, 64);
}

TEST(ContentHashTest, MatchesB3sum) {
  testing::TempDir dir;
  // The fixed seed gives the same bytes on every run, so a mismatch can be repeated.
  std::mt19937 random(7);
  // BLAKE3 works in chunks of 1024 bytes, so 1024 and 1025 are one full chunk and the start of a
  // second. The sizes around 65,536 test the same step for the read buffer, and 0 tests an empty
  // file.
  const size_t sizes[] = {0,         1,         1024,      1025,       65535,
                          65536,     65537,     3 * 65536, 5'000'001};
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
      byte = static_cast<char>(random());
    }
    const fs::path file = dir / ("f" + std::to_string(size));
    testing::write_file(file, bytes);
    auto opened = platform::open_regular_file(file);
    ASSERT_TRUE(opened);
    const Result<std::string> hash = hash_open_file(*opened);
    ASSERT_TRUE(hash) << hash.error();
    EXPECT_EQ(*hash, b3sum_of(file));
  }
}

TEST(ContentHashTest, RefusalsNameThePathAndTheSystemText) {
  testing::TempDir dir;
  testing::write_file(dir / "plain", "abc");
  fs::create_symlink(dir / "plain", dir / "link");
  // Opening a pipe for reading normally waits for a writer. None exists here, so a blocking open
  // would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    fs::path path;
    // Only the start is compared, which leaves the rest of the system's wording open.
    std::string expected_start;
  };
  const Case cases[] = {
      {"missing", dir / "none", "Could not read " + (dir / "none").string() + ": No such file"},
      {"link", dir / "link", "Could not read " + (dir / "link").string() + ": Too many levels"},
      {"fifo (never blocks)", dir / "fifo", "Could not read " + (dir / "fifo").string() + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<ContentDigest> digest = digest_file_contents(c.path);
    ASSERT_FALSE(digest);
    EXPECT_TRUE(digest.error().starts_with(c.expected_start)) << digest.error();
  }
  // Only reads fail, so the file opens normally and the error must come from the reading step. It
  // is set up after the loop to keep the cases above on real errors.
  const testing::ScopedFileFault fault([](platform::FileOperation operation, const fs::path&) {
    return platform::FileFault{.error_number =
                                   operation == platform::FileOperation::read ? EIO : 0};
  });
  const Result<ContentDigest> digest = digest_file_contents(dir / "plain");
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error(), "Could not read " + (dir / "plain").string() +
                                ": Input/output error (os error 5)");
}

}  // namespace
}  // namespace corvanthel::tools
