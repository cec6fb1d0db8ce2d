// Commands that take a path refuse a path text no file can have, in their own words, before
// any system call sees it cut short at the NUL (where it would name the file before it).
#include "core/app/command_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/jobs/job_manager.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::app {
namespace {

namespace fs = std::filesystem;

std::string with_nul_after(const fs::path& path, std::string_view rest) {
  return path.string() + '\0' + std::string(rest);
}

TEST(PathArgumentsTest, PathNoFileCanHaveIsRefusedInTheCommandsOwnWords) {
  testing::SandboxedApp sandbox;
  testing::TempDir dir;
  testing::write_file(dir / "keep.bin", "ten bytes!");
  testing::write_file(dir / "folder/inside.bin", "kept");
  jobs::JobManagerState state(tools::tool_table());
  const commands::CommandContext context{.app = nullptr, .state = &state};
  struct Case {
    const char* command;
    Json args;
    std::string expected_error;
  };
  const Case cases[] = {
      {.command = "cleanup_disk_delete_file",
       .args = {{"path", with_nul_after(dir / "keep.bin", ".tmp")}},
       .expected_error = "Path is not a file."},
      {.command = "cleanup_disk_empty_folder",
       .args = {{"path", with_nul_after(dir / "folder", "/junk")}},
       .expected_error = "Path is not a folder."},
      {.command = "reveal_path_in_folder",
       .args = {{"path", with_nul_after(dir / "keep.bin", "x")}},
       .expected_error = "Path no longer exists."},
      {.command = "probe_video_dimensions_command",
       .args = {{"path", with_nul_after(dir / "keep.bin", ".mp4")}},
       .expected_error = "Could not read video dimensions for that file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Result<Json> answer = invoke_command(context, c.command, c.args);
    ASSERT_FALSE(answer.ok()) << answer->dump();
    EXPECT_EQ(answer.error(), c.expected_error);
  }

  // A scan answers the problem inside its record, and the sum counts only real files.
  const Result<Json> scan =
      invoke_command(context, "scan_tool_input",
                     {{"toolId", "pdf_compress"}, {"path", with_nul_after(dir / "keep.bin", "")}});
  ASSERT_TRUE(scan.ok()) << scan.error();
  EXPECT_EQ((*scan)["error"], "That path does not exist.");
  EXPECT_EQ((*scan)["accepted_paths"], Json::array());
  const Result<Json> sum = invoke_command(
      context, "stat_paths",
      {{"paths", {(dir / "keep.bin").string(), with_nul_after(dir / "keep.bin", ".tmp")}}});
  ASSERT_TRUE(sum.ok()) << sum.error();
  EXPECT_EQ(*sum, 10);

  EXPECT_EQ(testing::read_file(dir / "keep.bin"), "ten bytes!");
  EXPECT_EQ(testing::read_file(dir / "folder/inside.bin"), "kept");
  EXPECT_FALSE(fs::exists(sandbox.data_dir() / "activity"));
}

}  // namespace
}  // namespace corvanthel::app
