// "video_convert": options, the size and rate checks, planning on real folders, the per-file
// run with fake helpers, and conversions by the real ffmpeg, also through the headless host.
// real_helpers: VideoConvertRun VideoConvertRunFamily VideoConvertRunSize
#include "core/tools/media/video_convert.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <thread>

#include "core/app/cli_mode.hpp"
#include "core/text.hpp"
#include "core/tools/tool_table.hpp"
#include "core/tools/media/media_probe.hpp"
#include "core/tools/media/video_dimensions.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"
#include "kit/tool_requests.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::touch;
using Options = std::map<std::string, std::string>;

// Left at their defaults, the options and the preset are absent from the request, not empty, so
// the reader has to fill in its own values.
jobs::JobRequest convert_request(std::vector<fs::path> inputs, Options options = {},
                                 std::optional<std::string> preset = std::nullopt) {
  return testing::ToolRequest("video_convert")(std::move(inputs), std::move(options),
                                               std::move(preset));
}

// Joins the reader and the planner, so a test sees one error whichever of them refused. The size
// and rate check is not part of this path and is tested by itself.
Result<VideoConvertPlan> plan_request(const jobs::JobRequest& request) {
  auto options = read_video_convert_options(request);
  if (!options) {
    return std::move(options).take_error();
  }
  return plan_video_convert(*options);
}

// For tests where reading must succeed. A refusal is recorded as a failure and default options are
// returned, so the helper can stand inside a larger expression without reading a missing value.
VideoConvertOptions read_options(const jobs::JobRequest& request) {
  auto options = read_video_convert_options(request);
  EXPECT_TRUE(options.ok()) << options.error();
  return options.ok() ? *options : VideoConvertOptions{};
}

// The test folder's name is known only at run time, so expected texts in the tables hold "{dir}"
// until they are compared.
std::string with_dir(std::string text, const fs::path& dir) {
  return text::replace_all(text, "{dir}", dir.string());
}

// Makes `files` below `dir`, then plans `inputs` (below `dir` too). The output folder is below
// `dir` as well, but for a text of backslashes, taken as it is.
Result<VideoConvertPlan> plan_in(const fs::path& dir, const std::vector<std::string>& files,
                                 const std::vector<std::string>& inputs, const Options& options,
                                 const std::optional<std::string>& preset,
                                 const std::optional<std::string>& output_dir) {
  // The files are made before planning because the planner looks at the disk; a name that appears
  // in the inputs only stays missing on purpose, as "gone.mp4" does below.
  for (const std::string& file : files) {
    touch(dir / file);
  }
  std::vector<fs::path> paths;
  for (const std::string& input : inputs) {
    paths.push_back(dir / input);
  }
  jobs::JobRequest request = convert_request(paths, options, preset);
  if (output_dir) {
    // Joined to the test folder, "\\" would become an ordinary file name below it and the planner
    // would never meet a folder made of separators alone.
    const bool is_separators = output_dir->find_first_not_of('\\') == std::string::npos;
    request.output_dir = is_separators ? fs::path(*output_dir) : dir / *output_dir;
  }
  return plan_request(request);
}

TEST(VideoConvertOptions, ReaderDefaultsAndPresetIds) {
  // An empty selection is already refused by the reader, before any planning.
  EXPECT_EQ(read_video_convert_options(convert_request({})).error(),
            "Add a video file or folder to get started.");

  // No a.mp4 is made here: the reader judges the request alone, and a missing file is the
  // planner's to refuse.
  const VideoConvertOptions defaults = read_options(convert_request({"a.mp4"}));
  EXPECT_EQ(defaults.preset_id, "mp4_balanced");
  EXPECT_EQ(defaults.destination.suffix, "-converted");
  EXPECT_EQ(defaults.destination.unique_marker, "cvnl");
  EXPECT_TRUE(defaults.scale.empty());
  EXPECT_TRUE(defaults.fps.empty());
  EXPECT_TRUE(defaults.destination.unique_names);
  EXPECT_EQ(defaults.destination.mode, runtime::DestinationMode::in_place_suffix);
  EXPECT_EQ(defaults.output_kind, VideoContainerKind::mp4);

  struct Case {
    const char* name;
    std::optional<std::string> preset;
    Options options;
    const char* preset_id;
    VideoContainerKind kind;
  };
  // Preset ids and format words are folded to their known forms. The last row shows that size and
  // rate are not even trimmed: " 96:-2" must reach the later check with its blank, which refuses
  // it there.
  const Case cases[] = {
      {"mixed case", "Mov_Best_Quality", {{"output_format", "MOV"}}, "mov_best_quality",
       VideoContainerKind::mov},
      {"unknown preset", "fancy", {}, "mp4_balanced", VideoContainerKind::mp4},
      {"values kept as received", "gif_tiny",
       {{"output_format", "gif"}, {"scale", " 96:-2"}, {"fps", "10 "}}, "gif_tiny",
       VideoContainerKind::gif},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VideoConvertOptions options = read_options(convert_request({"a.mp4"}, c.options, c.preset));
    EXPECT_EQ(options.preset_id, c.preset_id);
    EXPECT_EQ(options.output_kind, c.kind);
    // A row that sets a scale must set a rate too, since at() throws for a key that is not in the
    // map.
    if (c.options.contains("scale")) {
      EXPECT_EQ(options.scale, c.options.at("scale"));
      EXPECT_EQ(options.fps, c.options.at("fps"));
    }
  }
  // Unlike size and rate, the suffix is trimmed: " _small\t" gives "_small". One made of blanks
  // alone, here U+3000, counts as not given and falls back to the default.
  const auto suffix_of = [](const char* sent) {
    return read_options(convert_request({"a.mp4"}, {{"destination_suffix", sent}}))
        .destination.name_suffix();
  };
  EXPECT_EQ(suffix_of(" _small\t"), "_small");
  EXPECT_EQ(suffix_of("\u3000"), "-converted");
}

// Sizes and rates enter ffmpeg's filter graph, so only their plain forms pass.
TEST(VideoConvertOptions, ScaleAndFpsRefusals) {
  TempDir dir;
  touch(dir / "a.mp4");
  constexpr const char* kScaleText = "Enter the resolution as width:height, such as 1280:-2.";
  constexpr const char* kFpsText = "Enter the frame rate as a number, such as 30 or 30000/1001.";
  constexpr const char* kCopyText =
      "Resolution and frame rate changes need a preset that re-encodes the video. Pick a "
      "different quality option or set resolution and frame rate back to the original.";
  struct Case {
    const char* name;
    const char* preset;
    const char* format;
    std::string scale;
    std::string fps;
    const char* expected;  // empty: accepted
  };
  // A stream copy is refused before the texts are looked at, so even "320:-2,drawtext" gets the
  // message about re-encoding, and so does a single blank. Audio only has no picture to change and
  // accepts values that would be refused elsewhere. When the size is good and the rate is bad, the
  // rate's message is given.
  const Case cases[] = {
      {"injected filter", "mp4_balanced", "mp4", "320:-2,drawtext=textfile=PRIVATE", "", kScaleText},
      {"injected into a GIF graph", "gif_tiny", "gif", "320:-1[x];[x]null", "", kScaleText},
      {"blank before", "mp4_balanced", "mp4", " 1280:-2", "", kScaleText},
      {"blank after", "mp4_balanced", "mp4", "1280:-2 ", "", kScaleText},
      {"x between", "mp4_balanced", "mp4", "1280x720", "", kScaleText},
      {"zero size", "mp4_balanced", "mp4", "0:0", "", kScaleText},
      {"six digits", "mp4_balanced", "mp4", "123456:-2", "", kScaleText},
      {"one blank", "mp4_balanced", "mp4", " ", "", kScaleText},
      {"rate with a second option", "mp4_balanced", "mp4", "", "30;x", kFpsText},
      {"zero denominator", "mp4_balanced", "mp4", "", "1/0", kFpsText},
      {"negative", "mp4_balanced", "mp4", "", "-30", kFpsText},
      {"zero", "mp4_balanced", "mp4", "", "0", kFpsText},
      {"blank around rate", "webm_balanced", "webm", "", " 30", kFpsText},
      {"exponent", "mp4_balanced", "mp4", "", "3e1", kFpsText},
      {"bad rate beside a good scale", "avi_balanced", "avi", "854:-2", "30,scale=1", kFpsText},
      {"stream copy refuses first", "mkv_lossless_archive", "mkv", "320:-2,drawtext", "", kCopyText},
      {"stream copy with a blank scale", "mkv_lossless_archive", "mkv", " ", "", kCopyText},
      {"stream copy with a rate", "mkv_lossless_archive", "mkv", "", "30", kCopyText},
      {"audio only ignores both", "audio_only_balanced", "audio", "1280x720", "-30", ""},
      {"page values 1920:-2 at 60", "mp4_balanced", "mp4", "1920:-2", "60", ""},
      {"page values 1280:-2 at 30", "mkv_efficient", "mkv", "1280:-2", "30", ""},
      {"page value 854:-2 alone", "gif_tiny", "gif", "854:-2", "", ""},
      {"automatic sides", "mov_balanced", "mov", "-1:720", "29.97", ""},
      {"fraction rate", "avi_balanced", "avi", "", "30000/1001", ""},
      {"stream copy with neither", "mkv_lossless_archive", "mkv", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Size and rate are set on the options after reading, so the check is tested on exactly the
    // text in the row, whatever the reader does with it.
    VideoConvertOptions options = read_options(
        convert_request({dir / "a.mp4"}, {{"output_format", c.format}}, c.preset));
    options.scale = c.scale;
    options.fps = c.fps;
    const Result<void> checked = validate_video_convert_options(options);
    // An accepted row and a refused one share this comparison: success counts as an empty text,
    // which no refusal has.
    EXPECT_EQ(checked.ok() ? std::string() : checked.error(), c.expected);
  }
}

// Outputs are compared as patterns because a name that had to move on ends in fourteen digits that
// change from run to run. The dots of the extensions are escaped so that they match only a dot.
TEST(VideoConvertPlan, OutputsByModeAndName) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // made below the test folder
    std::vector<std::string> inputs;
    Options options;
    std::optional<std::string> preset;
    std::optional<std::string> output_dir;
    std::vector<std::string> expected_outputs;  // patterns, relative to the test folder
    // An empty root or summary means that the row does not check it, not that the plan should hold
    // an empty one.
    const char* expected_root = "";             // "{dir}" is the test folder
    const char* expected_summary = "";
  };
  // Names are settled within the plan as well as against the disk: a.mov and a.avi both want
  // a-converted.mp4, so the second becomes a-converted-cvnl- and digits although neither exists
  // yet. A tag from the user is cleaned first, "my tag!" giving "my-tag". Outputs follow the
  // sorted inputs, so b.webm picked before a.mp4 still comes second.
  const Case cases[] = {
      {.name = "in place with another container",
       .files = {"v/Clip.MOV"}, .inputs = {"v/Clip.MOV"},
       .options = {{"output_format", "mkv"}}, .preset = "mkv_efficient",
       .expected_outputs = {R"(v/Clip-converted\.mkv)"}, .expected_root = "{dir}/v",
       .expected_summary = "Convert 1 video input(s) to MKV with preset mkv_efficient."},
      {.name = "suffix in output-folder mode",
       .files = {"in/a.mov"}, .inputs = {"in/a.mov"},
       .options = {{"destination_mode", "output_directory"}, {"destination_suffix", "_small"}},
       .output_dir = "out",
       .expected_outputs = {R"(out/a_small\.mp4)"}, .expected_root = "{dir}/out",
       .expected_summary = "Convert 1 video input(s) to MP4 with preset mp4_balanced."},
      {.name = "picked folder mirrored in sorted order",
       .files = {"v/x/a.mp4", "v/b.mkv", "v/notes.txt"}, .inputs = {"v"},
       .options = {{"destination_mode", "Directory"}}, .output_dir = "o/",
       .expected_outputs = {R"(o/b-converted\.mp4)", R"(o/x/a-converted\.mp4)"},
       .expected_root = "{dir}/o"},
      {.name = "GIF outputs",
       .files = {"a.mp4", "b.webm"}, .inputs = {"b.webm", "a.mp4"},
       .options = {{"output_format", "GIF"}}, .preset = "gif_balanced",
       .expected_outputs = {R"(a-converted\.gif)", R"(b-converted\.gif)"},
       .expected_root = "{dir}",
       .expected_summary = "Convert 2 video input(s) to GIF with preset gif_balanced."},
      {.name = "unknown preset named as the default",
       .files = {"a.mp4"}, .inputs = {"a.mp4"}, .preset = "fancy",
       .expected_outputs = {R"(a-converted\.mp4)"}, .expected_root = "{dir}",
       .expected_summary = "Convert 1 video input(s) to MP4 with preset mp4_balanced."},
      {.name = "unique names: an existing name moves on",
       .files = {"a.mov", "a-converted.mp4"}, .inputs = {"a.mov"},
       .expected_outputs = {R"(a-converted-cvnl-\d{14}\.mp4)"}, .expected_root = "{dir}"},
      {.name = "unique names: two inputs onto one name",
       .files = {"a.mov", "a.avi"}, .inputs = {"a.mov", "a.avi"},
       .expected_outputs = {R"(a-converted\.mp4)", R"(a-converted-cvnl-\d{14}\.mp4)"}},
      {.name = "the same file picked twice",
       .files = {"a.mp4"}, .inputs = {"a.mp4", "a.mp4"}, .options = {{"unique_substring", "my tag!"}},
       .expected_outputs = {R"(a-converted\.mp4)", R"(a-converted-my-tag-\d{14}\.mp4)"}},
      {.name = "audio only",
       .files = {"a.mkv"}, .inputs = {"a.mkv"},
       .options = {{"output_format", "audio-only"}}, .preset = "AUDIO_ONLY_BALANCED",
       .expected_outputs = {R"(a-converted\.m4a)"},
       .expected_summary = "Convert 1 video input(s) to Audio only with preset audio_only_balanced."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own folder. In a shared one, an a-converted.mp4 made for one row would
    // push the names of later rows on to their numbered form.
    TempDir dir;
    auto plan = plan_in(dir.path(), c.files, c.inputs, c.options, c.preset, c.output_dir);
    ASSERT_TRUE(plan.ok()) << plan.error();
    // The counts must agree before the paths and patterns are matched one to one.
    ASSERT_EQ(plan->outputs.size(), c.expected_outputs.size());
    testing::expect_relative_paths_match(plan->outputs, dir.path(), c.expected_outputs);
    if (*c.expected_root != '\0') {
      EXPECT_EQ(plan->output_root, with_dir(c.expected_root, dir.path()));
    }
    if (*c.expected_summary != '\0') {
      EXPECT_EQ(plan->summary, c.expected_summary);
    }
  }
}

// Where a request has more than one thing wrong, the message shows which check comes first, so
// moving a check in the planner can change these texts.
TEST(VideoConvertPlan, RefusalsInOrder) {
  const char* kMatchText = "Choose a preset that matches the selected file type.";
  const char* kFolderText = "Choose the folder where the converted video files should be saved.";
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> inputs;
    Options options;
    std::optional<std::string> preset;
    std::optional<std::string> output_dir;
    const char* expected;
  };
  // A missing input is reported before an empty folder beside it. Videos are looked for before the
  // new-folder mode is refused, so a.txt in that mode gets the message about no videos. A GIF
  // preset without a format fails because the format defaults to MP4, and the MKV format without a
  // preset fails because the preset defaults to an MP4 one. Overwrite mode has no second name to
  // move on to, so two inputs with one output are refused.
  const Case cases[] = {
      {.name = "missing input before any folder is walked",
       .files = {"empty/notes.txt"}, .inputs = {"empty", "gone.mp4"},
       .expected = "Video input '{dir}/gone.mp4' does not exist."},
      {.name = "no output folder", .files = {"a.mp4"}, .inputs = {"a.mp4"},
       .options = {{"destination_mode", "output_directory"}}, .expected = kFolderText},
      {.name = "output folder of separators only", .files = {"a.mp4"}, .inputs = {"a.mp4"},
       .options = {{"destination_mode", "output_directory"}}, .output_dir = "\\",
       .expected = kFolderText},
      {.name = "GIF preset without the GIF format", .files = {"a.mp4"}, .inputs = {"a.mp4"},
       .preset = "gif_tiny", .expected = kMatchText},
      {.name = "MP4 preset with the MKV format", .files = {"a.mp4"}, .inputs = {"a.mp4"},
       .options = {{"output_format", "mkv"}}, .expected = kMatchText},
      {.name = "new folder with a video", .files = {"a.mp4"}, .inputs = {"a.mp4"},
       .options = {{"destination_mode", "new_folder"}},
       .expected = "Video convert does not support new-folder destination mode."},
      {.name = "new folder without a video", .files = {"a.txt"}, .inputs = {"a.txt"},
       .options = {{"destination_mode", "new_folder"}},
       .expected = "No supported video files were found in the selected items."},
      {.name = "one picked folder without videos", .files = {"v/a.txt"}, .inputs = {"v"},
       .expected = "No supported video files were found under '{dir}/v'."},
      {.name = "two picked folders without videos", .files = {"v/a.txt", "w/b.wav"},
       .inputs = {"v", "w"}, .expected = "No supported video files were found in the selected items."},
      {.name = "overwrite mode, two inputs onto one name", .files = {"v/a.mov", "v/a.avi"},
       .inputs = {"v/a.mov", "v/a.avi"}, .options = {{"conflict_mode", "overwrite"}},
       .expected = "The chosen output folder would create duplicate output paths."},
      {.name = "overwrite mode, two folders onto one output folder",
       .files = {"p/a.mp4", "q/a.mp4"}, .inputs = {"p", "q"},
       .options = {{"conflict_mode", "overwrite"}, {"destination_mode", "output_directory"}},
       .output_dir = "o", .expected = "The chosen output folder would create duplicate output paths."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto plan = plan_in(dir.path(), c.files, c.inputs, c.options, c.preset, c.output_dir);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), with_dir(c.expected, dir.path()));
  }
}

TEST(VideoConvertPlan, SpecialFilesAndTheJobsOwnFiles) {
  TempDir dir;
  touch(dir / "a.mp4");
  // A pipe with a video's name: opening one that has no writer would block, so the planner has to
  // tell it from a regular file by its type and not by its extension.
  ASSERT_EQ(mkfifo((dir / "x.mp4").c_str(), 0600), 0);

  auto fifo_alone = plan_request(convert_request({dir / "x.mp4"}));
  ASSERT_FALSE(fifo_alone.ok());
  EXPECT_EQ(fifo_alone.error(), "No supported video files were found in the selected items.");
  auto beside = plan_request(convert_request({dir / "x.mp4", dir / "a.mp4"}));
  ASSERT_TRUE(beside.ok()) << beside.error();
  // Beside a real video the pipe is left out of the plan without an error; only a selection with
  // nothing else in it is refused.
  EXPECT_EQ(beside->inputs, std::vector<fs::path>{dir / "a.mp4"});

  // "-y" would write through the link onto the input itself.
  fs::create_symlink("a.mp4", dir / "a-converted.mp4");
  // Overwrite mode keeps the planned name although it exists, and here that name leads back to the
  // input. Comparing the two path texts would not notice it, as they differ.
  auto linked = plan_request(convert_request({dir / "a.mp4"}, {{"conflict_mode", "overwrite"}}));
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(),
            "Output path '" + (dir / "a-converted.mp4").string() + "' would overwrite the input file.");
  // The refusal must come before anything is written, so the input still holds the one byte it was
  // made with.
  EXPECT_EQ(testing::read_file(dir / "a.mp4"), "x");
}

// Fake ffmpeg runs: the script's last argument is the output. Each begins by passing over the
// pass that measures an input's length, which has no output file.
constexpr const char* kPassMeasuring = "case \"$*\" in *'-f null'*) exit 0;; esac\n";
// The empty loop walks over all arguments and leaves the last one in "last". The output is three
// bytes without a line end, and the sizes expected below count on that.
const std::string kWriteOutput =
    std::string(kPassMeasuring) + "for last; do :; done\nprintf 'out' > \"$last\"\n";

// Collects the progress reports of one run. The callback holds this object's own address, so it
// must stay where it was made: a copy's context would go on adding to the first object's list.
struct RunCapture {
  std::vector<jobs::JobProgress> updates;
  jobs::JobContext context;

  RunCapture() {
    context.progress = [this](const jobs::JobProgress& update) { updates.push_back(update); };
  }
};

TEST(VideoConvertRunFakes, ProgressPerFileAndTheSavingSoFar) {
  TempDir dir;
  testing::FakeHelpers fakes;
  testing::add_media_ffprobe(fakes);
  fakes.add_script("ffmpeg", kWriteOutput);
  // Ten bytes for each input against three for each output give a saving of seven a file, or 40
  // bytes before and 12 after for the four.
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) {
    touch(dir / "v" / name, "0123456789");
  }
  RunCapture run;
  const jobs::RunResult result =
      run_video_convert(read_options(convert_request({dir / "v"})), run.context);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.bytes_before, 40);
  EXPECT_EQ(result.bytes_after, 12);
  struct Expected {
    const char* message;
    float progress;
    std::uint32_t completed;
    std::optional<std::string> current;
    std::int64_t saved;
  };
  // A report is sent as a file begins, so it counts only the files before it. The bar gives the
  // files the range from 0.05 to 0.95: with four of them a step is 0.9 / 4 = 0.225, and the third
  // starts at 0.05 + 2 * 0.225 = 0.5, with 2 * 7 = 14 bytes saved.
  const Expected expected[] = {
      {"Getting your video task ready.", 0.05F, 0, std::nullopt, 0},
      {"[1/4] Converting: a.mp4", 0.05F, 0, "a.mp4", 0},
      {"[2/4] Converting: b.mp4", 0.275F, 1, "b.mp4", 7},
      {"[3/4] Converting: c.mp4", 0.5F, 2, "c.mp4", 14},
      {"[4/4] Converting: d.mp4", 0.725F, 3, "d.mp4", 21},
  };
  // The numbers must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(run.updates.size(), std::size(expected));
  for (std::size_t i = 0; i < run.updates.size(); ++i) {
    SCOPED_TRACE(i);
    const jobs::JobProgress& update = run.updates[i];
    EXPECT_EQ(update.message, expected[i].message);
    EXPECT_FLOAT_EQ(update.progress, expected[i].progress);
    EXPECT_EQ(update.completed_files, expected[i].completed);
    EXPECT_EQ(update.total_files, 4U);
    EXPECT_EQ(update.current_file, expected[i].current);
    // The fake prints no progress of its own, so the share done within the file stays unset
    // instead of reading as zero.
    EXPECT_FALSE(update.current_file_progress);
    EXPECT_EQ(update.bytes_saved, expected[i].saved);
  }
}

TEST(VideoConvertRunFakes, FirstOfThreeFailsTheOthersConvert) {
  TempDir dir;
  testing::FakeHelpers fakes;
  testing::add_media_ffprobe(fakes);
  // The pattern meets only the first input: the output names hold "-converted" before the
  // extension, so "a.mp4" is not found in them. The word sent to standard error comes back below
  // as the reason for skipping the file.
  fakes.add_script("ffmpeg", std::string(kPassMeasuring) +
                                 "case \"$*\" in *a.mp4*) echo broken >&2; exit 1;; esac\n" +
                                 "for last; do :; done\nprintf 'a longer output' > \"$last\"\n");
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
    touch(dir / name);
  }
  RunCapture run;
  const jobs::RunResult result = run_video_convert(
      read_options(convert_request({dir / "c.mp4", dir / "a.mp4", dir / "b.mp4"})), run.context);
  // One converted file is enough for the job to succeed; the failed one shows only in the skipped
  // lists.
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.message, "All done!");
  EXPECT_EQ(result.summary, "Finished. Converted 2 video file(s) to MP4 and saved them in '" +
                                dir.path().string() + "'.");
  EXPECT_EQ(result.output_count, 2);
  EXPECT_EQ(result.files_discovered, 3);
  // The first output made: the first planned one was never written.
  EXPECT_EQ(result.output_path, (dir / "b-converted.mp4").string());
  EXPECT_EQ(result.output_root, dir.path().string());
  // Names and reasons are parallel lists, so the same index in each speaks of the same file.
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"a.mp4"});
  EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{"broken"});
  EXPECT_EQ(result.file_names, (std::vector<std::string>{"b-converted.mp4", "c-converted.mp4"}));
  // The size lists cover the converted files alone, in the order of the names above: one byte each
  // before, and the fifteen of "a longer output" after.
  EXPECT_EQ(result.file_bytes_before, (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(result.file_bytes_after, (std::vector<std::int64_t>{15, 15}));
  EXPECT_GT(result.bytes_after, result.bytes_before);
  // Pending is for files that a stop left undone. A file that failed was tried, so it is not
  // offered again here.
  EXPECT_TRUE(result.pending_input_paths.empty());
  // These outputs are larger than their inputs, by 14 bytes for the first one made. The saving is
  // held at zero and does not go negative.
  for (const jobs::JobProgress& update : run.updates) {
    EXPECT_EQ(update.bytes_saved, 0);
  }
}

TEST(VideoConvertRunFakes, StopWhileTheSecondOfThreeRuns) {
  TempDir dir;
  testing::FakeHelpers fakes;
  const fs::path pid_file = dir / "ffmpeg.pid";
  testing::add_media_ffprobe(fakes);
  // The half output is written before the process id, so by the time the id can be read there is a
  // partial file that the stop has to clear away. The long sleep keeps the run going until it is
  // stopped.
  fakes.add_script("ffmpeg", std::string(kPassMeasuring) +
                                 "for last; do :; done\nprintf 'half' > \"$last\"\n"
                                 "case \"$*\" in *b.mp4*) echo $$ > " +
                                 testing::shell_quoted(pid_file) + "; sleep 30;; esac\n");
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
    touch(dir / "v" / name, "12345");
  }
  RunCapture run;
  // Cancels from a second thread, as the run keeps this one busy, and only if the fake's id was
  // read. The thread is declared after the capture it refers to, so it is joined before the
  // capture is destroyed.
  std::jthread stopper([&] {
    if (testing::read_pid_file(pid_file)) {
      run.context.cancel.cancel();
    }
  });
  const jobs::RunResult result =
      run_video_convert(read_options(convert_request({dir / "v"})), run.context);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "You stopped this task before it finished.");
  EXPECT_EQ(result.summary, result.message);
  // Only a.mp4 was finished when the stop came, yet all three planned files are still counted as
  // discovered.
  EXPECT_EQ(result.output_count, 1);
  EXPECT_EQ(result.files_discovered, 3);
  EXPECT_EQ(result.file_names, std::vector<std::string>{"a-converted.mp4"});
  // The file that was interrupted is pending again together with the one not yet begun, so that a
  // later run can take both. It is not listed as skipped, since it did not fail.
  EXPECT_EQ(result.pending_input_paths, (std::vector<std::string>{(dir / "v/b.mp4").string(),
                                                                  (dir / "v/c.mp4").string()}));
  EXPECT_EQ(result.pending_input_names, (std::vector<std::string>{"b.mp4", "c.mp4"}));
  // Five bytes is the size of each input as made above, not of the half output.
  EXPECT_EQ(result.pending_input_bytes, (std::vector<std::int64_t>{5, 5}));
  EXPECT_TRUE(result.skipped_file_names.empty());
  EXPECT_EQ(result.output_path, (dir / "v/a-converted.mp4").string());
  EXPECT_TRUE(fs::exists(dir / "v/a-converted.mp4"));
  EXPECT_FALSE(fs::exists(dir / "v/b-converted.mp4"));  // the stopped run's half output
}

TEST(VideoConvertRunFakes, EarlyStopMissingFfmpegAndARefusedScale) {
  TempDir dir;
  touch(dir / "a.mp4");
  touch(dir / "b.mp4");
  const jobs::JobRequest request = convert_request({dir / "a.mp4", dir / "b.mp4"});

  testing::SandboxedApp app;
  testing::FakeHelpers spy;
  const fs::path args_file = dir / "ffmpeg-args.txt";
  // The fake notes its arguments in a file, so the absence of that file later shows that ffmpeg
  // was not started at all.
  spy.add("ffmpeg", {.args_file = args_file});

  jobs::JobContext stopped;
  // The stop is asked for before the run begins, so nothing is planned: no file is discovered, and
  // none is left pending either.
  stopped.cancel.cancel();
  const jobs::RunResult early = run_video_convert(read_options(request), stopped);
  EXPECT_TRUE(early.cancelled);
  EXPECT_EQ(early.message, "You stopped this task before it finished.");
  EXPECT_EQ(early.files_discovered, 0);
  EXPECT_TRUE(early.pending_input_paths.empty());

  VideoConvertOptions injected = read_options(request);
  // Set after reading, so no earlier step could have refused it. The run has to check size and
  // rate itself before it starts a helper.
  injected.scale = "320:-2,drawtext=textfile=/etc/hostname";
  const jobs::RunResult refused = run_video_convert(injected, jobs::JobContext{});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "Enter the resolution as width:height, such as 1280:-2.");
  EXPECT_FALSE(fs::exists(args_file));

  // No ffmpeg anywhere: every file fails.
  TempDir empty;
  // Both the tools folder and PATH lead to an empty folder from here to the end of the test, which
  // puts the fake added above out of reach too.
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", empty.path().string());
  testing::ScopedEnv path("PATH", empty.path().string());
  const jobs::RunResult missing = run_video_convert(read_options(request), jobs::JobContext{});
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.cancelled);
  EXPECT_EQ(missing.message,
            "None of the selected videos could be converted. Check your files and try again.");
  // A missing helper is reported once for each file, as a reason for skipping it, and the job's
  // own message stays the general one.
  EXPECT_EQ(missing.skipped_file_names, (std::vector<std::string>{"a.mp4", "b.mp4"}));
  EXPECT_EQ(missing.skipped_file_reasons,
            std::vector<std::string>(2, "Helper 'ffmpeg' is not ready. Run setup from Settings first."));
  // No output was made, so the path stays empty and does not name the first planned file.
  EXPECT_EQ(missing.output_path, "");
}

TEST(VideoConvertRunFakes, AnOutputFolderThatCannotBeMadeFailsItsFileOnly) {
  TempDir dir;
  testing::FakeHelpers fakes;
  testing::add_media_ffprobe(fakes);
  fakes.add_script("ffmpeg", kWriteOutput);
  for (const char* name : {"a.mp4", "b/x.mp4", "c.mp4"}) {
    touch(dir / "in" / name);
  }
  touch(dir / "out/b");  // a file where the folder for b/x should go
  // The picked folder's layout is mirrored, so in/b/x.mp4 needs a folder out/b, and the plain file
  // of that name stands in its way. The files on either side of it in the order need only "out"
  // and must still convert.
  jobs::JobRequest request =
      convert_request({dir / "in"}, {{"destination_mode", "output_directory"}});
  request.output_dir = dir / "out";
  const jobs::RunResult result = run_video_convert(read_options(request), jobs::JobContext{});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.output_count, 2);
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"x.mp4"});
  EXPECT_TRUE(fs::exists(dir / "out/a-converted.mp4"));
  EXPECT_TRUE(fs::exists(dir / "out/c-converted.mp4"));
  // The file in the way keeps its content: it is neither removed nor replaced to make room for the
  // folder.
  EXPECT_EQ(testing::read_file(dir / "out/b"), "x");

  // With this input alone, the failure to make its folder becomes the message of the whole job.
  // The text in brackets is left open in the pattern, as those words come from the system.
  jobs::JobRequest only = convert_request({dir / "in/b/x.mp4"},
                                          {{"destination_mode", "output_directory"}});
  only.output_dir = dir / "out/b/deeper";
  const jobs::RunResult failed = run_video_convert(read_options(only), jobs::JobContext{});
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(std::regex_match(
      failed.message,
      std::regex("Could not create the output folder for '" + (dir / "out/b/deeper").string() +
                 R"(/x-converted\.mp4'\. \(.+\))")))
      << failed.message;
}

// Stream facts from ffprobe: each stream's "type=codec", then the first video size.
struct StreamFacts {
  // Width and height stay 0 when no stream has a picture, which is what the audio-only case
  // expects.
  std::vector<std::string> streams;
  int width = 0;
  int height = 0;
};

StreamFacts probe_streams(const fs::path& path) {
  const testing::ShellRun run = testing::run_shell(
      "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height "
      "-of default=noprint_wrappers=1 " +
      testing::shell_quoted(path));
  StreamFacts facts;
  // ffprobe prints a stream's codec name before its type, so the name is kept until the type's
  // line arrives: "codec_name=h264" and then "codec_type=video" give "video=h264". The numbers
  // below are the lengths of the keys with their "=", 11 for both of these.
  std::string codec;
  for (std::string_view line : text::split_lines(run.output)) {
    if (text::starts_with(line, "codec_name=")) {
      codec = line.substr(11);
    } else if (text::starts_with(line, "codec_type=")) {
      // A size is taken only while the value is still 0, so a second picture in the file does not
      // replace the first one's. It is the size as stored, without any rotation.
      facts.streams.push_back(std::string(line.substr(11)) + "=" + codec);
    } else if (text::starts_with(line, "width=") && facts.width == 0) {
      facts.width = std::stoi(std::string(line.substr(6)));
    } else if (text::starts_with(line, "height=") && facts.height == 0) {
      facts.height = std::stoi(std::string(line.substr(7)));
    }
  }
  return facts;
}

// A 1 s 160x120 clip with sound.
void make_sound_clip(const fs::path& path) {
  // ffmpeg does not make missing folders, and the folder test asks for a clip two levels down.
  fs::create_directories(path.parent_path());
  testing::run_ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                      "sine=duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " +
                      testing::shell_quoted(path));
}

// Runs with the real ffmpeg; CORVANTHEL_TOOLS_DIR is cleared so the system helpers serve.
class VideoConvertRun : public ::testing::Test {
 protected:
  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
  TempDir dir_;
};

// One preset on the clip: the container, the scale, and the streams and size it must give. Each
// preset is its own test, so the encoders' runs spread over the test processes.
struct FamilyCase {
  const char* preset;
  const char* format;
  const char* scale;
  // The order counts: the streams are compared as a list, picture before sound, as the converted
  // file holds them.
  std::vector<std::string> streams;
  int width;
  int height;
};

// The 160x120 clip lies within gif_tiny's box of 320 and keeps its size. "96:-2" is a typed size
// and not a box: a width of 96 gives a height of 96 * 120 / 160 = 72. The lossless row shows the
// clip's own codecs, as it copies them, and the audio row has no picture and so no size.
const FamilyCase kFamilyCases[] = {
    {"mp4_small_file", "mp4", "", {"video=h264", "audio=aac"}, 160, 120},
    {"mkv_efficient", "mkv", "", {"video=hevc", "audio=aac"}, 160, 120},
    {"mkv_lossless_archive", "mkv", "", {"video=h264", "audio=aac"}, 160, 120},
    {"mov_best_quality", "mov", "", {"video=prores", "audio=pcm_s16le"}, 160, 120},
    {"webm_small_fast", "webm", "", {"video=vp9", "audio=opus"}, 160, 120},
    {"avi_high_compatibility", "avi", "", {"video=mjpeg", "audio=pcm_s16le"}, 160, 120},
    {"gif_tiny", "gif", "", {"video=gif"}, 160, 120},
    {"audio_only_small_file", "audio", "", {"audio=aac"}, 0, 0},
    {"mp4_balanced", "mp4", "96:-2", {"video=h264", "audio=aac"}, 96, 72},
};

// The case's name in the test listing and in failures.
void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.preset; }

// Carries the same members as the plain fixture above, which has no parameter to give a TEST_P.
class VideoConvertRunFamily : public ::testing::TestWithParam<FamilyCase> {
 protected:
  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
  TempDir dir_;
};

TEST_P(VideoConvertRunFamily, MakesItsContainerAndStreams) {
  const FamilyCase& c = GetParam();
  const fs::path clip = dir_.path() / "clip.mp4";
  make_sound_clip(clip);
  const fs::path out = dir_.path() / "out";
  // The scale is sent even when it is empty, so these rows also check that an empty text counts as
  // no change of size.
  jobs::JobRequest request = convert_request(
      {clip}, {{"destination_mode", "output_directory"}, {"output_format", c.format},
               {"scale", c.scale}}, c.preset);
  request.output_dir = out;
  const jobs::RunResult result = run_video_convert(read_options(request), jobs::JobContext{});
  ASSERT_TRUE(result.ok) << result.message;
  // The name is taken from the result and not built here, so the list must hold one before it is
  // indexed.
  ASSERT_EQ(result.file_names.size(), 1U);
  const StreamFacts facts = probe_streams(out / result.file_names[0]);
  EXPECT_EQ(facts.streams, c.streams);
  EXPECT_EQ(facts.width, c.width);
  EXPECT_EQ(facts.height, c.height);
}

// The preset id becomes part of the test's name, so a preset can appear only once in the table,
// and only letters, digits and "_" may be in it.
INSTANTIATE_TEST_SUITE_P(EachContainerAndFamily, VideoConvertRunFamily,
                         ::testing::ValuesIn(kFamilyCases),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) {
                           return std::string(info.param.preset);
                         });

// A size choice or a GIF row's own size on a clip: the frame it must give. A portrait clip,
// also one stored sideways with a rotation, gets the box turned; a frame within the box stays
// as it is; odd sides are made even for the encoders that refuse them.
struct SizeCase {
  // Also the test's name, so it must be unique in the table and free of blanks.
  const char* name;
  testing::ClipSpec clip;
  int rotation;  // degrees in the clip's metadata
  const char* scale;
  int width;
  int height;
  // Defaults for the rows that stop after the height: they convert to MP4, whose encoder refuses
  // odd sides.
  const char* preset = "mp4_small_file";
  const char* format = "mp4";
};

// 1280x720 in the 854x480 box is limited by the height to 853.3x480, and the even rule makes the
// width 852. ffmpeg turns the sideways clip upright before the filters, so its 1280x720 is judged
// as 720x1280 and gives 480x852. The small GIF fits the longer side into 320: 360x640 becomes
// 180x320. VP9 accepts odd sides, so 333x187 stays, while the H.264 and HEVC rows round it down to
// 332x186.
const SizeCase kSizeCases[] = {
    {"SmallLandscapeKept", {.width = 320, .height = 240}, 0, "854:-2", 320, 240},
    {"OddShapedLandscapeKept", {.width = 640, .height = 356}, 0, "854:-2", 640, 356},
    {"LandscapeShrunk", {.width = 1280, .height = 720}, 0, "854:-2", 852, 480},
    {"LandscapeToHd", {.width = 1920, .height = 1080}, 0, "1280:-2", 1280, 720},
    {"PhonePortraitKept", {.width = 360, .height = 640}, 0, "1920:-2", 360, 640},
    {"PortraitShrunk", {.width = 720, .height = 1280}, 0, "854:-2", 480, 852},
    {"SidewaysStoredPortrait", {.width = 1280, .height = 720}, 90, "854:-2", 480, 852},
    {"OddSidesMadeEven", {.width = 333, .height = 187}, 0, "", 332, 186},
    {"OddSidesMadeEvenForX265", {.width = 333, .height = 187}, 0, "", 332, 186,
     "mkv_efficient", "mkv"},
    {"OddSidesKeptInVp9", {.width = 333, .height = 187}, 0, "", 333, 187, "webm_small_fast",
     "webm"},
    {"GifOfAPortraitPhoneClipNeverEnlarged", {.width = 720, .height = 1280}, 0, "", 720, 1280,
     "gif_best_quality", "gif"},
    {"GifOfAPortraitFitsItsSide", {.width = 360, .height = 640}, 0, "", 180, 320, "gif_tiny",
     "gif"},
    {"GifOfALandscapeFitsItsSide", {.width = 1280, .height = 720}, 0, "", 320, 180, "gif_tiny",
     "gif"},
};

// GoogleTest finds this through the argument's type, so it has to stay in the namespace of the
// struct; without it a failure would print the row as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class VideoConvertRunSize : public ::testing::TestWithParam<SizeCase> {
 protected:
  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
  TempDir dir_;
};

TEST_P(VideoConvertRunSize, FitsTheBoxKeepsTheShapeNeverEnlarges) {
  const SizeCase& c = GetParam();
  // A copy, since the parameter is const, and the length has to be changed.
  testing::ClipSpec spec = c.clip;
  spec.seconds = 0.4;
  const fs::path clip = dir_.path() / "clip.mp4";
  if (spec.width % 2 != 0 || spec.height % 2 != 0) {
    // libx264 takes no odd side; MPEG-4 Part 2 does.
    testing::run_ffmpeg("-f lavfi -i testsrc=size=" + std::to_string(spec.width) + "x" +
                        std::to_string(spec.height) +
                        ":rate=25:duration=0.4 -c:v mpeg4 -pix_fmt yuv420p " +
                        testing::shell_quoted(dir_.path() / "stored.mp4"));
  } else {
    testing::make_clip(dir_.path() / "stored.mp4", spec);
  }
  // A second pass writes the rotation into the metadata with the streams copied, so the stored
  // frame keeps its width and height and only the mark is added. Rows without a turn take the same
  // path with 0.
  testing::run_ffmpeg("-i " + testing::shell_quoted(dir_.path() / "stored.mp4") +
                      " -c copy -metadata:s:v:0 rotate=" + std::to_string(c.rotation) + " " +
                      testing::shell_quoted(clip));
  jobs::JobRequest request = convert_request(
      {clip},
      {{"destination_mode", "output_directory"}, {"output_format", c.format}, {"scale", c.scale}},
      c.preset);
  request.output_dir = dir_.path() / "out";
  std::vector<jobs::JobProgress> updates;
  jobs::JobContext context;
  context.progress = [&](const jobs::JobProgress& update) { updates.push_back(update); };
  const jobs::RunResult result = run_video_convert(read_options(request), context);
  ASSERT_TRUE(result.ok) << testing::failure_text(result);
  ASSERT_EQ(result.file_names.size(), 1U);
  // The turn is applied to the picture in the output, so its stored size can be compared directly,
  // also for the clip that was stored sideways.
  const StreamFacts facts = probe_streams(dir_.path() / "out" / result.file_names[0]);
  EXPECT_EQ(facts.width, c.width);
  EXPECT_EQ(facts.height, c.height);
  // ffmpeg's own progress moves the bar past the file's opening report, up to 0.95.
  ASSERT_GE(updates.size(), 3U);
  // The first two reports are the opening one and the one that begins the file. The third is the
  // first to come from ffmpeg's own progress, under the same message but past 0.05. A single file
  // has the whole range up to 0.95 to itself.
  EXPECT_EQ(updates[2].message, "[1/1] Converting: clip.mp4");
  EXPECT_GT(updates[2].progress, 0.05F);
  EXPECT_LE(updates.back().progress, 0.95F);
  EXPECT_TRUE(updates.back().current_file_progress);
}

INSTANTIATE_TEST_SUITE_P(EachShape, VideoConvertRunSize, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return std::string(info.param.name);
                         });

// The lossless copy keeps what the input shows: a turned picture comes out upright (FFV1, as
// Matroska cannot mark a turn here) and MP4 subtitles as SubRip text, each with a line.
TEST_F(VideoConvertRun, TheLosslessCopyKeepsATurnAndConvertsSubtitlesItCannotHold) {
  // One stored clip serves all the rows; each adds its own subtitles and rotation to a copy of it.
  const fs::path stored = dir_.path() / "stored.mp4";
  testing::make_clip(stored, {.width = 160, .height = 120, .seconds = 0.6});
  // The one line of text is shown from 0.1 s to 0.5 s, which lies within the clip's 0.6 s.
  testing::write_file(dir_.path() / "c.srt", "1\n00:00:00,100 --> 00:00:00,500\nHi\n");
  struct Case {
    const char* name;
    const char* extension;
    const char* subtitle_codec;
    int rotation;
    std::vector<std::string> streams;
    std::string shown;
    std::string note;
  };
  // A quarter turn swaps the sides, so the 160x120 clip is shown as 120x160 and its picture is
  // re-encoded. Two changes to one file give one note, the picture's sentence before the
  // subtitles'. The last row needs neither change, as SubRip is copied, and so gets no note.
  const Case cases[] = {
      {"turned_with_mov_text", "mp4", "mov_text", 90,
       {"video=ffv1", "audio=aac", "subtitle=subrip"}, "120x160",
       "MKV cannot mark this picture as turned, so it was turned upright and kept lossless. "
       "The subtitles were converted to SubRip text for MKV."},
      {"upright_with_mov_text", "mp4", "mov_text", 0,
       {"video=h264", "audio=aac", "subtitle=subrip"}, "160x120",
       "The subtitles were converted to SubRip text for MKV."},
      {"mkv_with_subrip", "mkv", "srt", 0, {"video=h264", "audio=aac", "subtitle=subrip"},
       "160x120", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path clip = dir_.path() / (std::string(c.name) + "." + c.extension);
    testing::run_ffmpeg("-i " + testing::shell_quoted(stored) + " -i " +
                        testing::shell_quoted(dir_.path() / "c.srt") +
                        " -map 0 -map 1 -c:v copy -c:a copy -c:s " + c.subtitle_codec +
                        " -metadata:s:v:0 rotate=" + std::to_string(c.rotation) + " " +
                        testing::shell_quoted(clip));
    jobs::JobRequest request = convert_request(
        {clip}, {{"destination_mode", "output_directory"}, {"output_format", "mkv"}},
        "mkv_lossless_archive");
    request.output_dir = dir_.path() / "out";
    const jobs::RunResult result = run_video_convert(read_options(request), jobs::JobContext{});
    ASSERT_TRUE(result.ok) << testing::failure_text(result);
    const fs::path output = dir_.path() / "out" / result.file_names.at(0);
    EXPECT_EQ(probe_streams(output).streams, c.streams);
    // Reads the size as a player would show it, where the stream facts above give the stored one.
    // A turn that was lost or applied twice would show as 160x120 here.
    const std::optional<VideoDimensions> shown = read_video_dimensions(output.string());
    ASSERT_TRUE(shown);
    EXPECT_EQ(std::to_string(shown->width) + "x" + std::to_string(shown->height), c.shown);
    // A plain copy must leave the list empty; an empty text in it would not do.
    EXPECT_EQ(result.file_notes,
              c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
  }
}

// WebM takes 5.1 sound only in the layout libopus knows: a 5.1(side) sound is brought to it.
TEST_F(VideoConvertRun, WebmOfSideSurroundSound) {
  const fs::path clip = dir_.path() / "surround.mkv";
  // The inner quotes are for the shell, which would otherwise take the round brackets of
  // "5.1(side)" as its own.
  testing::run_ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=0.5 -f lavfi -i "
                      "\"sine=duration=0.5,aformat=channel_layouts=5.1(side)\" -c:v libx264 "
                      "-pix_fmt yuv420p -c:a ac3 " + testing::shell_quoted(clip));
  jobs::JobRequest request = convert_request(
      {clip}, {{"destination_mode", "output_directory"}, {"output_format", "webm"}},
      "webm_small_fast");
  request.output_dir = dir_.path() / "out";
  const jobs::RunResult result = run_video_convert(read_options(request), jobs::JobContext{});
  ASSERT_TRUE(result.ok) << testing::failure_text(result);
  const testing::AudioFacts sound = testing::probe_audio(dir_.path() / "out/surround-converted.webm");
  EXPECT_EQ(sound.codec, "opus");
  // 5.1 is six channels, so this also shows that the sound was not mixed down to fewer to make it
  // fit.
  EXPECT_EQ(sound.channels, 6);
}

// An input removed, or not to be opened by this user, after planning is said to be so; so is
// one whose only picture is a cover.
TEST_F(VideoConvertRun, InputsItCannotConvertAreSaidAsSuch) {
  const fs::path cover = dir_.path() / "cover.mp4";
  const fs::path gone = dir_.path() / "gone.mp4";
  const fs::path locked = dir_.path() / "locked.mp4";
  testing::run_ffmpeg("-f lavfi -i testsrc=size=64x64 -frames:v 1 " +
                      testing::shell_quoted(dir_.path() / "cover.jpg"));
  // Marks the single picture as an attached cover, so the file has a video stream in form but no
  // moving picture to convert.
  testing::run_ffmpeg("-i " + testing::shell_quoted(dir_.path() / "cover.jpg") +
                      " -c copy -disposition:v attached_pic " + testing::shell_quoted(cover));
  testing::make_clip(gone, {.seconds = 0.3});
  testing::make_clip(locked, {.seconds = 0.3});
  // The options are read while all three files still exist; the changes below come during the run.
  const VideoConvertOptions options = read_options(convert_request({cover, gone, locked}));
  jobs::JobContext context;
  // The first report already comes after planning, so removing the file there takes it away
  // between the plan and its own turn. Later reports call this again, which does no harm: remove()
  // only returns false for a missing file.
  context.progress = [&](const jobs::JobProgress&) { fs::remove(gone); };
  // Makes opening this one file fail with EACCES while other operations and files get 0, which
  // lets them go on. Taking away the file's permission bits would not be enough under root, who
  // can open it regardless.
  const testing::ScopedFileFault refused(
      [&](platform::FileOperation operation, const fs::path& path) {
        const bool is_refused = operation == platform::FileOperation::open_file &&
                                path.filename() == "locked.mp4";
        return platform::FileFault{.error_number = is_refused ? EACCES : 0};
      });
  const jobs::RunResult result = run_video_convert(options, context);
  EXPECT_FALSE(result.ok);
  // Each file must keep its own reason: the three fail in different ways, and the lists are
  // matched by position.
  EXPECT_EQ(result.skipped_file_names,
            (std::vector<std::string>{"cover.mp4", "gone.mp4", "locked.mp4"}));
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{kStillPictureOnlyText, kInputGoneText, kInputRefusedText}));
}

// Every file in `folder`, by name.
std::vector<std::string> files_left_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is read in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

// ffmpeg exits 0 when it cannot write the end of the file: the file is refused with the disk's
// reason, and nothing is left in the full folder.
TEST_F(VideoConvertRun, AFullDiskFailsTheFileAndLeavesNothing) {
  const fs::path full = dir_.path() / "full";
  const testing::ScopedMount mount = testing::ScopedMount::tmpfs(full, "48k");
  // Mounting needs rights that the system may not give, and then the test is skipped with the
  // reason.
  if (!mount.is_mounted()) {
    GTEST_SKIP() << mount.refusal();
  }
  const fs::path clip = dir_.path() / "clip.mp4";
  // Lossless H.264 at "-qp 0" makes the clip too large for the 48k folder. It is written outside
  // that folder, so only the conversion meets the full disk.
  testing::run_ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v libx264 -qp 0 " +
                      testing::shell_quoted(clip));
  struct Case {
    const char* preset;
    const char* format;
  };
  // The first preset copies the streams and the second encodes them, so a failed write is checked
  // for two containers and both ways of filling them.
  for (const Case& c : {Case{"mkv_lossless_archive", "mkv"}, Case{"avi_high_compatibility", "avi"}}) {
    SCOPED_TRACE(c.preset);
    jobs::JobRequest request = convert_request(
        {clip}, {{"destination_mode", "output_directory"}, {"output_format", c.format}}, c.preset);
    request.output_dir = full;
    const jobs::RunResult result = run_video_convert(read_options(request), jobs::JobContext{});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              "None of the selected videos could be converted. Check your files and try again.");
    const fs::path output = full / ("clip-converted." + std::string(c.format));
    // The reason must name the disk and the planned output path, although the exit code alone
    // would read as success.
    EXPECT_EQ(result.skipped_file_reasons,
              std::vector<std::string>{"Could not write '" + output.string() +
                                       "': No space left on device."});
    // Checked in each round, as a partial file left by the first would take space from the second
    // and hide which of them filled the disk.
    EXPECT_EQ(files_left_in(full), std::vector<std::string>{});
  }
}

// A copy into Matroska cannot keep a QuickTime edit list: the file it writes plays the whole
// group of pictures the list cut, and is refused for its length.
TEST_F(VideoConvertRun, ALengthOtherThanTheInputsIsRefused) {
  const fs::path whole = dir_.path() / "whole.mp4";
  // One second at 25 frames is shorter than the group of 50, so the later frames depend on the key
  // frame at the start.
  testing::run_ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v libx264 -g 50 "
                      "-pix_fmt yuv420p " + testing::shell_quoted(whole));
  const fs::path cut = dir_.path() / "cut.mov";
  // A copy can only begin at a key frame, so the cut file holds the frames from the start, and its
  // edit list hides the first 0.64 s. Played whole, it lasts about 0.64 + 0.08 = 0.72 s where 0.08
  // s were asked for.
  testing::run_ffmpeg("-ss 0.64 -i " + testing::shell_quoted(whole) + " -t 0.08 -c copy " +
                      testing::shell_quoted(cut));
  jobs::JobRequest request = convert_request(
      {cut}, {{"destination_mode", "output_directory"}, {"output_format", "mkv"}},
      "mkv_lossless_archive");
  request.output_dir = dir_.path() / "out";
  const jobs::RunResult result = run_video_convert(read_options(request), jobs::JobContext{});
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.skipped_file_reasons.size(), 1U);
  // The message rounds to one decimal and the exact lengths depend on how frames are counted, so
  // the pattern allows 0.6 to 0.9 s against 0.1 or 0.2 s.
  EXPECT_TRUE(std::regex_match(result.skipped_file_reasons[0],
                               std::regex(R"(The new file is 0\.[6-9] s long where 0\.[12] s were expected\.)")))
      << result.skipped_file_reasons[0];
  // The refused file had been written in full before its length was compared, and it must be
  // removed again.
  EXPECT_EQ(files_left_in(dir_.path() / "out"), std::vector<std::string>{});

  // The same clip re-encoded plays what the list keeps.
  request.preset = "mkv_efficient";
  // Only the preset differs from the refused run, so the input and its edit list are shown not to
  // be the obstacle: decoding applies the list before the frames are encoded anew.
  const jobs::RunResult encoded = run_video_convert(read_options(request), jobs::JobContext{});
  EXPECT_TRUE(encoded.ok) << encoded.message;
}

// A program stream and an MXF file (under a video name the tool takes) leave timestamps out
// that Matroska needs.
TEST_F(VideoConvertRun, ALosslessCopyOfAProgramStreamAndAnMxfFile) {
  fs::create_directories(dir_.path() / "in");
  // "-bf 2" adds frames that are stored in another order than they are shown, so each packet needs
  // a decoding time besides its display time. The copy's "+genpts" asks ffmpeg to fill in missing
  // display times.
  const std::string sources =
      "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
      "sine=duration=1:sample_rate=48000 -c:v mpeg2video -bf 2 ";
  testing::run_ffmpeg(sources + "-c:a mp2 -f vob " + testing::shell_quoted(dir_.path() / "in/a.mpg"));
  // ffmpeg recognises the input by its content, so the MXF data is read as such despite the mp4 in
  // its name, while the planner accepts it by that name.
  testing::run_ffmpeg(sources + "-c:a pcm_s16le -f mxf " + testing::shell_quoted(dir_.path() / "in/b.mp4"));
  jobs::JobRequest request = convert_request(
      {dir_.path() / "in/a.mpg", dir_.path() / "in/b.mp4"},
      {{"destination_mode", "output_directory"}, {"output_format", "mkv"}},
      "mkv_lossless_archive");
  request.output_dir = dir_.path() / "out";
  const jobs::RunResult result = run_video_convert(read_options(request), jobs::JobContext{});
  ASSERT_TRUE(result.ok) << result.message;
  // Both files must come through; a success alone could hide that one of them was skipped.
  EXPECT_EQ(result.output_count, 2);
  EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{});
  // The codecs are those of the sources, which shows that the streams were copied and not encoded
  // again.
  EXPECT_EQ(probe_streams(dir_.path() / "out/a-converted.mkv").streams,
            (std::vector<std::string>{"video=mpeg2video", "audio=mp2"}));
  EXPECT_EQ(probe_streams(dir_.path() / "out/b-converted.mkv").streams,
            (std::vector<std::string>{"video=mpeg2video", "audio=pcm_s16le"}));
}

TEST_F(VideoConvertRun, AFolderThroughTheHeadlessHostAndTheCommandLineMode) {
  make_sound_clip(dir_.path() / "clips/a.mp4");
  // The subfolder and the blank in the name check that the layout is mirrored and that such a path
  // survives the way through the host.
  make_sound_clip(dir_.path() / "clips/trip/day 1.mp4");
  const Json snapshot = testing::start_job_and_wait(
      {{"tool_id", "video_convert"},
       {"inputs", Json::array({(dir_.path() / "clips").string()})},
       {"urls", Json::array()},
       {"dry_run", false},
       {"output_dir", (dir_.path() / "out").string()},
       {"preset", "mkv_high_quality"},
       {"options", {{"destination_mode", "output_directory"}, {"output_format", "mkv"}}}});
  // Failures inside the job still end in a snapshot, so the state is checked first, with the whole
  // snapshot as the message.
  EXPECT_EQ(snapshot["state"], "finished") << snapshot.dump();
  EXPECT_EQ(snapshot["result"]["output_count"], 2);
  const std::vector<std::string> streams = {"video=hevc", "audio=aac"};
  EXPECT_EQ(probe_streams(dir_.path() / "out/a-converted.mkv").streams, streams);
  EXPECT_EQ(probe_streams(dir_.path() / "out/trip/day 1-converted.mkv").streams, streams);

  // No destination is given on this command line, so the GIF goes beside its clip and not into
  // "out". The file is passed as a bare path after the key=value words.
  auto ran = app::run_cli({"mode=cli", "tool=video", "action=convert", "preset=gif_tiny",
                           "output_format=gif", (dir_.path() / "clips/a.mp4").string()},
                          tool_table());
  // Two answers are checked: whether the words were accepted and a job was run, and then whether
  // that job succeeded.
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_TRUE(ran->ok) << ran->message;
  // A GIF is never larger than its clip.
  EXPECT_EQ(probe_streams(dir_.path() / "clips/a-converted.gif").width, 160);
}

}  // namespace
}  // namespace corvanthel::tools
