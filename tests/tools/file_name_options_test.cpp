// Options that become part of output names, across the tools: a value that would leave the
// output's folder is refused before anything is planned or written.
#include <gtest/gtest.h>

#include "core/jobs/job_runner.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

jobs::JobRequest tool_request(const std::string& tool_id, const fs::path& folder) {
  jobs::JobRequest request;
  request.tool_id = tool_id;
  request.inputs = {folder / "a.pdf", folder / "b.pdf"};
  request.output = folder / "combined.pdf";
  request.output_dir = folder / "out";
  request.password = "secret";
  request.visual_inputs = {folder / "a.pdf"};
  return request;
}

TEST(FileNameOptions, EveryToolRefusesNamesThatLeaveTheFolder) {
  struct Case {
    const char* tool_id;
    const char* key;
  };
  const Case cases[] = {
      {"pdf_compress", "destination_suffix"}, {"pdf_compress", "new_folder_name"},
      {"pdf_compress", "unique_substring"},   {"pdf_split", "destination_suffix"},
      {"pdf_split", "unique_substring"},      {"pdf_merge", "unique_substring"},
      {"audio_convert", "destination_suffix"}, {"audio_convert", "new_folder_name"},
      {"audio_convert", "unique_substring"},  {"audio_edit", "destination_suffix"},
      {"audio_edit", "unique_substring"},     {"video_convert", "destination_suffix"},
      {"video_convert", "unique_substring"},
      {"pdf_password", "unique_substring"},   {"video_edit", "destination_suffix"},
      {"video_edit", "unique_substring"},     {"video_merge", "unique_substring"},
      {"video_from_audio", "destination_suffix"}, {"video_from_audio", "unique_substring"},
  };
  const std::string refused_values[] = {"-x/../../outside/victim", "/tmp/x", ".", "..",
                                        std::string("a\0b", 3)};
  TempDir dir;
  testing::touch_pdf(dir / "a.pdf");
  testing::touch_pdf(dir / "b.pdf");
  for (const Case& c : cases) {
    for (const std::string& value : refused_values) {
      SCOPED_TRACE(std::string(c.tool_id) + " " + c.key + "=" + value);
      jobs::JobRequest request = tool_request(c.tool_id, dir.path());
      request.options[c.key] = value;
      const jobs::RunResult result =
          jobs::run_job(request, jobs::JobContext{.dry_run = true}, tool_table());
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.message, "'" + value + "' cannot be used in a file name.");
    }
  }
}

TEST(FileNameOptions, RefusedNamesWriteNothingOutsideTheFolder) {
  TempDir dir;
  const fs::path docs = dir / "docs";
  testing::write_text_pdf(docs / "a.pdf", 1);
  testing::write_file(dir / "outside" / "victim.pdf", "keep me");

  struct Case {
    const char* name;
    std::map<std::string, std::string> options;
    fs::path must_stay_missing;
  };
  const Case cases[] = {
      {.name = "suffix climbing out, overwriting",
       .options = {{"destination_suffix", "-x/../../outside/victim"},
                   {"conflict_mode", "overwrite"}}},
      {.name = "absolute new folder",
       .options = {{"destination_mode", "new_folder"},
                   {"new_folder_name", (dir / "elsewhere").string()}},
       .must_stay_missing = dir / "elsewhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs::JobRequest request;
    request.tool_id = "pdf_compress";
    request.inputs = {docs / "a.pdf"};
    request.options = c.options;
    const jobs::RunResult result = jobs::run_job(request, jobs::JobContext{}, tool_table());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("cannot be used in a file name."), std::string::npos);
    EXPECT_EQ(testing::read_file(dir / "outside" / "victim.pdf"), "keep me");
    EXPECT_EQ(testing::file_names_in(docs), std::vector<std::string>{"a.pdf"});
    if (!c.must_stay_missing.empty()) {
      EXPECT_FALSE(fs::exists(c.must_stay_missing));
    }
  }
}

}  // namespace
}  // namespace corvanthel::tools
