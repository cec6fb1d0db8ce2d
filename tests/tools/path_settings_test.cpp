// Settings that name a folder refuse a text no folder can have, in the tool's own words, where
// the text cut short at its NUL would name a folder that is there.
#include <gtest/gtest.h>

#include <string>

#include "core/jobs/job_runner.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// Runs three jobs through run_job, one per tool, each with the same unusable folder text in its
// destination setting, and compares the whole refusal message. Each request runs first as a dry
// run and then for real, against one shared temporary folder. A last look at the folder that the
// shortened text would name shows that no run wrote there.
TEST(PathSettings, FolderNoFileCanHaveIsRefusedInTheToolsWords) {
  testing::TempDir dir;
  fs::create_directories(dir / "scan");
  fs::create_directories(dir / "elsewhere");
  testing::touch_pdf(dir / "a.pdf");
  // Adding the NUL as a char keeps it inside the string, and "/chosen" follows it. Code that reads
  // this through c_str() stops at "elsewhere", which exists, so a plain existence check on that
  // reading would pass.
  const std::string cut_short = (dir / "elsewhere").string() + '\0' + "/chosen";
  struct Case {
    const char* name;
    jobs::JobRequest request;
    // Compared in full: the two PDF messages quote the setting with its NUL and the text after it,
    // while the duplicate finder answers with a fixed sentence.
    std::string expected;
  };
  const Case cases[] = {
      {.name = "duplicates moved into it",
       .request = {.tool_id = "duplicate_file_finder",
                   .inputs = {dir / "scan"},
                   .options = {{"action", "move"}, {"move_folder", cut_short}}},
       .expected = "The move destination folder does not exist."},
      {.name = "locked copies saved into it",
       .request = {.tool_id = "pdf_password",
                   .inputs = {dir / "a.pdf"},
                   .password = "secret",
                   .options = {{"destination_mode", "output_directory"},
                               {"destination_folder", cut_short}}},
       .expected = "'" + cut_short +
                   "' cannot be used as a path: it holds a character no file name can have."},
      {.name = "compressed copies saved into it",
       .request = {.tool_id = "pdf_compress",
                   .inputs = {dir / "a.pdf"},
                   .options = {{"destination_mode", "directory"},
                               {"destination_folder", cut_short}}},
       .expected = "'" + cut_short +
                   "' cannot be used as a path: it holds a character no file name can have."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A preview must refuse with the same words as the real run, or the user would learn of the
    // bad setting too late.
    for (const bool dry_run : {true, false}) {
      const jobs::RunResult result =
          jobs::run_job(c.request, jobs::JobContext{.dry_run = dry_run}, tool_table());
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.message, c.expected);
    }
  }
  // Checked once, after all six runs.
  EXPECT_EQ(testing::file_names_in(dir / "elsewhere"), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvanthel::tools
