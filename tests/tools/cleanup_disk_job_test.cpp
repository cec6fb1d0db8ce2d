// The disk clean-up as a job and its commands through the headless host.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "core/json.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel {
namespace {

namespace fs = std::filesystem;

// What the scan counts, by du: every file and link at its apparent size, a file with two
// hard-link paths once, no folder.
std::int64_t du_figure(const fs::path& tree) {
  // The -b option gives apparent sizes and counts a hard-linked file once, but it adds the size of
  // each folder too. The second command sums the folders alone, and the difference leaves files
  // and links.
  const testing::ShellRun du =
      testing::run_shell("du -sb " + testing::shell_quoted(tree) + " | cut -f1");
  const testing::ShellRun folders =
      testing::run_shell("find " + testing::shell_quoted(tree) +
                         " -type d -printf '%s\\n' | awk '{s+=$1} END {print s}'");
  EXPECT_EQ(du.exit_code, 0);
  return std::stoll(du.output) - std::stoll(folders.output);
}

TEST(CleanupDiskJobTest, ScanThroughTheHostMatchesDu) {
  testing::SandboxedApp app;
  const fs::path tree = app.root() / "tree";
  // A fixed seed gives the same sizes on each run, so a mismatch can be repeated.
  std::mt19937 random(7);
  for (int folder = 0; folder < 12; ++folder) {
    // The remainder spreads 12 folders over four top folders: folders 0, 4 and 8 go below top-0.
    // That is why four big folders are expected.
    const fs::path dir =
        tree / ("top-" + std::to_string(folder % 4)) / ("level-" + std::to_string(folder));
    for (int file = 0; file < 15; ++file) {
      testing::write_file(dir / ("f" + std::to_string(file)), std::string(random() % 5000, 'x'));
    }
  }
  // The two paths lie in different top folders, so the scan has to recognise one file across
  // folders to count it once.
  fs::create_hard_link(tree / "top-0" / "level-0" / "f1", tree / "top-1" / "hard");
  // A link counts as the length of its target text, 19 bytes here, not as the size of the file it
  // leads to.
  fs::create_symlink("../top-0/level-0/f2", tree / "top-2" / "link");
  // Leads back to the sandbox root, which contains the tree; a scan that followed it would leave
  // the tree and go round again.
  fs::create_directory_symlink(app.root(), tree / "top-3" / "loop");
  testing::write_file(tree / "empty", "");

  const Json request = {{"tool_id", "cleanup_disk"},
                        {"inputs", Json::array()},
                        {"urls", Json::array()},
                        {"dry_run", false},
                        {"options", {{"scan_preset", "balanced"}, {"extra_roots", tree.string()}}}};
  const Json snapshot = testing::start_job_and_wait(request);
  ASSERT_TRUE(snapshot.is_object()) << snapshot.dump();
  const Json& result = snapshot["result"];
  EXPECT_EQ(result["ok"], true) << result.dump();
  const Json& payload = result["cleanup_disk"];
  EXPECT_EQ(payload["total_bytes"].get<std::int64_t>(), du_figure(tree));
  EXPECT_EQ(payload["big_folders"].size(), 4U);
  // The comparison with du means something only if the walk was complete, so it must not have
  // stopped at its budget.
  EXPECT_EQ(payload["scan_stats"]["walk_budget_hit"], false);
}

TEST(CleanupDiskJobTest, TheHostAnswersThePathCommands) {
  testing::SandboxedApp app;
  const fs::path folder = app.root() / "folder";
  testing::write_file(folder / "a", "12345");
  testing::write_file(folder / "b", "123");
  const std::string invoke = testing::shell_quoted(testing::bin_dir() / "corvanthel-invoke");
  // Passes the arguments as one quoted JSON text and joins standard error to the output, so that
  // refusals can be searched too.
  const auto run = [&](const std::string& command, const Json& args) {
    return testing::run_shell(invoke + " " + command + " " + testing::shell_quoted(args.dump()) +
                              " 2>&1");
  };
  // The sizes are summed, 5 + 3 = 8, and printed as a bare number.
  const testing::ShellRun size =
      run("stat_paths", {{"paths", {(folder / "a").string(), (folder / "b").string()}}});
  EXPECT_EQ(size.exit_code, 0);
  EXPECT_EQ(size.output, "8\n");
  // The steps build on each other: "a" is deleted for 5 bytes, emptying the folder then removes
  // "b", and revealing "a" fails because it has gone.
  const testing::ShellRun deleted =
      run("cleanup_disk_delete_file", {{"path", (folder / "a").string()}});
  EXPECT_EQ(deleted.exit_code, 0) << deleted.output;
  EXPECT_EQ(Json::parse(deleted.output)["bytes_reclaimed"], 5);
  const testing::ShellRun emptied = run("cleanup_disk_empty_folder", {{"path", folder.string()}});
  EXPECT_EQ(emptied.exit_code, 0) << emptied.output;
  EXPECT_EQ(Json::parse(emptied.output)["message"], "Folder emptied.");
  const testing::ShellRun gone = run("reveal_path_in_folder", {{"path", (folder / "a").string()}});
  EXPECT_EQ(gone.exit_code, 1);
  EXPECT_NE(gone.output.find("Path no longer exists."), std::string::npos);
  // Emptying removes what the folder holds and keeps the folder.
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace corvanthel
