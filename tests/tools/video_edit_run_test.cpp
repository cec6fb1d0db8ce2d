// The video editor's run: real ffmpeg on a tiny generated clip, and fake helpers for stops,
// failures and progress.
// real_helpers: VideoEditRealKind VideoEditRealRun
#include "core/tools/media/video_edit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/app/cli_mode.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "core/tools/tool_table.hpp"
#include "core/tools/media/video_convert.hpp"
#include "core/tools/media/video_edit_filters.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"
#include "kit/tool_requests.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::shell_quoted;
using testing::TempDir;

// A 2 s 160x120 test picture with a 440 Hz tone.
void make_clip(const fs::path& path, const std::string& extra = "") {
  // The container follows the extension of `path`, so the same recipe yields an MP4 or a Matroska
  // file. `-shortest` ends the file with the shorter of the two generated inputs, and `extra` sits
  // after both inputs and before the output path, where ffmpeg reads options as belonging to the
  // output.
  testing::run_ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10:duration=2 -f lavfi -i "
                      "sine=frequency=440:duration=2 -shortest " +
                      extra + " " + shell_quoted(path));
}

// ffprobe's value of one entry ("stream=width" ...) for the first stream of `selector`.
std::string probe_entry(const fs::path& path, const std::string& selector,
                        const std::string& entry) {
  // An empty selector leaves out `-select_streams`, which suits entries of the whole file such as
  // `format=duration`.
  const auto run = testing::run_shell(
      "ffprobe -v error " + (selector.empty() ? "" : "-select_streams " + selector + " ") +
      "-show_entries " + entry + " -of default=noprint_wrappers=1:nokey=1 " + shell_quoted(path));
  // ffprobe ends each value with a newline, so without the trim a comparison such as "120x160"
  // would fail. A selector that matches no stream gives an empty string, and the mute case relies
  // on that.
  return std::string(text::trim(run.output));
}

// The length is the container's, not that of one stream. If ffprobe prints nothing, `std::stod`
// throws and the test fails there, so callers check that the run succeeded first.
double seconds_of(const fs::path& path) {
  return std::stod(probe_entry(path, "", "format=duration"));
}

// These are the stored sides of the frame: ffprobe does not swap them for a rotation tag. A
// missing file or video stream gives just "x", which matches no expected size.
std::string size_of(const fs::path& path) {
  return probe_entry(path, "v:0", "stream=width") + "x" + probe_entry(path, "v:0", "stream=height");
}

// `operations` is JSON text, and it is written after `more` is copied in, so it replaces an
// "operations" entry given there. A test that wants none must erase the key afterwards.
jobs::JobRequest edit_request(std::vector<fs::path> inputs, const std::string& operations,
                              std::map<std::string, std::string> more = {}) {
  jobs::JobRequest request;
  request.tool_id = "video_edit";
  request.inputs = std::move(inputs);
  request.options = std::move(more);
  request.options["operations"] = operations;
  return request;
}

// With the default context there is no progress callback and nothing asks for a stop.
jobs::RunResult run_request(const jobs::JobRequest& request,
                            const jobs::JobContext& context = {}) {
  return video_edit_tool().run(request, context);
}

// GoogleTest builds a new fixture for each test, so each has its own folder and clip and may write
// "clip-edited.mp4" without meeting another test's output. `temp_` must stay declared above
// `clip_`, because members are initialised in that order and the path is built from the folder.
class VideoEditRealRun : public ::testing::Test {
 protected:
  void SetUp() override { make_clip(clip_); }
  TempDir temp_;
  fs::path clip_ = temp_ / "clip.mp4";
};

// One edit kind on the clip: its operations ("DIR" stands for the test's folder, which holds a
// logo, a song and captions) and what its output must show. Each kind is its own test, so the
// real runs spread over the test processes.
struct KindCase {
  // It becomes part of the GoogleTest name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // This is kept as text and parsed by the tool itself, so the cases also cover the reading of the
  // JSON.
  const char* operations;
  // A plain function pointer is enough because the lambdas in the table capture nothing; whatever
  // a check needs must come from the output file.
  void (*check)(const fs::path& output);
};

// The expected values follow from the 160x120, 2 s clip. Rotating without further options swaps
// the sides to 120x160, and a resize to width 80 keeps the shape, giving 120 * 80 / 160 = 60 for
// the height. The shrink case asks for 854x480, larger than the clip, and so must leave 160x120.
const KindCase kKindCases[] = {
    {"trim", R"([{"kind":"trim","start_seconds":0.5,"duration_seconds":1}])",
     [](const fs::path& out) { EXPECT_NEAR(seconds_of(out), 1.0, 0.1); }},
    {"speed", R"([{"kind":"speed","multiplier":2}])",
     [](const fs::path& out) {
       // At double speed 2 s become 1 s. The sound stream is measured apart from the file, so a
       // sound that missed the change is seen directly; the whole file gets a looser limit.
       EXPECT_NEAR(std::stod(probe_entry(out, "a:0", "stream=duration")), 1.0, 0.1);
       EXPECT_LT(seconds_of(out), 1.3);
     }},
    {"mute", R"([{"kind":"mute"}])",
     [](const fs::path& out) {
       // An unreadable output would also give an empty answer for the sound, so the picture is
       // probed as well to show that the file is sound-free and not broken.
       EXPECT_EQ(probe_entry(out, "a", "stream=codec_type"), "");
       EXPECT_EQ(probe_entry(out, "v", "stream=codec_type"), "video");
     }},
    {"rotate", R"([{"kind":"rotate"}])",
     [](const fs::path& out) { EXPECT_EQ(size_of(out), "120x160"); }},
    {"crop", R"([{"kind":"crop","width":80,"height":60,"x":10,"y":10}])",
     [](const fs::path& out) { EXPECT_EQ(size_of(out), "80x60"); }},
    {"resize_by_width", R"([{"kind":"resize","width":80}])",
     [](const fs::path& out) { EXPECT_EQ(size_of(out), "80x60"); }},
    {"resize_padded", R"([{"kind":"resize","width":200,"height":200,"fit":"pad"}])",
     [](const fs::path& out) { EXPECT_EQ(size_of(out), "200x200"); }},
    {"resize_shrink_never_enlarges", R"([{"kind":"resize","width":854,"height":480,"fit":"shrink"}])",
     [](const fs::path& out) { EXPECT_EQ(size_of(out), "160x120"); }},
    {"watermark", R"([{"kind":"watermark","image_path":"DIR/logo.png"}])",
     [](const fs::path& out) { EXPECT_NEAR(seconds_of(out), 2.0, 0.15); }},
    {"music_with_fade_out",
     R"([{"kind":"background_music","music_path":"DIR/song.mp3","music_fade_out_seconds":1}])",
     [](const fs::path& out) { EXPECT_NEAR(seconds_of(out), 2.0, 0.15); }},
    {"captions", R"([{"kind":"captions","captions_path":"DIR/c.srt"}])",
     [](const fs::path& out) { EXPECT_EQ(size_of(out), "160x120"); }},
    {"stabilize", R"([{"kind":"stabilize"}])",
     [](const fs::path& out) { EXPECT_EQ(size_of(out), "160x120"); }},
    {"normalize_keeps_the_sample_rate", R"([{"kind":"normalize"}])",
     [](const fs::path& out) {
       // 44100 Hz is the rate of ffmpeg's `sine` source, and so of the clip. A filter that
       // resamples while it works must have its result brought back to that rate.
       EXPECT_EQ(probe_entry(out, "a", "stream=codec_name"), "aac");
       EXPECT_EQ(probe_entry(out, "a", "stream=sample_rate"), "44100");
     }},
    {"fade", R"([{"kind":"fade","fade_in_seconds":0.5,"fade_out_seconds":0.5,"also_fade_audio":true}])",
     [](const fs::path& out) { EXPECT_NEAR(seconds_of(out), 2.0, 0.15); }},
};

// The case's name in the test listing and in failures.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

// The folder gets the logo, song and captions for each case, including those that use none of
// them, so a new row in the table can name any of the three without changing the fixture.
class VideoEditRealKind : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    make_clip(clip_);
    // The `color` source never ends by itself; `-frames:v 1` is what stops ffmpeg after one
    // picture.
    testing::run_ffmpeg("-f lavfi -i color=c=red:size=32x32 -frames:v 1 " +
                        shell_quoted(temp_ / "logo.png"));
    // The song is half as long as the clip, so the music case, which expects about 2 s, also shows
    // that a short song does not cut the video.
    testing::make_tone(temp_ / "song.mp3", 1.0);
    testing::write_file(temp_ / "c.srt", "1\n00:00:00,000 --> 00:00:02,000\nHello\n");
  }
  TempDir temp_;
  fs::path clip_ = temp_ / "clip.mp4";
};

TEST_P(VideoEditRealKind, DoesWhatItSays) {
  std::string operations = GetParam().operations;
  const std::string folder = temp_.path().string();
  // The search goes on after the inserted folder, not at its start. If the folder's own path held
  // "DIR", starting again at `at` would replace inside it for ever.
  for (auto at = operations.find("DIR"); at != std::string::npos;
       at = operations.find("DIR", at + folder.size())) {
    // The 3 is the length of "DIR". The folder goes into the JSON unescaped, so its path must hold
    // no quote or backslash.
    operations.replace(at, 3, folder);
  }
  const auto result = run_request(edit_request({clip_}, operations, {{"conflict_mode", "overwrite"}}));
  // This has to be an assertion that ends the test: the checks below would otherwise probe a file
  // that was never written.
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.output_count, 1);
  // With no destination chosen, the output lands beside its input with "-edited" added before the
  // extension.
  const fs::path output = temp_ / "clip-edited.mp4";
  ASSERT_TRUE(fs::exists(output));
  GetParam().check(output);
}

INSTANTIATE_TEST_SUITE_P(EachKind, VideoEditRealKind, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                           // Without this function GoogleTest would number the cases, and a
                           // failing one could not be told from its name.
                           return std::string(info.param.name);
                         });

// One raw RGB frame of the clip through `filter`.
std::string first_frame(const fs::path& clip, const std::string& filter, const fs::path& raw) {
  // Raw RGB has no header and no timestamps, so equal pictures give equal bytes: 160 * 120 * 3 =
  // 57600 for the test clip. That makes a plain comparison of strings a comparison of pictures.
  testing::run_ffmpeg("-i " + shell_quoted(clip) + " -vf " + shell_quoted(filter) +
                      " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + shell_quoted(raw));
  return testing::read_file(raw);
}

// Three frames are compared: the title as the editor's filter draws it, the same title read from a
// file, and the bare clip. The title mixes leading spaces with characters that have a meaning to
// ffmpeg's filter syntax or to `drawtext`, so one missed escape changes the picture or makes the
// filter fail.
TEST_F(VideoEditRealRun, TitleIsDrawnAsTyped) {
  const std::string title = "  it's 5: a, b; [c] \\ 100%";
  testing::write_file(temp_ / "title.txt", title);
  nlohmann::json list = nlohmann::json::array({{{"kind", "text_titles"}, {"text", title}}});
  auto operations = parse_video_edit_operations(list.dump());
  ASSERT_TRUE(operations.ok()) << operations.error();
  auto chains = build_video_edit_filters(*operations, false, std::nullopt);
  ASSERT_TRUE(chains.ok());
  const std::string drawn = first_frame(clip_, chains->video_filters.at(0), temp_ / "a.raw");
  // Here the title never passes through the filter parser, and `expansion=none` keeps the percent
  // sign and the backslash literal. Colour, size and position repeat what the editor uses when the
  // operation names none; a change of those defaults must be made here too.
  const std::string from_file = first_frame(
      clip_,
      "drawtext=textfile=" + (temp_ / "title.txt").string() +
          ":expansion=none:fontcolor=white:fontsize=24:x=(w-text_w)/2:y=h-th-40",
      temp_ / "b.raw");
  // The `null` filter passes the picture through unchanged.
  const std::string plain = first_frame(clip_, "null", temp_ / "c.raw");
  ASSERT_FALSE(drawn.empty());
  // Comparing inside `EXPECT_TRUE` keeps a failure short; `EXPECT_EQ` would print both raw frames.
  EXPECT_TRUE(drawn == from_file);
  // Two frames without any title would also be equal, so the drawn one must differ from the bare
  // clip.
  EXPECT_FALSE(drawn == plain);
}

TEST_F(VideoEditRealRun, CaptionsOpenFromAnAwkwardFolder) {
  // Each of these characters can end or split an argument in a filter graph, and the captions path
  // has to travel through one.
  const fs::path folder = temp_ / "we'ird [dir], x;y";
  fs::create_directories(folder);
  testing::write_file(folder / "c.srt", "1\n00:00:00,000 --> 00:00:02,000\nHello\n");
  // Building the list with the JSON library escapes the path properly, which the raw text used in
  // the table of kinds would not do.
  nlohmann::json list = nlohmann::json::array(
      {{{"kind", "captions"}, {"captions_path", (folder / "c.srt").string()}}});
  const auto result = run_request(edit_request({clip_}, list.dump()));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{});
}

// A spy in the tools folder that logs each argument list, then runs the real ffmpeg.
class SpyFfmpeg {
 public:
  // `$*` joins the arguments on one line, so the number of lines in the log is the number of
  // ffmpeg calls. The real program is named by its full path, since a bare name could find this
  // script again, and `exec` lets its exit status and any signal pass through unchanged.
  SpyFfmpeg() {
    helpers_.add_script("ffmpeg", "printf '%s\\n' \"$*\" >> " + shell_quoted(log_) +
                                      "\nexec /usr/bin/ffmpeg \"$@\"\n");
  }
  std::string log() const { return testing::read_file(log_); }

 private:
  // The order matters: `log_` is built from `temp_`, and the constructor's body needs both as well
  // as `helpers_`.
  TempDir temp_;
  fs::path log_ = temp_ / "calls.txt";
  testing::FakeHelpers helpers_;
};

TEST_F(VideoEditRealRun, FadeOutIsPlacedByLength) {
  // Writing to a pipe, ffmpeg cannot go back to fill in the length, so this WebM carries none in
  // its header. The editor must find the length some other way before it can place the fade.
  testing::run_ffmpeg("-i " + shell_quoted(clip_) + " -c:v libvpx-vp9 -b:v 0 -crf 50 -c:a libopus -f webm pipe:1 > " +
                      shell_quoted(temp_ / "piped.webm"));
  SpyFfmpeg spy;
  const auto result = run_request(edit_request(
      {clip_, temp_ / "piped.webm"},
      R"([{"kind":"fade","fade_out_seconds":0.5,"also_fade_audio":true}])"));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.output_count, 2);
  const std::string log = spy.log();
  // A fade-out can also be made by reversing the clip, fading in and reversing back, but that
  // holds the whole clip in memory. The log must show no such filter.
  EXPECT_EQ(log.find("reverse"), std::string::npos) << log;
  const auto lines = text::split_lines(log);
  int fades = 0;
  for (std::string_view line : lines) {
    // The fade starts at the length less the fade, 2 - 0.5 = 1.5. A length measured slightly under
    // 2 s, such as 1.98, gives 1.48, hence the second prefix. The text also matches inside
    // `afade`, but a line counts once however many fades it holds, so two files give 2.
    if (line.find("fade=t=out:st=1.5") != std::string_view::npos ||
        line.find("fade=t=out:st=1.4") != std::string_view::npos) {
      ++fades;
    }
  }
  EXPECT_EQ(fades, 2) << log;
  // The WebM input comes out as an MP4, and no file with the old extension may appear beside it.
  EXPECT_TRUE(fs::exists(temp_ / "piped-edited.mp4"));
  EXPECT_FALSE(fs::exists(temp_ / "piped-edited.webm"));
}

TEST_F(VideoEditRealRun, NoFadeOutMeansNoProbe) {
  SpyFfmpeg spy;
  const auto result = run_request(edit_request({clip_}, R"([{"kind":"fade","fade_in_seconds":0.5}])"));
  ASSERT_TRUE(result.ok) << result.message;
  // A fade-in starts at zero and needs no length, so the only ffmpeg call in the log is the edit
  // itself.
  EXPECT_EQ(text::split_lines(spy.log()).size(), 1U) << spy.log();
}

// The sound normaliser crashes on a clip shorter than its frame: the clip is measured and
// refused before it runs.
TEST_F(VideoEditRealRun, NormalizingAClipTooShortForIt) {
  const fs::path blink = temp_ / "blink.mp4";
  testing::run_ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10:duration=0.3 -f lavfi -i "
                      "sine=frequency=440:duration=0.3 -shortest " + shell_quoted(blink));
  // The short clip comes first, so the normal one after it also shows that a refusal does not end
  // the run. One finished file is enough for `ok`.
  const auto result = run_request(edit_request({blink, clip_}, R"([{"kind":"normalize"}])"));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"clip-edited.mp4"});
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"blink.mp4"});
  // Reasons stand in the same order as the skipped names, one for each.
  EXPECT_EQ(result.skipped_file_reasons,
            std::vector<std::string>{"This clip is too short for this edit."});
  EXPECT_FALSE(fs::exists(temp_ / "blink-edited.mp4"));
}

// A clip of odd sides: every edit list comes out with even ones, as the encoder needs.
TEST_F(VideoEditRealRun, OddSidesAreMadeEvenWhateverTheEdit) {
  const fs::path odd = temp_ / "odd.mp4";
  // The `mpeg4` encoder is named so that the source really keeps its odd sides.
  testing::run_ffmpeg("-f lavfi -i testsrc=size=333x187:rate=10:duration=1 -f lavfi -i "
                      "sine=duration=1 -shortest -c:v mpeg4 " + shell_quoted(odd));
  struct Case {
    const char* operations;
    const char* size;
  };
  // An odd side loses one pixel: 333x187 becomes 332x186, and the rotated clip 186x332. The same
  // holds when the edit itself asks for odd sides, as in the 101x51 crop that comes out as 100x50.
  const Case cases[] = {
      {R"([{"kind":"trim","start_seconds":0.2,"duration_seconds":0.5}])", "332x186"},
      {R"([{"kind":"fade","fade_in_seconds":0.3}])", "332x186"},
      {R"([{"kind":"rotate"}])", "186x332"},
      {R"([{"kind":"crop","width":101,"height":51,"x":3,"y":3}])", "100x50"},
      {R"([{"kind":"resize","width":333,"height":187}])", "332x186"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operations);
    // Each case writes the same "odd-edited.mp4", so overwriting must be on; otherwise the size
    // read below could belong to an earlier case.
    const auto result =
        run_request(edit_request({odd}, c.operations, {{"conflict_mode", "overwrite"}}));
    ASSERT_TRUE(result.ok) << testing::failure_text(result);
    EXPECT_EQ(size_of(temp_ / "odd-edited.mp4"), c.size);
  }
}

// The email template and Convert Video's matching size choice give a portrait clip one frame.
TEST_F(VideoEditRealRun, TheEmailTemplateSizesAsConvertVideoDoes) {
  const fs::path portrait = temp_ / "portrait.mp4";
  testing::run_ffmpeg("-f lavfi -i testsrc=size=540x960:rate=10:duration=0.5 -c:v libx264 "
                      "-pix_fmt yuv420p " + shell_quoted(portrait));
  jobs::JobRequest edit = edit_request({portrait}, "", {{"conflict_mode", "overwrite"}});
  // `edit_request` always sets this key, even to an empty text. It is removed so that the edits
  // come from the preset alone.
  edit.options.erase("operations");
  edit.preset = "builtin-email";
  const auto edited = run_request(edit);
  ASSERT_TRUE(edited.ok) << edited.message;
  jobs::JobRequest convert;
  convert.tool_id = "video_convert";
  convert.inputs = {portrait};
  // Taken as a plain ffmpeg scale, "854:-2" would turn 540x960 into 854x1518. The size expected
  // below shows that the tool fits a portrait clip into the frame turned on its side.
  convert.options = {{"scale", "854:-2"}, {"preset", "mp4_small_file"}};
  const auto converted = video_convert_tool().run(convert, jobs::JobContext{});
  ASSERT_TRUE(converted.ok) << converted.message;
  // At 480 wide the exact height is 480 * 960 / 540 = 853.33, and 852 is the even number below it.
  // Both tools must round the same way to agree.
  EXPECT_EQ(size_of(temp_ / "portrait-edited.mp4"), "480x852");
  EXPECT_EQ(size_of(temp_ / "portrait-converted.mp4"), "480x852");
}

// Subtitles (which Matroska carries over) a seek cuts stay with the picture; a trim of the
// filters or a speed change leaves them out, with a line beside the file.
TEST_F(VideoEditRealRun, SubtitlesFollowTheTimingOrAreLeftOutWithALine) {
  const fs::path captions = temp_ / "c.srt";
  // The single cue starts at 1.2 s, inside the part that the trims below keep, so a missing cue
  // means the subtitles were dropped and not merely cut off.
  testing::write_file(captions, "1\n00:00:01,200 --> 00:00:01,800\nLate\n");
  const fs::path subtitled = temp_ / "subtitled.mkv";
  testing::run_ffmpeg("-i " + shell_quoted(clip_) + " -i " + shell_quoted(captions) +
                      " -map 0 -map 1 -c copy " + shell_quoted(subtitled));
  constexpr const char* kLeftOut =
      "The subtitles were left out: this edit changes the video's timing.";
  struct Case {
    const char* operations;
    std::optional<double> first_cue;  // none when the output holds no subtitles
    const char* note;
  };
  // A trim alone that starts at 1 s moves the cue from 1.2 to 0.2, and a rotation leaves it at
  // 1.2. Adding a mute to the same trim changes the outcome: the subtitles are then left out and
  // the note is expected.
  const Case cases[] = {
      {R"([{"kind":"trim","start_seconds":1,"duration_seconds":1}])", 0.2, ""},
      {R"([{"kind":"rotate"}])", 1.2, ""},
      {R"([{"kind":"speed","multiplier":2}])", std::nullopt, kLeftOut},
      {R"([{"kind":"trim","start_seconds":1,"duration_seconds":1},{"kind":"mute"}])",
       std::nullopt, kLeftOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operations);
    const auto result =
        run_request(edit_request({subtitled}, c.operations, {{"conflict_mode", "overwrite"}}));
    ASSERT_TRUE(result.ok) << testing::failure_text(result);
    const fs::path output = temp_ / "subtitled-edited.mkv";
    // With one cue there is one packet, so the output is a single time, or nothing when the file
    // has no subtitle stream.
    const auto cue = testing::run_shell(
        "ffprobe -v error -select_streams s:0 -show_entries packet=pts_time -of csv=p=0 " +
        shell_quoted(output));
    const std::string cue_text(text::trim(cue.output));
    // It must stop the test on a mismatch, because `std::stod` below throws on an empty text.
    ASSERT_EQ(cue_text.empty(), !c.first_cue) << cue_text;
    if (c.first_cue) {
      EXPECT_NEAR(std::stod(cue_text), *c.first_cue, 0.1);
    }
    // No note means an empty list, not a list that holds one empty line.
    EXPECT_EQ(result.file_notes, std::string(c.note).empty()
                                     ? std::vector<std::string>{}
                                     : std::vector<std::string>{c.note});
  }
}

TEST_F(VideoEditRealRun, CommandLineTemplateWritesItsOutput) {
  auto result = app::run_cli({"mode=cli", "tool=video", "action=edit", "preset=builtin-email",
                              clip_.string()},
                             tool_table());
  // Two results are nested here: the outer one tells whether the command line led to a run at all,
  // the inner one whether that run succeeded.
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->ok) << result->message;
  EXPECT_EQ(result->message, "All done!");
  const fs::path output = temp_ / "clip-edited.mp4";
  ASSERT_TRUE(fs::exists(output));
  // The clip is smaller than the template's frame and must not be enlarged to fill it.
  EXPECT_EQ(size_of(output), "160x120");
}

TEST_F(VideoEditRealRun, HeadlessJobMirrorsPickedFolders) {
  const fs::path picked = temp_ / "picked";
  fs::create_directories(picked / "day one");
  make_clip(picked / "day one" / "a.mp4");
  make_clip(picked / "b.mkv");
  const fs::path out = temp_ / "out";
  // The operations are JSON text inside the JSON request, as the tool takes them from any caller.
  // The one input is a folder, so the job has to find the two clips in it by itself.
  const Json request = {
      {"request",
       {{"tool_id", "video_edit"},
        {"inputs", {picked.string()}},
        {"output_dir", out.string()},
        {"urls", Json::array()},
        {"dry_run", false},
        {"options",
         {{"destination_mode", "output_directory"},
          {"operations", R"([{"kind":"flip"},{"kind":"fade","fade_out_seconds":0.5}])"}}}}}};
  // The separate `corvanthel-invoke` program does the work, so it must be built before this test
  // runs. Its error stream is dropped because the output is parsed whole as one JSON document.
  const auto run = testing::run_shell(
      "CORVANTHEL_ACTIVITY_DIR=" + shell_quoted(temp_ / "data") + " " +
      shell_quoted(testing::bin_dir() / "corvanthel-invoke") + " --wait-job start_job " +
      shell_quoted(request.dump()) + " 2>/dev/null");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const Json snapshot = Json::parse(run.output);
  EXPECT_EQ(snapshot["state"], "finished") << run.output;
  EXPECT_EQ(snapshot["result"]["output_count"], 2);
  EXPECT_EQ(snapshot["result"]["output_root"], out.string());
  // In an output folder the files keep their names without "-edited", and the subfolder "day one"
  // is made again below it.
  EXPECT_EQ(size_of(out / "day one" / "a.mp4"), "160x120");
  EXPECT_EQ(size_of(out / "b.mkv"), "160x120");
}

TEST_F(VideoEditRealRun, MusicUnderASilentClipIsTheMusic) {
  const fs::path silent = temp_ / "silent.mp4";
  testing::make_clip(silent, {.seconds = 2.0, .has_sound = false});
  // At 0.7 s the song must play three times to cover the 2 s picture, with the last pass cut
  // short.
  testing::make_tone(temp_ / "song.mp3", 0.7);
  nlohmann::json list = nlohmann::json::array({{{"kind", "background_music"},
                                                {"music_path", (temp_ / "song.mp3").string()},
                                                {"music_fade_out_seconds", 0.5}}});
  // The list is shared by both rounds and only grows: the first holds the music alone, the second
  // the music and the watermark. Swapping the two values would give the watermark to both.
  for (const bool with_watermark : {false, true}) {
    SCOPED_TRACE(with_watermark ? "with a watermark" : "music alone");
    if (with_watermark) {
      testing::run_ffmpeg("-f lavfi -i color=c=red:size=32x32 -frames:v 1 " +
                          shell_quoted(temp_ / "logo.png"));
      list.push_back({{"kind", "watermark"}, {"image_path", (temp_ / "logo.png").string()}});
    }
    const auto result =
        run_request(edit_request({silent}, list.dump(), {{"conflict_mode", "overwrite"}}));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{});
    const fs::path output = temp_ / "silent-edited.mp4";
    // The input has no sound stream at all, so this one can only come from the music.
    EXPECT_EQ(probe_entry(output, "a:0", "stream=codec_name"), "aac");
    // The looped music lasts as long as the picture.
    EXPECT_NEAR(std::stod(probe_entry(output, "a:0", "stream=duration")), 2.0, 0.1);
    EXPECT_NEAR(seconds_of(output), 2.0, 0.1);
  }
}

TEST_F(VideoEditRealRun, ASlowedClipOfFewFramesLastsAsAsked) {
  // One frame shown for a second: slowed to half speed it lasts two.
  const fs::path still = temp_ / "still.mp4";
  // One frame per second for one second gives exactly one frame. Spreading out timestamps cannot
  // lengthen such a clip, since its only frame starts at zero; the time that frame is shown has to
  // grow too.
  testing::run_ffmpeg("-f lavfi -i testsrc=size=160x120:rate=1:duration=1 -pix_fmt yuv420p " +
                      shell_quoted(still));
  const auto result = run_request(
      edit_request({still}, R"([{"kind":"speed","multiplier":0.5}])"));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_NEAR(seconds_of(temp_ / "still-edited.mp4"), 2.0, 0.05);
}

TEST_F(VideoEditRealRun, ANewFileOfTheWrongLengthIsRefused) {
  // An ffmpeg that stops writing after half a second.
  testing::FakeHelpers helpers;
  // The first loop finds the last argument, which is the output path. The second takes each
  // argument off the front and puts it back at the end, adding `-t 0.5` just before the output, so
  // `-i in out` becomes `-i in -t 0.5 out`. ffmpeg then ends without an error, and only measuring
  // the new file can show that it is short.
  helpers.add_script("ffmpeg",
                     "for last; do :; done\nfor a do shift\n"
                     "  [ \"$a\" = \"$last\" ] && set -- \"$@\" -t 0.5\n"
                     "  set -- \"$@\" \"$a\"\ndone\nexec /usr/bin/ffmpeg \"$@\"\n");
  // The real ffprobe is passed through, so the lengths being compared are true ones.
  helpers.add_script("ffprobe", "exec /usr/bin/ffprobe \"$@\"\n");
  const auto result = run_request(edit_request({clip_}, R"([{"kind":"flip"}])"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.skipped_file_reasons,
            std::vector<std::string>{"The new file is 0.5 s long where 2 s were expected."});
  // The short file must not be left behind under the final name.
  EXPECT_FALSE(fs::exists(temp_ / "clip-edited.mp4"));
}

TEST_F(VideoEditRealRun, ACropIsMeasuredOnThePictureAsShown) {
  // Stored 160x120 on its side: it plays 120x160.
  const fs::path turned = temp_ / "turned.mp4";
  // Copying the stream leaves the stored frames at 160x120; only the tag that tells players to
  // turn them is added.
  testing::run_ffmpeg("-i " + shell_quoted(clip_) + " -c copy -metadata:s:v rotate=90 " +
                      shell_quoted(turned));
  // This crop is 160 high, more than the 120 stored rows, so it is accepted only when the picture
  // is measured after the turn.
  const auto upright = run_request(edit_request(
      {turned}, R"([{"kind":"crop","width":120,"height":160}])", {{"conflict_mode", "overwrite"}}));
  ASSERT_TRUE(upright.ok) << upright.message;
  EXPECT_EQ(size_of(temp_ / "turned-edited.mp4"), "120x160");

  // The same numbers the other way round match the stored frame but not the shown one, and must be
  // refused.
  const auto refused = run_request(
      edit_request({turned}, R"([{"kind":"crop","width":160,"height":120}])",
                   {{"conflict_mode", "overwrite"}}));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.skipped_file_reasons,
            std::vector<std::string>{"The crop of 160x120 does not fit inside the 120x160 picture."});
  // Followed through a turn and an earlier crop.
  const auto followed = run_request(edit_request(
      {turned}, R"([{"kind":"rotate"},{"kind":"crop","width":150,"height":100},
                    {"kind":"crop","width":100,"height":101}])"));
  // The shown 120x160 picture becomes 160x120 after the rotation, and the 150x100 crop fits in it.
  // The next crop is 101 high where only 100 are left, so the message names the size at that point
  // in the list and not the clip's own.
  EXPECT_EQ(followed.skipped_file_reasons,
            std::vector<std::string>{"The crop of 100x101 does not fit inside the 150x100 picture."});
}

TEST_F(VideoEditRealRun, AFullDiskSaysSo) {
  const fs::path disk = temp_ / "disk";
  const testing::ScopedMount mount = testing::ScopedMount::tmpfs(disk, "32k");
  // Mounting a tmpfs may be refused on the machine that runs the tests, and that is reported as a
  // skip with its reason, not as a failure.
  if (!mount.is_mounted()) {
    GTEST_SKIP() << "a full disk needs a small tmpfs: " << mount.refusal();
  }
  const fs::path big = temp_ / "big.mp4";
  // The clip is made large enough that its edited copy cannot fit into 32k.
  testing::make_clip(big, {.width = 640, .height = 480, .seconds = 2.0});
  jobs::JobRequest request =
      edit_request({big}, R"([{"kind":"flip"}])", {{"destination_mode", "output_directory"}});
  request.output_dir = disk;
  const auto result = run_request(request);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.skipped_file_reasons,
            std::vector<std::string>{"Could not write '" + (disk / "big.mp4").string() +
                                     "': No space left on device."});
  // The part that was written before the disk filled up must be gone as well.
  EXPECT_EQ(testing::file_names_in(disk), std::vector<std::string>{});
}

// The stop is timed by two signals. The progress message for the second file starts a helper
// thread, and that thread cancels once the fake ffmpeg has left a marker file, which it does after
// writing a partial output. The first file is finished by then and the third not yet begun, so
// each of the three outcomes is checked.
TEST(VideoEditFakeRun, StopDuringTheSecondFileKeepsWorkAndTakesBackItsOutput) {
  TempDir temp;
  testing::FakeHelpers helpers;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
    testing::write_file(temp / name, "clip");
  }
  // Writes its output (the last argument); every run but the first then says so and waits to be
  // stopped.
  testing::add_media_ffprobe(helpers);
  // The marker is named after the script's own path, which makes it "ffmpeg.waiting" in the
  // helpers folder. Run for the first file, the script exits before it gets there.
  helpers.add_script("ffmpeg",
                     "for last; do :; done\necho partial > \"$last\"\ncase \"$last\" in *a-edited*) exit 0;; esac\n"
                     "touch \"$0.waiting\"\nsleep 30\n");
  jobs::JobContext context;
  // It is declared out here because a `jthread` joins when destroyed: inside the callback it would
  // block the run it is meant to stop. Coming after `context` and `helpers`, it is also joined
  // before they go away.
  std::jthread stopper;
  context.progress = [&](const jobs::JobProgress& update) {
    if (update.message == "[2/3] Editing: b.mp4") {
      // The thread gets its own copy of the cancel handle, and cancelling that copy must reach the
      // context given to the run.
      stopper = std::jthread([&, cancel = context.cancel] {
        // The wait is bounded at 2000 * 25 ms = 50 s, so a marker that never appears leads to a
        // failed test and not to a hang.
        for (int i = 0; i < 2000 && !fs::exists(helpers.dir() / "ffmpeg.waiting"); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        cancel.cancel();
      });
    }
  };
  const auto result = run_request(
      edit_request({temp / "a.mp4", temp / "b.mp4", temp / "c.mp4"}, R"([{"kind":"mute"}])"),
      context);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.output_count, 1);
  EXPECT_EQ(result.file_names, std::vector<std::string>{"a-edited.mp4"});
  // The interrupted file counts as pending along with the untouched one, so both can be run again;
  // it is not listed as skipped.
  EXPECT_EQ(result.pending_input_names, (std::vector<std::string>{"b.mp4", "c.mp4"}));
  EXPECT_EQ(result.files_discovered, 3);
  EXPECT_TRUE(result.skipped_file_names.empty());
  EXPECT_FALSE(fs::exists(temp / "b-edited.mp4"));
  EXPECT_TRUE(fs::exists(temp / "a-edited.mp4"));
  // The whole folder is compared, so a leftover under any other name would be noticed too.
  EXPECT_EQ(testing::file_names_in(temp.path()),
            (std::vector<std::string>{"a-edited.mp4", "a.mp4", "b.mp4", "c.mp4"}));
}

TEST(VideoEditFakeRun, AFailedFileIsSkippedByName) {
  TempDir temp;
  testing::FakeHelpers helpers;
  testing::add_media_ffprobe(helpers);
  // For the first file the script fails before it writes anything; for the others it writes five
  // bytes and succeeds.
  helpers.add_script("ffmpeg",
                     "for last; do :; done\ncase \"$last\" in *a-edited*) echo bad >&2; exit 1;; esac\n"
                     "echo done > \"$last\"\n");
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
    testing::write_file(temp / name, "clip");
  }
  const auto result = run_request(
      edit_request({temp / "a.mp4", temp / "b.mp4", temp / "c.mp4"}, R"([{"kind":"mute"}])"));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "All done!");
  EXPECT_EQ(result.summary,
            "Finished. Edited 2 video file(s) and saved them in '" + temp.path().string() + "'.");
  EXPECT_EQ(result.output_count, 2);
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"a.mp4"});
  // The path given for the whole run is that of the first file that succeeded, not of the first
  // input.
  EXPECT_EQ(result.output_path, (temp / "b-edited.mp4").string());
  EXPECT_EQ(result.file_names, (std::vector<std::string>{"b-edited.mp4", "c-edited.mp4"}));
  // "clip" is 4 bytes and "done" with its newline is 5. The skipped file has no entry in either
  // list, so both line up with `file_names`.
  EXPECT_EQ(result.file_bytes_before, (std::vector<std::int64_t>{4, 4}));
  EXPECT_EQ(result.file_bytes_after, (std::vector<std::int64_t>{5, 5}));
}

TEST(VideoEditFakeRun, WithoutFfmpegNothingIsEdited) {
  TempDir temp;
  testing::FakeHelpers helpers;  // an empty tools folder
  // `PATH` names a folder that does not exist, so an ffmpeg installed on the machine cannot stand
  // in for the missing helper.
  testing::ScopedEnv path("PATH", (temp / "no-bin").string());
  testing::write_file(temp / "a.mp4", "clip");
  const auto result = run_request(edit_request({temp / "a.mp4"}, R"([{"kind":"mute"}])"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "None of the selected videos could be edited. Check your files and try again.");
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"a.mp4"});
  EXPECT_EQ(result.skipped_file_reasons,
            std::vector<std::string>{"Helper 'ffmpeg' is not ready. Run setup from Settings first."});
}

TEST(VideoEditFakeRun, ReportsEachFileAsItOpens) {
  TempDir temp;
  testing::FakeHelpers helpers;
  testing::add_media_ffprobe(helpers);
  // The output is 18 bytes against 1 for the input, so this edit makes each file larger.
  helpers.add_script("ffmpeg", "for last; do :; done\necho bigger-than-input > \"$last\"\n");
  std::vector<fs::path> inputs;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) {
    testing::write_file(temp / name, "x");
    inputs.push_back(temp / name);
  }
  std::vector<jobs::JobProgress> updates;
  jobs::JobContext context;
  context.progress = [&](const jobs::JobProgress& update) { updates.push_back(update); };
  const auto result = run_request(edit_request(inputs, R"([{"kind":"mute"}])"), context);
  ASSERT_TRUE(result.ok) << result.message;
  // One update announces the preparation and one follows as each of the four files opens. None is
  // sent at the end.
  ASSERT_EQ(updates.size(), 5U);
  std::vector<std::string> progress;
  for (const auto& update : updates) {
    progress.push_back(progress_json(update.progress).dump());
    // Although the files grow, the saving is reported as zero and never as a negative number.
    EXPECT_EQ(update.bytes_saved, std::optional<std::int64_t>(0));
    EXPECT_EQ(update.total_files, std::optional<std::uint32_t>(4));
  }
  // Files share the range from 0.05 to 0.95, so each of four takes 0.9 / 4 = 0.225: 0.05, 0.275,
  // 0.5, 0.725. The first value appears twice because the preparation and the opening of the first
  // file stand at the same point.
  EXPECT_EQ(progress, (std::vector<std::string>{"0.05", "0.05", "0.275", "0.5", "0.725"}));
  EXPECT_EQ(updates[0].message, "Getting your video edits ready.");
  EXPECT_EQ(updates[0].current_file, std::nullopt);
  EXPECT_EQ(updates[4].message, "[4/4] Editing: d.mp4");
  EXPECT_EQ(updates[4].current_file, std::optional<std::string>("d.mp4"));
  // A file counts as completed only when the next one opens, so the fourth is announced with three
  // done.
  EXPECT_EQ(updates[4].completed_files, std::optional<std::uint32_t>(3));
  EXPECT_EQ(updates[4].current_file_progress, std::optional<float>(0.0F));
  EXPECT_GT(result.bytes_after, result.bytes_before);
}

TEST(VideoEditFakeRun, StopBeforeTheStartIsThePlainStop) {
  jobs::JobContext context;
  context.cancel.cancel();
  // The path need not exist: the stop is seen before the inputs are looked at, which is why no
  // file is counted as discovered and none is left pending.
  const auto result = run_request(edit_request({"/v/a.mp4"}, R"([{"kind":"mute"}])"), context);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "You stopped this task before it finished.");
  EXPECT_EQ(result.files_discovered, 0);
  EXPECT_TRUE(result.pending_input_paths.empty());
}

}  // namespace
}  // namespace corvanthel::tools
