// The duplicate finder as a job through the headless host: a scan of a generated tree finds
// exactly the tree's true groups.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>

#include "core/json.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel {
namespace {

namespace fs = std::filesystem;

TEST(DuplicateFinderJobTest, ScanThroughTheHostFindsTheTruth) {
  testing::TempDir temp;
  const fs::path one = temp / "one";
  const fs::path two = temp / "two";
  std::mt19937 random(23);
  const auto bytes_of = [&](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
      byte = static_cast<char>(random());
    }
    return bytes;
  };
  // Truth: two content groups; everything else is unique, a link, or a hard link.
  std::set<std::set<std::string>> truth;
  const std::string shared = bytes_of(70'000);
  testing::write_file(one / "photo.jpg", shared);
  testing::write_file(one / "deep" / "er" / "photo copy.jpg", shared);
  testing::write_file(two / "photo, again.jpg", shared);
  truth.insert({(one / "photo.jpg").string(), (one / "deep/er/photo copy.jpg").string(),
                (two / "photo, again.jpg").string()});
  const std::string small = bytes_of(100);
  testing::write_file(one / "\xC3\xA9t\xC3\xA9.txt", small);
  testing::write_file(two / ".hidden" / "small.txt", small);
  truth.insert({(one / "\xC3\xA9t\xC3\xA9.txt").string(), (two / ".hidden/small.txt").string()});
  // Empty files free nothing, and a killed run's partial copy is no one's duplicate.
  testing::write_file(one / "empty-a", "");
  testing::write_file(two / "empty-b", "");
  testing::write_file(two / ".corvanthel-partial-0a1b2c3d-photo.jpg", shared);
  std::string near = shared;
  near[near.size() / 2] ^= 1;
  testing::write_file(two / "same size, one byte off.jpg", near);
  fs::create_hard_link(one / "\xC3\xA9t\xC3\xA9.txt", one / "deep" / "hard.txt");
  fs::create_symlink(one / "photo.jpg", two / "link.jpg");
  fs::create_directory_symlink(one, two / "link-to-one");
  fs::create_directory_symlink(temp.path(), one / "deep" / "er" / "grandparent");
  ASSERT_EQ(::mkfifo((two / "pipe").c_str(), 0600), 0);

  const Json request = {{"request",
                         {{"tool_id", "duplicate_file_finder"},
                          {"inputs", {one.string(), two.string()}},
                          {"urls", Json::array()},
                          {"dry_run", false},
                          {"options", {{"action", "scan"}}}}}};
  const std::string command = "CORVANTHEL_ACTIVITY_DIR=" + testing::shell_quoted(temp / "data") +
                              " " + testing::shell_quoted(testing::bin_dir() / "corvanthel-invoke") +
                              " --wait-job start_job " + testing::shell_quoted(request.dump()) +
                              " 2>/dev/null";
  const testing::ShellRun run = testing::run_shell(command);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const Json snapshot = Json::parse(run.output);
  EXPECT_EQ(snapshot["state"], "finished");
  const Json& payload = snapshot["result"]["duplicate_finder"];
  // The hard link is the same file as the first path met for it; either path stands for it.
  const std::string hard = (one / "deep/hard.txt").string();
  std::set<std::set<std::string>> found;
  for (const Json& group : payload["scan_groups"]) {
    std::set<std::string> paths;
    for (const Json& file : group["files"]) {
      const std::string path = file["path"].get<std::string>();
      paths.insert(path == hard ? (one / "\xC3\xA9t\xC3\xA9.txt").string() : path);
    }
    EXPECT_EQ(paths.size(), group["files"].size());
    found.insert(paths);
  }
  EXPECT_EQ(found, truth);
  EXPECT_EQ(payload["duplicate_group_count"], 2);
  EXPECT_EQ(snapshot["result"]["output_count"], 3);
}

}  // namespace
}  // namespace corvanthel
