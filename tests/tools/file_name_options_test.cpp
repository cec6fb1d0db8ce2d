// Options that become part of output names, across the tools: a value that enters a name as it
// is and would leave the output's folder is refused before anything is planned or written; the
// unique-name marker is cleaned instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/jobs/job_runner.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Fills in inputs, both kinds of destination, a password and a visual input at once, so one
// request can go to each tool of the table and the callers add only the option under test. It
// creates nothing: a.pdf and b.pdf have to exist in the folder beforehand.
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

// Each key of each tool that enters a name as it is sent.
std::vector<std::pair<std::string, std::string>> name_part_keys() {
  std::vector<std::pair<std::string, std::string>> keys;
  for (const jobs::ToolEntry& entry : tool_table()) {
    for (const jobs::OptionDeclaration& declaration : entry.options) {
      // The declaration's flag picks the keys, so a newly flagged option is tested without an edit
      // here. The key unique_substring has to stay unflagged: the two tests below expect opposite
      // outcomes for a value such as "..".
      if (declaration.is_file_name_part) {
        keys.emplace_back(entry.id, declaration.key);
      }
    }
  }
  return keys;
}

TEST(FileNameOptions, EveryToolRefusesNamesThatLeaveTheFolder) {
  // A climb, an absolute path, the two dot names and a NUL. The NUL value needs its explicit
  // length of 3, as a string built from the bare literal would end after the "a".
  const std::string refused_values[] = {"-x/../../outside/victim", "/tmp/x", ".", "..",
                                        std::string("a\0b", 3)};
  TempDir dir;
  testing::touch_pdf(dir / "a.pdf");
  testing::touch_pdf(dir / "b.pdf");
  const std::vector<std::pair<std::string, std::string>> cases = name_part_keys();
  // Without a lower bound an empty list would pass with nothing checked. More keys may join, but
  // losing flags until fewer than nine remain fails here.
  EXPECT_GE(cases.size(), 9U);
  for (const auto& [tool_id, key] : cases) {
    for (const std::string& value : refused_values) {
      SCOPED_TRACE(tool_id + " " + key + "=" + value);
      jobs::JobRequest request = tool_request(tool_id, dir.path());
      request.options[key] = value;
      const jobs::RunResult result =
          jobs::run_job(request, jobs::JobContext{.dry_run = true}, tool_table());
      EXPECT_FALSE(result.ok);
      // The whole text is compared because a tool could turn down this generic request for another
      // reason, and a false ok alone would not show that the name was refused.
      EXPECT_EQ(result.message, "'" + value + "' cannot be used in a file name.");
    }
  }
}

// The unique-name marker is always cleaned before it enters a name, so no tool refuses it.
TEST(FileNameOptions, NoToolRefusesTheUniqueMarker) {
  // Four of these values are refused by the test above when they arrive under a name part key; as
  // a marker they have to pass.
  const std::string markers[] = {"my/tag", "a\tb/c.d", "a.b", "/tmp/x", ".", "..",
                                 std::string("a\0b", 3)};
  TempDir dir;
  testing::touch_pdf(dir / "a.pdf");
  testing::touch_pdf(dir / "b.pdf");
  for (const jobs::ToolEntry& entry : tool_table()) {
    const bool has_marker =
        std::any_of(entry.options.begin(), entry.options.end(),
                    [](const jobs::OptionDeclaration& d) { return d.key == "unique_substring"; });
    if (!has_marker) {
      continue;
    }
    const std::string tool_id(entry.id);
    for (const std::string& marker : markers) {
      SCOPED_TRACE(tool_id + " unique_substring=" + marker);
      jobs::JobRequest request = tool_request(tool_id, dir.path());
      request.options["unique_substring"] = marker;
      const jobs::RunResult result =
          jobs::run_job(request, jobs::JobContext{.dry_run = true}, tool_table());
      // Only the refusal text is looked for, not ok: a tool may still fail on these inputs for
      // reasons that have nothing to do with the marker.
      EXPECT_EQ(result.message.find("cannot be used in a file name"), std::string::npos)
          << result.message;
    }
  }
}

TEST(FileNameOptions, TheUniqueMarkerIsCleanedIntoTheName) {
  TempDir dir;
  testing::FakeHelpers fakes;
  // The loop leaves the last argument in the variable, and the script writes "made" there, so the
  // content shows which path ffmpeg was given as its output.
  fakes.add_script("ffmpeg", "for last; do :; done\nprintf made > \"$last\"\n");
  testing::add_media_ffprobe(fakes);
  testing::write_file(dir / "a.wav", "sound");
  struct Case {
    std::string marker;
    std::string expected;  // the name with T for the time stamp
  };
  // Separators, dots and control characters drop out, outer blanks are trimmed and an inner blank
  // becomes a hyphen: " /../x y " ends as x-y. A marker with nothing left, such as "..", adds no
  // part of its own and only the stamp remains.
  const Case cases[] = {
      {.marker = "a\tb/c.d", .expected = "a-converted-abcd-T.mp3"},
      {.marker = "my/tag", .expected = "a-converted-mytag-T.mp3"},
      {.marker = " /../x y ", .expected = "a-converted-x-y-T.mp3"},
      {.marker = "..", .expected = "a-converted-T.mp3"},
      {.marker = std::string("a\0b", 3), .expected = "a-converted-ab-T.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    // Takes the plain output name, so that the new file has to move on to a name with marker and
    // stamp.
    testing::write_file(dir / "a-converted.mp3", "earlier");
    jobs::JobRequest request;
    request.tool_id = "audio_convert";
    request.inputs = {dir / "a.wav"};
    request.options = {{"unique_substring", c.marker}};
    const jobs::RunResult result = jobs::run_job(request, jobs::JobContext{}, tool_table());
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.file_names.size(), 1U);
    // The stamp changes with the clock, so its 14 digits before the extension are replaced:
    // a-converted-ab-12345678901234.mp3 is compared as a-converted-ab-T.mp3.
    const std::regex stamp("-[0-9]{14}\\.");
    EXPECT_EQ(std::regex_replace(result.file_names[0], stamp, "-T."), c.expected);
    EXPECT_EQ(testing::read_file(dir / result.file_names[0]), "made");
    EXPECT_EQ(testing::read_file(dir / "a-converted.mp3"), "earlier");
    // Leaves only the earlier file for the next case, so no case depends on the one before.
    fs::remove(dir / result.file_names[0]);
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
  // With the suffix appended, the first output would be docs/a-x/../../outside/victim.pdf, which
  // resolves to the victim file written above; overwrite mode removes the conflict check that
  // could otherwise spare it. It leaves must_stay_missing empty, which skips the last check.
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
    // Not a dry run, so a value that slipped through would really be written and show up in the
    // checks below.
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
