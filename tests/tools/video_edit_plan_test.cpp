/*
 * Checks how a job request becomes a plan that pairs video inputs with output paths. Requests are
 * built in memory and pass through read_video_edit_options, which settles the operations and
 * destination, and then plan_video_edit, which finds the videos, names the outputs and refuses
 * collisions. Many cases use paths that do not exist, because naming needs only the path text; the
 * others build real files, links and pipes in a temporary folder of their own.
 */
#include "core/tools/media/video_edit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The shortest valid list, used where the edit itself does not matter and only paths or options
// are tested.
constexpr const char* kMute = R"([{"kind":"mute"}])";

// An absent output folder and an empty path are different arguments here: std::nullopt leaves the
// field unset, while fs::path() sets it to empty text. The refusal cases use both.
jobs::JobRequest request_of(std::vector<fs::path> inputs,
                            std::map<std::string, std::string> options,
                            std::optional<fs::path> output_dir = std::nullopt,
                            std::optional<std::string> preset = std::nullopt) {
  jobs::JobRequest request;
  request.tool_id = "video_edit";
  request.inputs = std::move(inputs);
  request.options = std::move(options);
  request.output_dir = std::move(output_dir);
  request.preset = std::move(preset);
  return request;
}

// Runs both stages and passes on an error from the first as the plan's error, so a test can expect
// one message without knowing which stage produced it.
Result<VideoEditPlan> plan_of(const jobs::JobRequest& request) {
  auto options = read_video_edit_options(request);
  if (!options) {
    return std::move(options).take_error();
  }
  return plan_video_edit(*options);
}

// Paths are compared as strings because fs::path equality ignores repeated separators:
// "/out//a.mp4" would equal "/out/a.mp4", and a change in spelling would be missed.
std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& path : paths) {
    out.push_back(path.string());
  }
  return out;
}

TEST(VideoEditOptions, ReadsTheRequest) {
  auto none = read_video_edit_options(request_of({}, {{"operations", kMute}}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Choose at least one file or folder.");

  // A blank "operations" entry still hides the fallback key, so the valid list under
  // "video_edit_operations" is not read. The fallback counts only when the first key is absent.
  auto hidden = read_video_edit_options(
      request_of({"/v/a.mp4"}, {{"operations", "  "}, {"video_edit_operations", kMute}}));
  ASSERT_FALSE(hidden.ok());
  EXPECT_EQ(hidden.error(), "Add at least one edit operation.");

  auto fallback = read_video_edit_options(request_of({"/v/a.mp4"}, {{"video_edit_operations", kMute}}));
  ASSERT_TRUE(fallback.ok()) << fallback.error();
  EXPECT_EQ(fallback->operations.size(), 1U);

  auto over_preset = read_video_edit_options(
      request_of({"/v/a.mp4"}, {{"operations", kMute}}, std::nullopt, "builtin-tiktok"));
  ASSERT_TRUE(over_preset.ok());
  ASSERT_EQ(over_preset->operations.size(), 1U);
  EXPECT_EQ(over_preset->operations[0].kind, VideoEditOperationKind::mute);

  // Blank text does give way to a preset, here with its three operations.
  auto blank_preset = read_video_edit_options(
      request_of({"/v/a.mp4"}, {{"operations", "\t"}}, std::nullopt, "builtin-tiktok"));
  ASSERT_TRUE(blank_preset.ok());
  EXPECT_EQ(blank_preset->operations.size(), 3U);

  // The destination mode ignores case but the conflict mode does not: "Overwrite" is not
  // recognised, so unique names stay on.
  auto words = read_video_edit_options(request_of(
      {"/v/a.mp4"},
      {{"operations", kMute}, {"destination_mode", "Output_Directory"}, {"conflict_mode", "Overwrite"}}));
  ASSERT_TRUE(words.ok());
  EXPECT_EQ(words->destination.mode, runtime::DestinationMode::output_directory);
  EXPECT_TRUE(words->destination.unique_names);
  EXPECT_EQ(words->destination.suffix, "-edited");
  EXPECT_EQ(words->destination.unique_marker, "cvnl");

  // Modes are not trimmed, so " new_folder" falls back to the suffix beside the source. The
  // destination suffix keeps its blanks at this stage and is trimmed only when the output is
  // named.
  auto padded = read_video_edit_options(request_of(
      {"/v/a.mp4"}, {{"operations", kMute}, {"destination_mode", " new_folder"},
                     {"conflict_mode", "overwrite"}, {"destination_suffix", " -x "}}));
  ASSERT_TRUE(padded.ok());
  EXPECT_EQ(padded->destination.mode, runtime::DestinationMode::in_place_suffix);
  EXPECT_FALSE(padded->destination.unique_names);
  EXPECT_EQ(padded->destination.suffix, " -x ");
}

// When a request has several faults, the stage reached first decides the message, so moving a
// check changes what the user is told.
TEST(VideoEditPlan, RefusesInTheirOrder) {
  TempDir temp;
  fs::create_directories(temp / "empty1");
  fs::create_directories(temp / "empty2");
  write_file(temp / "empty1" / "notes.txt", "x");
  struct Case {
    const char* name;
    jobs::JobRequest request;
    std::string expected;
  };
  // The first operation is good and the second is not, which shows that checking goes on past the
  // first.
  const std::string bad_trim = R"([{"kind":"mute"},{"kind":"trim","duration_seconds":0}])";
  // The first case also lacks an output folder, yet the trim fault is reported, since operations
  // are checked before the destination. A single picked folder without videos is named in the
  // message; two folders, or files without a video extension, get the general text.
  const Case cases[] = {
      {"check before destination",
       request_of({"/v/a.mp4"}, {{"operations", bad_trim}, {"destination_mode", "directory"}}),
       "Trim length must be greater than 0 seconds."},
      {"output folder missing",
       request_of({"/v/a.mp4"}, {{"operations", kMute}, {"destination_mode", "directory"}}),
       "Choose where to save the new files."},
      // Not the working folder of the process, where nobody chose to write.
      {"an output folder of empty text",
       request_of({"/v/a.mp4"}, {{"operations", kMute}, {"destination_mode", "directory"}},
                  fs::path()),
       "Choose where to save the new files."},
      {"one empty folder", request_of({temp / "empty1"}, {{"operations", kMute}}),
       "No supported video files were found under '" + (temp / "empty1").string() + "'."},
      {"two empty folders", request_of({temp / "empty1", temp / "empty2"}, {{"operations", kMute}}),
       "No supported video files were found in the selected items."},
      {"files without video names", request_of({"/v/a.txt", "/v/b"}, {{"operations", kMute}}),
       "No supported video files were found in the selected items."},
      {"a new folder name leaving the folder",
       request_of({"/v/a.mp4"}, {{"operations", kMute}, {"new_folder_name", "../up"}}),
       "'../up' cannot be used in a file name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = plan_of(c.request);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), c.expected);
  }
}

// Overwrite mode is on throughout so that the names stay predictable, with no unique marker added.
TEST(VideoEditPlan, NamesEachOutput) {
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::map<std::string, std::string> options;
    std::optional<fs::path> output_dir;
    std::vector<std::string> outputs;
    std::string output_root;
  };
  const std::map<std::string, std::string> overwrite = {{"operations", kMute},
                                                        {"conflict_mode", "overwrite"}};
  // Works on a copy of the shared options, so one case's extra entries cannot leak into another.
  auto with = [&](std::map<std::string, std::string> extra) {
    auto options = overwrite;
    for (auto& [key, value] : extra) {
      options[key] = value;
    }
    return options;
  };
  // Sorting goes by path component, with bytes compared inside each one: "C" comes before "a", and
  // the folder "a" before "a-b.mp4", although '-' sorts before '/' as a plain byte. With new
  // folders beside several sources, the root is that of the first output after sorting,
  // /v1/edited, not of the first input given. The byte \xe9 is not valid UTF-8 on its own and must
  // pass through unchanged.
  const Case cases[] = {
      {"in place keeps the extension's case", {"/v/Clip.MOV"}, overwrite, std::nullopt,
       {"/v/Clip-edited.MOV"}, "/v"},
      {"blank suffix", {"/v/a.mkv"}, with({{"destination_suffix", "   "}}), std::nullopt,
       {"/v/a-edited.mkv"}, "/v"},
      {"suffix trimmed", {"/v/a.mkv"}, with({{"destination_suffix", " -short "}}), std::nullopt,
       {"/v/a-short.mkv"}, "/v"},
      {"containers without H.264 and AAC become mp4",
       {"/v/a.webm", "/v/b.MPG", "/v/c.mpeg", "/v/d.VoB", "/v/e.WMV"}, overwrite, std::nullopt,
       {"/v/a-edited.mp4", "/v/b-edited.mp4", "/v/c-edited.mp4", "/v/d-edited.mp4", "/v/e-edited.WMV"},
       "/v"},
      {"output folder takes no suffix", {"/in/a.MOV"}, with({{"destination_mode", "directory"}}),
       "/out", {"/out/a.MOV"}, "/out"},
      {"new folder beside each source", {"/v2/b.mp4", "/v1/a.mp4"},
       with({{"destination_mode", "new_folder"}}), std::nullopt,
       {"/v1/edited/a.mp4", "/v2/edited/b.mp4"}, "/v1/edited"},
      {"new folder of the name sent", {"/v1/a.mp4"},
       with({{"destination_mode", "new_folder"}, {"new_folder_name", "clips"}}), std::nullopt,
       {"/v1/clips/a.mp4"}, "/v1/clips"},
      {"sorted by bytes", {"/v/b.mp4", "/v/C.mp4", "/v/a-b.mp4", "/v/a/b.mp4"}, overwrite,
       std::nullopt,
       {"/v/C-edited.mp4", "/v/a/b-edited.mp4", "/v/a-b-edited.mp4", "/v/b-edited.mp4"}, "/v"},
      {"name bytes kept", {"/v/caf\xe9.mp4"},
       overwrite, std::nullopt, {"/v/caf\xe9-edited.mp4"}, "/v"},
      {"relative file has no root", {"a.mp4"}, overwrite, std::nullopt, {"./a-edited.mp4"}, ""},
      {"root folder trimmed", {"/v/a.mp4"}, with({{"destination_mode", "directory"}}), "/out//",
       {"/out//a.mp4"}, "/out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = plan_of(request_of(c.inputs, c.options, c.output_dir));
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(texts(plan->outputs), c.outputs);
    EXPECT_EQ(plan->output_root, c.output_root);
    // Inputs and outputs are matched by index, so their lengths must agree.
    EXPECT_EQ(plan->outputs.size(), plan->inputs.size());
  }
}

// Files found in a picked folder keep their path below it, so x/a.mp4 lands in o/x/a.mp4. Files
// without a video extension are dropped without failing the plan as long as some video remains.
TEST(VideoEditPlan, MirrorsPickedFolders) {
  TempDir temp;
  const fs::path picked = temp / "v";
  write_file(picked / "x" / "a.mp4", "a");
  write_file(picked / "b.mkv", "b");
  write_file(picked / "notes.txt", "n");
  auto plan = plan_of(request_of({picked, "/elsewhere/c.txt"},
                                 {{"operations", R"([{"kind":"mute"},{"kind":"flip"}])"},
                                  {"destination_mode", "directory"}},
                                 temp / "o"));
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(texts(plan->inputs),
            (std::vector<std::string>{(picked / "b.mkv").string(), (picked / "x/a.mp4").string()}));
  EXPECT_EQ(texts(plan->outputs),
            (std::vector<std::string>{(temp / "o/b.mkv").string(), (temp / "o/x/a.mp4").string()}));
  // The count covers the two videos, not the two picked items or the text files.
  EXPECT_EQ(plan->summary, "Apply 2 edit operation(s) to 2 video file(s).");
}

TEST(VideoEditPlan, KeepsOutputsApart) {
  TempDir temp;
  write_file(temp / "one" / "a.mp4", "1");
  write_file(temp / "two" / "a.mp4", "2");
  write_file(temp / "three" / "A.MP4", "3");
  const std::map<std::string, std::string> overwrite = {
      {"operations", kMute}, {"destination_mode", "directory"}, {"conflict_mode", "overwrite"}};

  // The second folder's file differs only in case, A.MP4 against a.mp4, and is refused as well:
  // outputs are compared without regard to case, even where the file system could hold both.
  for (const auto& second : {"two", "three"}) {
    SCOPED_TRACE(second);
    auto refused = plan_of(request_of({temp / "one", temp / second}, overwrite, temp / "o"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "The chosen output folder would create duplicate output paths.");
  }

  // Without overwrite mode the same clash is settled by renaming the later output instead of
  // refusing.
  auto unique = plan_of(request_of({temp / "one", temp / "two"},
                                   {{"operations", kMute}, {"destination_mode", "directory"}},
                                   temp / "o"));
  ASSERT_TRUE(unique.ok()) << unique.error();
  ASSERT_EQ(unique->outputs.size(), 2U);
  EXPECT_EQ(unique->outputs[0], temp / "o/a.mp4");
  // The digits are not fixed by the test, so a pattern is used; regex_match must cover the whole
  // name, so nothing may follow the marker and digits but the extension.
  EXPECT_TRUE(std::regex_match(unique->outputs[1].filename().string(),
                               std::regex("a-cvnl-[0-9]{14}\\.mp4")))
      << unique->outputs[1];

  // A file already on disk takes the name just as another output would. The marker sent is turned
  // into a usable name part: "my mark!" becomes "my-mark".
  write_file(temp / "o" / "a.mp4", "old");
  auto taken = plan_of(request_of({temp / "one" / "a.mp4"},
                                  {{"operations", kMute}, {"destination_mode", "directory"},
                                   {"unique_substring", "my mark!"}},
                                  temp / "o"));
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_TRUE(std::regex_match(taken->outputs[0].filename().string(),
                               std::regex("a-my-mark-[0-9]{14}\\.mp4")))
      << taken->outputs[0];
}

// A pipe with a video extension is left out, while a path that does not exist stays in the plan.
// Only something present that is not a regular file is skipped at this stage.
TEST(VideoEditPlan, SkipsWhatIsNotARegularFile) {
  TempDir temp;
  ASSERT_EQ(mkfifo((temp / "pipe.mp4").c_str(), 0600), 0);
  write_file(temp / "real.mp4", "r");
  auto plan = plan_of(request_of({temp / "pipe.mp4", temp / "real.mp4", temp / "missing.mp4"},
                                 {{"operations", kMute}}));
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(texts(plan->inputs),
            (std::vector<std::string>{(temp / "missing.mp4").string(), (temp / "real.mp4").string()}));

  auto only_pipe = plan_of(request_of({temp / "pipe.mp4"}, {{"operations", kMute}}));
  ASSERT_FALSE(only_pipe.ok());
  EXPECT_EQ(only_pipe.error(), "No supported video files were found in the selected items.");
}

// Overwrite mode permits replacing older outputs but not sources. The comparison must see through
// different spellings and links, because the path text alone would not show that two names reach
// the same file.
TEST(VideoEditPlan, NeverWritesOverAnInput) {
  TempDir temp;
  const fs::path dir = temp / "dir";
  write_file(dir / "clip.mp4", "original");
  write_file(dir / "clip-edited.mp4", "another input");
  // The output planned for link.mp4 already exists as a link to clip.mp4, so writing through it
  // would change that input.
  fs::create_symlink(dir / "clip.mp4", temp / "link-edited.mp4");
  const std::map<std::string, std::string> overwrite = {{"operations", kMute},
                                                        {"conflict_mode", "overwrite"}};
  struct Case {
    const char* name;
    jobs::JobRequest request;
    fs::path output;
  };
  std::map<std::string, std::string> into_folder = overwrite;
  into_folder["destination_mode"] = "directory";
  std::map<std::string, std::string> suffix_only = overwrite;
  suffix_only["destination_suffix"] = "-edited";
  // The first output is clip.mp4 itself, reached through "..". In the second, clip.mp4 would
  // become clip-edited.mp4, which is also an input of the same job, so each output has to be
  // checked against the whole set of inputs.
  const Case cases[] = {
      {"output folder spelled dir/../dir", request_of({dir / "clip.mp4"}, into_folder, dir / ".." / "dir"),
       dir / ".." / "dir" / "clip.mp4"},
      {"output landing on another input",
       request_of({dir / "clip.mp4", dir / "clip-edited.mp4"}, suffix_only),
       dir / "clip-edited.mp4"},
      {"output is a link to the input", request_of({temp / "link.mp4", dir / "clip.mp4"}, overwrite),
       temp / "link-edited.mp4"},
  };
  // The requests above hold only paths, so this link may be made after them, but it must exist
  // before planning starts.
  fs::create_symlink(dir / "clip.mp4", temp / "link.mp4");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = plan_of(c.request);
    ASSERT_FALSE(plan.ok());
    // The message shows the path as it was planned, with ".." kept, not the file it resolves to.
    EXPECT_EQ(plan.error(), "Output path '" + c.output.string() + "' would overwrite the input file.");
  }
  EXPECT_EQ(testing::read_file(dir / "clip.mp4"), "original");
}

}  // namespace
}  // namespace corvanthel::tools
