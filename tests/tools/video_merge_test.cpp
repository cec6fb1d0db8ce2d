// "video_merge": clip facts, options, the fast combine's reasons, list and arguments, the
// standard combine's graphs and arguments, and whole jobs on fake and on real helpers.
// real_helpers: VideoMergeReal
#include "core/tools/media/video_merge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "core/app/cli_mode.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/media/media_args.hpp"
#include "core/tools/media/media_probe.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/pdf_tool_kit.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Clip facts as Debian's ffprobe prints them: each codec name before its codec type.
std::string probe_lines(const ClipDetails& d) {
  // Each stream is a block of lines and the container name comes last, as one text. No length is
  // written here, so a job that needs one adds its own "duration=1" line to this text.
  std::string lines;
  if (d.has_video) {
    lines += "codec_name=" + d.video_codec + "\ncodec_type=video\nwidth=" +
             std::to_string(d.width) + "\nheight=" + std::to_string(d.height) +
             "\nr_frame_rate=" + d.frame_rate + "\n";
  }
  // The sound block also carries r_frame_rate, as "0/0". A reader that took that key from any
  // stream would replace the picture's "25/1" with it, so this line guards the rule that the frame
  // rate belongs to the video stream.
  if (d.has_audio) {
    lines += "codec_name=" + d.audio_codec + "\ncodec_type=audio\nsample_rate=" +
             std::to_string(d.sample_rate) + "\nchannels=" + std::to_string(d.channels) +
             "\nr_frame_rate=0/0\n";
  }
  return lines + "format_name=" + d.format_name + "\n";
}

// The clip the other cases start from: a test copies it and changes the facts under test, so a
// refusal can be traced to those facts. Codecs, size and frame rate match what the real ffprobe
// says of the kit's own clip; a change to the kit's clip has to be made here too.
const ClipDetails kClip{.format_name = "mov,mp4,m4a,3gp,3g2,mj2",
                        .video_codec = "h264",
                        .frame_rate = "25/1",
                        .audio_codec = "aac",
                        .width = 160,
                        .height = 120,
                        .channels = 1,
                        .sample_rate = 44100,
                        .has_video = true,
                        .has_audio = true};

// A fake ffprobe that answers, for any question, the text of the file "<media>.probe", and
// fails when there is none.
fs::path add_probe_sidecar_ffprobe(testing::FakeHelpers& fakes) {
  // The packet-counting question is caught first and gets a fixed answer of one video and one
  // sound packet, whether or not the file has an answer beside it. For other questions the empty
  // loop leaves the last argument in $last, so this depends on the media path being passed last.
  // When the answer file is missing, cat exits with an error, and that is how a test makes a probe
  // fail.
  return fakes.add_script("ffprobe",
                          "case \" $* \" in *' -count_packets '*) printf 'codec_type=video\\n"
                          "nb_read_packets=1\\ncodec_type=audio\\nnb_read_packets=1\\n'; exit 0 ;;"
                          " esac\nfor last; do :; done\ncat \"$last.probe\"\n");
}

// Regular clip files with their probe answers beside them.
std::vector<fs::path> sidecar_clips(const fs::path& dir, const std::vector<std::string>& answers) {
  // The names count from 1, c1.mp4 and c2.mp4, to agree with the "Clip 2" wording of the refusals.
  // Each clip holds a single byte, which the job tests rely on when they expect 2 bytes before for
  // two clips.
  std::vector<fs::path> clips;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const fs::path clip = dir / ("c" + std::to_string(i + 1) + ".mp4");
    testing::write_file(clip, "x");
    // The suffix is added to the whole name, giving c1.mp4.probe and not c1.probe, because the
    // fake ffprobe appends it to the path it was given.
    testing::write_file(clip.string() + ".probe", answers[i]);
    clips.push_back(clip);
  }
  return clips;
}

// The pieces are copied into strings because split_lines yields views into the text. Callers pass
// the temporary that read_file returns, which is gone by the next statement, and views into it
// would dangle.
std::vector<std::string> lines_in(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view line : text::split_lines(text)) {
    lines.emplace_back(line);
  }
  return lines;
}

// ffprobe builds differ in whether codec_name or codec_type comes first within a stream, so the
// reader can't hang a name on the type seen last. The same facts in both orders must give equal
// results.
TEST(ClipDetails, ReadingsInBothLineOrders) {
  struct Case {
    const char* name;
    const char* output;
    ClipDetails expected;
  };
  // With two video streams the first keeps its codec and rate, h264 at 30/1, but its width "wide"
  // does not read, so the size comes out as the second stream's 640 by 480 and the first's height
  // of 1080 is not kept. For sound, 0 channels counts as not yet known: 6 replaces it, and the
  // later "+2" no longer changes it. A sample rate of -1 is kept as read.
  const Case cases[] = {
      {"each codec type before its codec name",
       "codec_type=video\ncodec_name=h264\nwidth=1920\nheight=1080\nr_frame_rate=30/1\n"
       "codec_type=audio\ncodec_name=aac\nsample_rate=48000\nchannels=2\nformat_name=mov,mp4\n",
       {.format_name = "mov,mp4", .video_codec = "h264", .frame_rate = "30/1",
        .audio_codec = "aac", .width = 1920, .height = 1080, .channels = 2,
        .sample_rate = 48000, .has_video = true, .has_audio = true}},
      {"each codec name before its codec type",
       "codec_name=h264\ncodec_type=video\nwidth=1920\nheight=1080\nr_frame_rate=30/1\n"
       "codec_name=aac\ncodec_type=audio\nsample_rate=48000\nchannels=2\nr_frame_rate=0/0\n"
       "format_name=mov,mp4\n",
       {.format_name = "mov,mp4", .video_codec = "h264", .frame_rate = "30/1",
        .audio_codec = "aac", .width = 1920, .height = 1080, .channels = 2,
        .sample_rate = 48000, .has_video = true, .has_audio = true}},
      {"a width that is not a number; a second video stream's size, the first's codec",
       "codec_type=video\ncodec_name=h264\nwidth=wide\nheight=1080\nr_frame_rate=30/1\n"
       "codec_type=video\ncodec_name=mjpeg\nwidth=640\nheight=480\nr_frame_rate=90000/1\n",
       {.video_codec = "h264", .frame_rate = "30/1", .width = 640, .height = 480,
        .has_video = true}},
      {"a first sound stream of 0 channels, then 6; padded lines with CRLF",
       "  codec_type=audio \r\n channels=0\r\ncodec_type=audio\r\nchannels=6\r\n"
       "channels=+2\r\nsample_rate=-1\r\n",
       {.channels = 6, .sample_rate = -1, .has_audio = true}},
      {"empty output", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_clip_details(c.output), c.expected);
  }
}

// A still picture: one stated frame of picture, or a format that reads a picture as one image.
TEST(ClipDetails, AStillPictureIsOneFrameOrAPictureFormat) {
  struct Case {
    const char* lines;
    bool is_still;
  };
  // The frame count that matters is the video stream's: 40 sound frames don't undo a picture of 1
  // frame, and 1 sound frame doesn't make an mp3 a picture. With "N/A" or no count the format name
  // decides, so png_pipe and image2 are pictures and matroska is not.
  const Case cases[] = {
      {"codec_type=video\nnb_frames=1\ncodec_type=audio\nnb_frames=40\nformat_name=mov\n", true},
      {"codec_type=video\nnb_frames=N/A\nformat_name=png_pipe\n", true},
      {"codec_type=video\nformat_name=image2\n", true},
      {"codec_type=video\nnb_frames=25\nformat_name=mov,mp4\n", false},
      {"codec_type=audio\nnb_frames=1\nformat_name=mp3\n", false},
      {"codec_type=video\nnb_frames=N/A\nformat_name=matroska,webm\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(is_still_picture(read_clip_details(c.lines)), c.is_still);
  }
}

// Two outcomes must stay apart: with no ffprobe to run there is no answer at all, nullopt, while
// an ffprobe that runs and prints nothing gives a ClipDetails with nothing filled in.
TEST(ClipDetails, ProbeArgumentsAndAnswers) {
  testing::FakeHelpers fakes;
  TempDir dir;
  testing::write_file(dir / "a.mp4", "x");
  const fs::path args = fakes.dir() / "args.txt";
  const fs::path ffprobe =
      fakes.add("ffprobe", {.stdout_bytes = probe_lines(kClip), .args_file = args});
  EXPECT_EQ(probe_clip_details(ffprobe, dir / "a.mp4"), kClip);
  // The whole argument list is compared, so adding a fact to the reader means adding its key here.
  // The path has to stay last, since the fake ffprobe with answer files finds its clip by the last
  // argument.
  EXPECT_EQ(lines_in(testing::read_file(args)),
            (std::vector<std::string>{"-v", "error", "-show_entries",
                                      "format=format_name:stream=codec_type,codec_name,width,"
                                      "height,r_frame_rate,channels,sample_rate,nb_frames",
                                      "-of", "default=noprint_wrappers=1",
                                      (dir / "a.mp4").string()}));
  EXPECT_EQ(probe_clip_details(std::nullopt, dir / "a.mp4"), std::nullopt);
  const fs::path silent = fakes.add("ffprobe-empty", {});
  EXPECT_EQ(probe_clip_details(silent, dir / "a.mp4"), ClipDetails{});
}

// Ties the made-up facts to reality: if the installed ffprobe printed its lines in a form the
// reader doesn't know, this fails while the tests on written-out text still pass.
TEST(ClipDetails, RealFfprobeOnTheKitsClip) {
  TempDir dir;
  testing::make_clip(dir / "clip.mp4");
  const auto details = probe_clip_details(resolve_ffprobe(), dir / "clip.mp4");
  ASSERT_TRUE(details.has_value());
  EXPECT_EQ(details->video_codec, "h264");
  EXPECT_EQ(details->audio_codec, "aac");
  EXPECT_EQ(details->width, 160);
  EXPECT_EQ(details->height, 120);
  EXPECT_EQ(details->frame_rate, "25/1");
  EXPECT_TRUE(details->has_video && details->has_audio);
}

// Builds a request around invented paths; nothing is created on disk for them. The output is
// optional so that a case can tell a missing output, nullopt, from one that is present but empty.
jobs::JobRequest merge_request(std::size_t inputs, std::map<std::string, std::string> options = {},
                               std::optional<fs::path> output = fs::path("/out/all.mp4")) {
  jobs::JobRequest request;
  request.tool_id = "video_merge";
  for (std::size_t i = 0; i < inputs; ++i) {
    request.inputs.push_back("/clips/" + std::to_string(i) + ".mp4");
  }
  request.output = std::move(output);
  request.options = std::move(options);
  return request;
}

// Takes a request through both steps, reading the options and then planning. The number of inputs
// is checked before the output, so one input without an output is told to choose more videos.
TEST(VideoMergeOptions, ReadingAndPlanning) {
  using T = VideoMergeTransition;
  // The defaults stand for a request without options, so a case lists just what it changes.
  // Durations have no such default, because a request without lengths gets one of 1 second per
  // gap: {1, 1} for three inputs.
  struct Case {
    const char* name;
    jobs::JobRequest request;
    std::string expected;  // the summary, or the refusal
    std::vector<float> durations = {};
    std::vector<T> transitions = {};
    bool stream_copy = true;
    std::string marker = "cvnl";
  };
  // The two lists treat bad pieces differently. In " Fade ,WIPE,,x,slide" the empty piece and the
  // "x" become none and hold their place, so slide still belongs to the fourth gap. In "1.5,abc,2"
  // the bad piece is dropped and 2 moves up to the second gap. A single length stays a single
  // entry even with two gaps, so the list can be shorter than the number of gaps.
  const Case cases[] = {
      {"one input, no output", merge_request(1, {}, std::nullopt),
       "Choose at least two videos to combine."},
      {"no output", merge_request(2, {}, std::nullopt),
       "Choose where the combined video should be saved."},
      {"an empty output", merge_request(2, {}, fs::path()),
       "Choose where the combined video should be saved.", {1.0F}},
      {"no options", merge_request(3), "Combine 3 videos in order.", {1.0F, 1.0F}},
      {"none then fade", merge_request(3, {{"gap_transitions", "none,fade"}}),
       "Combine 3 videos with transitions.", {1.0F, 1.0F}, {T::none, T::fade}},
      {"a transition past the last gap", merge_request(2, {{"gap_transitions", "none,fade"}}),
       "Combine 2 videos in order.", {1.0F}, {T::none, T::fade}},
      {"pieces as typed", merge_request(5, {{"gap_transitions", " Fade ,WIPE,,x,slide"}}),
       "Combine 5 videos with transitions.", {1.0F, 1.0F, 1.0F, 1.0F},
       {T::fade, T::wipe, T::none, T::none, T::slide}},
      {"lengths that do not read move later ones forward",
       merge_request(3, {{"gap_durations", "1.5,abc,2"}}), "Combine 3 videos in order.",
       {1.5F, 2.0F}},
      {"no length reads", merge_request(3, {{"gap_durations", "abc"}}),
       "Combine 3 videos in order.", {1.0F, 1.0F}},
      {"one length", merge_request(3, {{"gap_durations", " 2 "}}), "Combine 3 videos in order.",
       {2.0F}},
      {"stream copy off, marker empty",
       merge_request(2, {{"prefer_stream_copy", "false"}, {"unique_substring", ""}}),
       "Combine 2 videos in order.", {1.0F}, {}, false, ""},
      {"False and a padded false keep stream copy",
       merge_request(2, {{"prefer_stream_copy", "False"}, {"unique_substring", " x"}}),
       "Combine 2 videos in order.", {1.0F}, {}, true, " x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refusal can come from this step or from the plan below; both are compared with the same
    // expected text. After a refusal here there are no options to look at, hence the early
    // continue.
    auto options = read_video_merge_options(c.request);
    if (!options) {
      EXPECT_EQ(options.error(), c.expected);
      continue;
    }
    EXPECT_EQ(options->inputs, c.request.inputs);
    EXPECT_EQ(options->gap_durations, c.durations);
    EXPECT_EQ(options->gap_transitions, c.transitions);
    EXPECT_EQ(options->prefer_stream_copy, c.stream_copy);
    // The marker is taken as typed, blanks included: " x" keeps its space and an empty marker
    // stays empty instead of falling back to "cvnl".
    EXPECT_EQ(options->unique_marker, c.marker);
    auto plan = plan_video_merge(*options);
    // The summary looks at transitions that have a gap to act on. With two clips and "none,fade"
    // there is one gap and it is none, so the text says "in order", although the parsed list still
    // holds the fade.
    EXPECT_EQ(plan.ok() ? plan->summary : plan.error(), c.expected);
    if (plan.ok()) {
      EXPECT_EQ(plan->output, *c.request.output);
      EXPECT_EQ(plan->inputs, c.request.inputs);
    }
  }
  // Padded false stays allowed too.
  auto padded = read_video_merge_options(merge_request(2, {{"prefer_stream_copy", " false"}}));
  // Only the exact text "false" turns stream copy off. A leading space or a capital letter leaves
  // it on, unlike transition names, which are trimmed and read in any case.
  EXPECT_TRUE(padded->prefer_stream_copy);
  // Non-finite lengths pass the reader; the graph refuses them.
  const std::vector<float> odd = parse_gap_durations("nan,inf,-1,1e1");
  // Four entries means that nothing was dropped, neither the negative length nor the two that are
  // not finite. The exponent form reads as a number as well, so "1e1" is 10.
  ASSERT_EQ(odd.size(), 4U);
  EXPECT_TRUE(std::isnan(odd[0]));
  EXPECT_EQ(odd[3], 10.0F);
}

// The wording a user sees depends on which difference is found first, so several of these clips
// differ in two facts at once and the expected text shows which one wins.
TEST(FastCombine, ReasonsInOrder) {
  ClipDetails other_rate = kClip;
  // 50/2 and 25/1 are the same rate as numbers. The clips are still refused, which pins that rates
  // are compared as text.
  other_rate.frame_rate = "50/2";
  ClipDetails wider = kClip;
  wider.width = 320;
  ClipDetails other_everything = kClip;
  // Container and codec both differ here, and the container must be the one named.
  other_everything.format_name = "matroska,webm";
  other_everything.video_codec = "vp9";
  ClipDetails other_codec = kClip;
  other_codec.video_codec = "hevc";
  // A width of 1 is a second difference behind the codec, there to show that the codec is reported
  // before the resolution.
  other_codec.width = 1;
  ClipDetails other_sound = kClip;
  other_sound.audio_codec = "opus";
  other_sound.channels = 2;
  ClipDetails stereo = kClip;
  stereo.channels = 2;
  stereo.sample_rate = 48000;
  ClipDetails rate_48k = kClip;
  rate_48k.sample_rate = 48000;
  ClipDetails silent = kClip;
  // Leaves the sound codec, channels and rate at their old values. The refusal must therefore come
  // from the has_audio flag; the fields themselves would compare as equal.
  silent.has_audio = false;
  ClipDetails no_rate = kClip;
  no_rate.frame_rate.clear();
  const std::string same = probe_lines(kClip);

  struct Case {
    const char* name;
    std::vector<std::string> answers;  // per clip; "-" has no answer file, so the probe fails
    std::string expected;              // empty: ok
  };
  // Clips are held against clip 1, and the number in the text is the later clip's position: {same,
  // same, wider} names clip 3. Facts that are missing or could not be read are reported by path
  // instead. The marks {c1} and {c2} stand for paths that don't exist until the test has made its
  // folder.
  const Case cases[] = {
      {"alike", {same, same, same}, ""},
      {"frame rate text", {same, probe_lines(other_rate)}, "Clip 2 has a different frame rate."},
      {"clip 3 against clip 1", {same, same, probe_lines(wider)},
       "Clip 3 has a different resolution."},
      {"container first", {same, probe_lines(other_everything)},
       "Clip 2 uses a different container format."},
      {"video codec before size", {same, probe_lines(other_codec)},
       "Clip 2 uses a different video codec."},
      {"sound codec before channels", {same, probe_lines(other_sound)},
       "Clip 2 uses different sound settings."},
      {"channels before rate", {same, probe_lines(stereo)},
       "Clip 2 uses a different number of sound channels."},
      {"sample rate", {same, probe_lines(rate_48k)}, "Clip 2 uses a different sound sample rate."},
      {"no sound before any comparison", {same, probe_lines(silent)},
       "Every clip needs both video and sound for fast combine."},
      {"a missing fact", {probe_lines(no_rate), same},
       "Could not read enough details from '{c1}' for fast combine."},
      {"a probe that fails", {same, "-"},
       "Could not read '{c2}' to check whether fast combine is possible."},
      {"one clip", {same}, "Merge needs at least two video files."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeHelpers fakes;
    const fs::path ffprobe = add_probe_sidecar_ffprobe(fakes);
    TempDir dir;
    const std::vector<fs::path> clips = sidecar_clips(dir.path(), c.answers);
    // sidecar_clips has written the "-" into an answer file like any other text. The file must go,
    // or the fake ffprobe would print "-" and exit well instead of failing.
    for (std::size_t i = 0; i < clips.size(); ++i) {
      if (c.answers[i] == "-") {
        fs::remove(clips[i].string() + ".probe");
      }
    }
    std::string expected = text::replace_all(c.expected, "{c1}", (dir / "c1.mp4").string());
    expected = text::replace_all(expected, "{c2}", (dir / "c2.mp4").string());
    std::vector<std::optional<ClipDetails>> details;
    for (const fs::path& clip : clips) {
      // A probe without an answer still takes its place in the list. Clips and details are matched
      // by index, so skipping it would shift the facts of later clips to the wrong path.
      details.push_back(probe_clip_details(ffprobe, clip));
    }
    const Result<void> checked = check_fast_combine(clips, details);
    EXPECT_EQ(checked.ok() ? std::string() : checked.error(), expected);
  }
}

// Covers the text of the list file that ffmpeg's concat demuxer reads, and the arguments that go
// with it.
TEST(FastCombine, ListTextAndArguments) {
  // Inside single quotes the list format has no escape, so a quote in a name closes the quoted
  // part, adds an escaped quote and opens a new part: it's becomes it'\''s.
  EXPECT_EQ(concat_list_text({"/v/it's mine/a.mp4", "/v/b.mp4"}),
            "file '/v/it'\\''s mine/a.mp4'\nfile '/v/b.mp4'\n");
  // The list has one file to a line, so a name with a line break in it can't be written. No list
  // comes back at all, rather than one with a clip left out.
  EXPECT_EQ(concat_list_text({"/v/a\nb.mp4"}), std::nullopt);
  EXPECT_EQ(concat_list_text({"/v/a\rb.mp4"}), std::nullopt);
  // ffmpeg resolves relative names in a concat list against the list's own folder, not the working
  // directory. They are made absolute here so that a list lying beside the output still finds its
  // clips.
  const std::string relative = *concat_list_text({"rel/a.mp4"});
  EXPECT_EQ(relative, "file '" + (fs::current_path() / "rel/a.mp4").string() + "'\n");

  const fs::path list = "/o/.corvanthel-merge-concat.txt";
  // The concat demuxer refuses absolute paths by default. Since the list consists of them, "-safe
  // 0" is needed for ffmpeg to open it.
  const std::vector<std::string> head = {"-y", "-f", "concat", "-safe", "0", "-i",
                                         list.string(), "-c", "copy"};
  const auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = head;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  // Moving the index to the front is asked for by extension, in upper or lower case. The extension
  // has to match as a whole: .mp4v begins with .mp4 and still gets no flag.
  EXPECT_EQ(fast_combine_args(list, "/o/out.mp4"), with({"-movflags", "+faststart", "/o/out.mp4"}));
  EXPECT_EQ(fast_combine_args(list, "/o/OUT.MP4"), with({"-movflags", "+faststart", "/o/OUT.MP4"}));
  EXPECT_EQ(fast_combine_args(list, "/o/out.mkv"), with({"/o/out.mkv"}));
  EXPECT_EQ(fast_combine_args(list, "/o/out.mp4v"), with({"/o/out.mp4v"}));

  // A bare file name has no folder for the list.
  runtime::CancelFlag cancel;
  const runtime::HelperOutcome bare = run_fast_combine({"a.mp4", "b.mp4"}, "out.mp4", cancel);
  EXPECT_EQ(bare.message, "Could not decide where to save the merged video file.");
}

// Checks the filter graph as text, so a change to a filter, a label or the order of the chains
// shows up here. The small builders below write the expected chain for one clip, and the cases
// join them.
TEST(StandardCombine, Graphs) {
  using T = VideoMergeTransition;
  // xfade needs inputs of the same size, pixel format, frame rate and time base, hence fps=30 and
  // settb=AVTB on top of the fitting. The picture is scaled to fit and padded evenly: 160 by 120
  // grows to 960 by 720 and gets (1280 - 960) / 2 = 160 pixels on the left and right.
  const std::string timed0 =
      "[0:v]scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2,"
      "format=yuv420p,setsar=1,fps=30,settb=AVTB,setpts=PTS-STARTPTS[v0]";
  const std::string timed1 = text::replace_all(text::replace_all(timed0, "[0:v]", "[1:v]"),
                                               "[v0]", "[v1]");
  // Brings each clip's sound to one sample format, rate and layout, which a join needs, and counts
  // its timestamps anew from the number of samples so that they begin at 0.
  const auto sound = [](int i) {
    const std::string n = std::to_string(i);
    return "[" + n +
           ":a]aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo,"
           "asetpts=N/SR/TB[a" +
           n + "]";
  };
  // For clips that already share a size. It has no scale and no fps filter, so the picture keeps
  // its dimensions and its own frame times.
  const auto unscaled = [](int i) {
    const std::string n = std::to_string(i);
    return "[" + n + ":v]format=yuv420p,setsar=1,setpts=PTS-STARTPTS[v" + n + "]";
  };
  // For clips of different sizes without transitions. It fits them to the same 1280 by 720 canvas
  // as the timed chain but leaves out fps and settb, so frames are neither repeated nor dropped at
  // this point.
  const auto scaled = [](int i) {
    const std::string n = std::to_string(i);
    return "[" + n +
           ":v]scale=1280:720:force_original_aspect_ratio=decrease,"
           "pad=1280:720:(ow-iw)/2:(oh-ih)/2,format=yuv420p,setsar=1,setpts=PTS-STARTPTS[v" +
           n + "]";
  };
  // An empty entry in silent_lengths means that the clip has sound of its own. A number means that
  // it has none, and says how many seconds of silence to make for it.
  const std::optional<double> sounding;
  // With transitions, each clip's video and sound are held to its length.
  const auto pinned = [](std::string chain, double seconds, bool is_video) {
    // The new filters go before the last '[', which opens the chain's output label: "...[v0]"
    // becomes "...,trim=duration=10[v0]". tpad repeats the last frame, and apad adds silence,
    // without end, so trim and atrim then cut at the wanted length even when the stream itself was
    // shorter. Without both steps a short stream would put the join's offset past its end.
    return chain.insert(chain.rfind('['), (is_video ? ",tpad=stop_mode=clone:stop=-1,trim="
                                                     : ",apad,atrim=") +
                                              std::string("duration=") + number_text(seconds));
  };

  // An accepted case gives the two labels that the joined streams carry. Leaving the video label
  // empty marks a refusal, and expected is then read as the error text.
  struct Case {
    const char* name;
    CombineGraphRequest request;
    std::string expected;  // the graph, or the refusal
    std::string video = {};
    std::string sound_label = {};
  };
  // The offset of a fade is the length joined so far less the fade: 10 - 1 = 9, and after a plain
  // join of 10 and 8, 18 - 2 = 16. A fade must be shorter than the clips it joins, so 1 second
  // against a 1 second clip is refused and 0.9 passes. Its offset of 9.100000023841858 comes from
  // 0.9 being stored as a float and then widened. A clip length of 0 counts as unknown, and a nan
  // gap length is refused like 0.
  const Case cases[] = {
      {"10 + 8 with a default fade",
       {.chain = VideoChain::timed, .silent_lengths = {sounding, sounding},
        .durations = {10, 8}, .transitions = {T::fade}, .gap_durations = {},
        .gap_count = 1, .uses_transitions = true},
       pinned(timed0, 10, true) + ";" + pinned(sound(0), 10, false) + ";" +
           pinned(timed1, 8, true) + ";" + pinned(sound(1), 8, false) +
           ";[v0][v1]xfade=transition=fade:duration=1:offset=9[mv1];[a0][a1]acrossfade=d=1[ma1]",
       "mv1", "ma1"},
      {"10, 8, 6 with none then wipe 2",
       {.chain = VideoChain::timed, .silent_lengths = {sounding, sounding, sounding},
        .durations = {10, 8, 6}, .transitions = {T::none, T::wipe},
        .gap_durations = {1.0F, 2.0F}, .gap_count = 2, .uses_transitions = true},
       "[v0][a0][v1][a1]concat=n=2:v=1:a=1[mv1][ma1];"
       "[mv1][v2]xfade=transition=wipeleft:duration=2:offset=16[mv2];"
       "[ma1][a2]acrossfade=d=2[ma2]",
       "mv2", "ma2"},
      {"10 + 1 with a fade of 1 is refused",
       {.chain = VideoChain::timed, .silent_lengths = {sounding, sounding},
        .durations = {10, 1}, .transitions = {T::fade}, .gap_durations = {1.0F},
        .gap_count = 1, .uses_transitions = true},
       "A transition is longer than one of the selected videos. Shorten the transition or "
       "choose a longer clip."},
      {"10 + 1 with a dissolve of 0.9 passes",
       {.chain = VideoChain::timed, .silent_lengths = {sounding, sounding},
        .durations = {10, 1}, .transitions = {T::dissolve}, .gap_durations = {0.9F},
        .gap_count = 1, .uses_transitions = true},
       "[v0][v1]xfade=transition=dissolve:duration=0.9:offset=9.100000023841858[mv1];"
       "[a0][a1]acrossfade=d=0.9[ma1]",
       "mv1", "ma1"},
      {"a length of 0", 
       {.chain = VideoChain::timed, .silent_lengths = {sounding, sounding},
        .durations = {10, 8}, .transitions = {T::slide}, .gap_durations = {0.0F},
        .gap_count = 1, .uses_transitions = true},
       "Transition length must be greater than 0 seconds."},
      {"a length of nan",
       {.chain = VideoChain::timed, .silent_lengths = {sounding, sounding},
        .durations = {10, 8}, .transitions = {T::slide},
        .gap_durations = {std::numeric_limits<float>::quiet_NaN()}, .gap_count = 1,
        .uses_transitions = true},
       "Transition length must be greater than 0 seconds."},
      {"an unknown clip length",
       {.chain = VideoChain::timed, .silent_lengths = {sounding, sounding},
        .durations = {10, 0}, .transitions = {T::fade}, .gap_durations = {},
        .gap_count = 1, .uses_transitions = true},
       "Could not determine video lengths, so transitions could not be applied."},
      {"too few lengths",
       {.chain = VideoChain::timed, .silent_lengths = {sounding, sounding},
        .durations = {10}, .transitions = {T::fade}, .gap_durations = {},
        .gap_count = 1, .uses_transitions = true},
       "Could not determine video lengths, so transitions could not be applied."},
      {"a silent clip of 12.5 s at index 1, same sizes",
       {.chain = VideoChain::unscaled, .silent_lengths = {sounding, 12.5}},
       unscaled(0) + ";" + sound(0) + ";" + unscaled(1) +
           ";anullsrc=r=48000:cl=stereo,atrim=duration=12.5,asetpts=N/SR/TB[a1];"
           "[v0][a0][v1][a1]concat=n=2:v=1:a=1[outv][outa]",
       "outv", "outa"},
      {"four clips of different sizes",
       {.chain = VideoChain::scaled, .silent_lengths = {sounding, sounding, sounding, sounding}},
       scaled(0) + ";" + sound(0) + ";" + scaled(1) + ";" + sound(1) + ";" + scaled(2) + ";" +
           sound(2) + ";" + scaled(3) + ";" + sound(3) +
           ";[v0][a0][v1][a1][v2][a2][v3][a3]concat=n=4:v=1:a=1[outv][outa]",
       "outv", "outa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto graph = build_combine_graph(c.request);
    if (c.video.empty()) {
      // What follows << is evaluated only when the assertion fails. That matters here because a
      // refused result has no graph to print, and below an accepted one has no error.
      ASSERT_FALSE(graph.ok()) << graph->graph;
      EXPECT_EQ(graph.error(), c.expected);
      continue;
    }
    ASSERT_TRUE(graph.ok()) << graph.error();
    if (c.request.uses_transitions) {
      // The clip chains are checked once above; the joins are what differ.
      EXPECT_TRUE(text::ends_with(graph->graph, c.expected)) << graph->graph;
      // Reading the first two lengths is within bounds, since a graph is accepted only with a
      // length for every clip and these cases have at least two clips. The start is compared as
      // well because the order counts: the clips' chains stand before the joins that use their
      // labels.
      const std::vector<double>& lengths = c.request.durations;
      EXPECT_TRUE(text::starts_with(graph->graph, pinned(timed0, lengths[0], true) + ";" +
                                                      pinned(sound(0), lengths[0], false) + ";" +
                                                      pinned(timed1, lengths[1], true)))
          << graph->graph;
    } else {
      EXPECT_EQ(graph->graph, c.expected);
    }
    EXPECT_EQ(graph->video_label, c.video);
    EXPECT_EQ(graph->sound_label, c.sound_label);
  }
}

// Two things the caller puts together: the ffmpeg command around a graph, and the choice between
// passing the graph as an argument or through a file.
TEST(StandardCombine, ArgumentsAndTheScriptForm) {
  const CombineGraph graph{.graph = "G", .video_label = "mv1", .sound_label = "ma1"};
  // The graph's labels are stored bare and get their brackets in the -map arguments. The filter
  // arguments are handed in ready-made, so the same command serves both forms. Frame mode vfr lets
  // frames keep their own times after joining clips of different rates. Unlike the fast combine,
  // +faststart is passed for an .mkv output too.
  EXPECT_EQ(standard_combine_args({"/c/a.mp4", "/c/b.mkv"}, graph, {"-filter_complex", "G"},
                                  "/o/out.mkv"),
            (std::vector<std::string>{"-y", "-i", "/c/a.mp4", "-i", "/c/b.mkv",
                                      "-filter_complex", "G", "-map", "[mv1]", "-map", "[ma1]",
                                      "-fps_mode", "vfr", "-c:v", "libx264", "-crf", "20", "-preset", "veryfast",
                                      "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart",
                                      "/o/out.mkv"}));

  // Longer than the limit, so it has to go through a file. An operating system caps the length of
  // a command line, and a graph grows with the number of clips.
  const std::string long_graph(40000, 'x');
  // A graph of exactly the limit still goes inline; the file form starts one character later.
  // Inline there is nothing to clean up, so the folder path stays empty.
  auto inline_form = filter_graph_args(std::string(kFilterGraphArgLimit, 'x'));
  ASSERT_TRUE(inline_form.ok());
  EXPECT_EQ(inline_form->args.at(0), "-filter_complex");
  EXPECT_TRUE(inline_form->script_dir.path().empty());

  // Declared outside the block so that the path can still be checked after the object that owns
  // the folder is gone.
  fs::path folder;
  {
    auto script = filter_graph_args(long_graph);
    ASSERT_TRUE(script.ok()) << script.error();
    ASSERT_EQ(script->args.size(), 2U);
    EXPECT_EQ(script->args[0], "-filter_complex_script");
    EXPECT_EQ(testing::read_file(script->args[1]), long_graph);
    // The result owns the temporary folder and deletes it when destroyed. Its args hold a mere
    // path into that folder, so a caller has to keep the whole result until ffmpeg has finished
    // and not just copy the arguments out.
    folder = script->script_dir.path();
    EXPECT_EQ(fs::path(script->args[1]).parent_path(), folder);
  }
  EXPECT_FALSE(fs::exists(folder));
}

// Runs the standard combine with a fake ffmpeg to see which chain it picks from the clips' facts
// and where the length of a silent clip comes from.
TEST(StandardCombine, ChainBySizesAndSilentClips) {
  ClipDetails wider = kClip;
  wider.width = 320;
  ClipDetails silent = kClip;
  silent.has_audio = false;
  const ClipFacts clip{.facts = {}, .details = kClip};
  const ClipFacts silent_clip{.facts = {}, .details = silent};
  // The length in the facts is a second source, next to the durations passed in separately. 3.25
  // is used nowhere else, so its appearance in the graph shows which source was taken.
  const ClipFacts silent_of_length{.facts = {.seconds = 3.25}, .details = silent};

  struct Case {
    const char* name;
    std::vector<ClipFacts> clips;
    std::vector<double> durations;
    std::string expected_start;  // start of the graph, or the refusal
  };
  // A duration of 0 means unknown, so {0, 1} falls back to the 3.25 seconds in the facts, while a
  // known 2 wins over them. With neither there is no length for the silence and the job is
  // refused. A single clip of another width is enough to have all of them scaled.
  const Case cases[] = {
      {"same sizes", {clip, clip}, {1, 1}, "[0:v]format=yuv420p"},
      {"a different size", {clip, {.facts = {}, .details = wider}}, {1, 1}, "[0:v]scale="},
      {"a silent clip's length from its facts when the runner had none",
       {silent_of_length, clip}, {0, 1},
       "[0:v]format=yuv420p,setsar=1,setpts=PTS-STARTPTS[v0];"
       "anullsrc=r=48000:cl=stereo,atrim=duration=3.25,"},
      {"a silent clip's known length", {silent_of_length, clip}, {2, 1},
       "[0:v]format=yuv420p,setsar=1,setpts=PTS-STARTPTS[v0];"
       "anullsrc=r=48000:cl=stereo,atrim=duration=2,"},
      {"a silent clip without a length", {silent_clip, clip}, {0, 1},
       "Could not determine video length for a clip without sound ('{c1}')."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeHelpers fakes;
    add_probe_sidecar_ffprobe(fakes);
    const fs::path args = fakes.dir() / "ffmpeg.args";
    // The fake writes its arguments one to a line next to itself, then creates the file named by
    // the last one. Without that file the run would not count as a success.
    fakes.add_script("ffmpeg", "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                               "for last; do :; done\necho made > \"$last\"\n");
    TempDir dir;
    const std::vector<fs::path> clips = sidecar_clips(dir.path(), {"", ""});
    runtime::CancelFlag cancel;
    const runtime::HelperOutcome outcome = run_standard_combine(
        clips, c.clips, c.durations, {}, {1.0F}, 1, false, dir / "out.mp4", cancel);
    if (text::starts_with(c.expected_start, "Could not")) {
      // The refusal is made before ffmpeg starts: the fake would have left its argument file
      // behind, and there is none.
      EXPECT_EQ(outcome.message,
                text::replace_all(c.expected_start, "{c1}", (dir / "c1.mp4").string()));
      EXPECT_FALSE(fs::exists(args));
      continue;
    }
    ASSERT_TRUE(outcome.is_ok()) << outcome.message;
    const std::vector<std::string> seen = lines_in(testing::read_file(args));
    // ffmpeg's quiet arguments, then the combine's own, its progress followed by the joined
    // length.
    ASSERT_EQ(seen.size(), 34U);
    // The positions follow from the argument list: 4 quiet arguments, then -y and two -i pairs
    // make 9, so the graph option is at 9 and its text at 10. Maps, codecs and flags fill 11 to
    // 28, the progress options 29 to 32, and the output is at 33. An argument added anywhere
    // shifts these numbers and the total of 34.
    EXPECT_EQ(seen[9], "-filter_complex");
    EXPECT_TRUE(text::starts_with(seen[10], c.expected_start)) << seen[10];
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 29, seen.begin() + 33),
              (std::vector<std::string>{"-stats_period", "0.000001", "-progress", "pipe:1"}));
    // ffmpeg writes a partial file beside the output, which takes the output's name when whole.
    const fs::path written(seen[33]);
    EXPECT_EQ(written.parent_path(), dir.path()) << seen[33];
    EXPECT_TRUE(runtime::is_partial_output_name(written)) << seen[33];
    // The partial name ends in the real file name and so keeps its extension, which ffmpeg uses to
    // choose the container format.
    EXPECT_TRUE(text::ends_with(seen[33], "-out.mp4")) << seen[33];
    // The content is read under the final name, which proves that the partial file was moved into
    // place after the run.
    EXPECT_EQ(testing::read_file(dir / "out.mp4"), "made\n");
  }
}

// Whole jobs on fakes

struct MergeReports {
  std::mutex mutex;
  std::vector<jobs::JobProgress> seen;

  // Copies the texts under the lock, so a test can compare them as one list. Tests that read seen
  // directly do so after the job has returned.
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex);
    std::vector<std::string> texts;
    for (const jobs::JobProgress& update : seen) {
      texts.push_back(update.message);
    }
    return texts;
  }
};

jobs::JobContext context_for(MergeReports& reports) {
  jobs::JobContext context;
  // The callback holds a reference, so the reports have to outlive the context and any job running
  // with it.
  context.progress = [&reports](const jobs::JobProgress& update) {
    std::lock_guard lock(reports.mutex);
    reports.seen.push_back(update);
  };
  return context;
}

// Passes through the real reader, so the job gets the same defaults as a real request: a marker of
// "cvnl", stream copy on, and 1 second per gap. The result is taken without a check, which calls
// for at least two inputs and an output.
VideoMergeOptions options_for(std::vector<fs::path> inputs, fs::path output,
                              std::map<std::string, std::string> extra = {}) {
  jobs::JobRequest request;
  request.inputs = std::move(inputs);
  request.output = std::move(output);
  request.options = std::move(extra);
  return *read_video_merge_options(request);
}

// An ffmpeg that writes "made" to its last argument and counts its runs; a measuring pass
// measures nothing and is not counted.
constexpr const char* kCountingFfmpeg =
    "case \"$*\" in *'-progress pipe:1 -') exit 0 ;; esac\n"
    "echo run >> \"$0.runs\"\nfor last; do :; done\necho made > \"$last\"\n";

// Two clips that are alike and thus fit for the fast combine; a test that wants the other way
// changes an answer file or an option. The tests add their own ffmpeg, as its behaviour is what
// differs between them.
class VideoMergeJob : public ::testing::Test {
 protected:
  void SetUp() override {
    add_probe_sidecar_ffprobe(fakes_);
    // The added length lets the standard combine know how long each clip is when a test leads
    // there.
    clips_ = sidecar_clips(dir_.path(), {probe_lines(kClip) + "duration=1\n",
                                         probe_lines(kClip) + "duration=1\n"});
  }
  // One line is written per counted run, so the number of line feeds is the number of times ffmpeg
  // was asked to combine.
  std::size_t ffmpeg_runs() const {
    const std::string runs = testing::read_file(fakes_.dir() / "ffmpeg.runs");
    return static_cast<std::size_t>(std::count(runs.begin(), runs.end(), '\n'));
  }

  testing::FakeHelpers fakes_;
  TempDir dir_;
  std::vector<fs::path> clips_;
  MergeReports reports_;
};

TEST_F(VideoMergeJob, FastCombineReportsAndResult) {
  // The list file is gone once the job ends, so the fake has to copy it while it runs. After
  // ffmpeg's 4 quiet arguments come -y, -f, concat, -safe, 0 and -i, which makes the list the
  // 11th. The braces are needed: $11 would mean the first argument followed by a 1.
  fakes_.add_script("ffmpeg", std::string(kCountingFfmpeg) +
                                  "cp \"${11}\" \"$0.list\"\n"
                                  "printf '%s\\n' \"$@\" > \"$0.args\"\n");
  // The folder "out" does not exist yet; the job has to create it, for the list as well as for the
  // result.
  const fs::path out = dir_ / "out/all.mp4";
  const jobs::RunResult result = run_video_merge(options_for(clips_, out), context_for(reports_));
  ASSERT_TRUE(result.ok) << result.message;
  // The fake prints no progress, so the first and last reports stand alone. A third message would
  // mean that the job had fallen back to the standard combine.
  EXPECT_EQ(reports_.messages(),
            (std::vector<std::string>{"Getting your video task ready.", "Finished combining videos."}));
  // The total is one more than the number of clips: 3 for two clips, and the last report has all 3
  // done.
  EXPECT_EQ(reports_.seen[0].total_files, 3U);
  EXPECT_EQ(reports_.seen[1].completed_files, 3U);
  EXPECT_EQ(reports_.seen[1].progress, 1.0F);
  EXPECT_EQ(result.message, "Your merged video has been saved successfully.");
  EXPECT_EQ(result.summary, "Finished. Combined the selected videos into one file.");
  EXPECT_EQ(result.output_path, out.string());
  EXPECT_EQ(result.output_root, (dir_ / "out").string());
  EXPECT_EQ(result.output_count, 1);
  // Two clips of one byte each before, and the 5 bytes of "made" with its line feed after.
  EXPECT_EQ(result.bytes_before, 2);
  EXPECT_EQ(result.bytes_after, 5);
  EXPECT_EQ(result.file_names, (std::vector<std::string>{"c1.mp4", "c2.mp4"}));
  EXPECT_EQ(ffmpeg_runs(), 1U);
  EXPECT_EQ(testing::read_file(fakes_.dir() / "ffmpeg.list"),
            "file '" + clips_[0].string() + "'\nfile '" + clips_[1].string() + "'\n");
  // ffmpeg's own arguments come first: no banner, no input read, errors only.
  const std::vector<std::string> args = lines_in(testing::read_file(fakes_.dir() / "ffmpeg.args"));
  ASSERT_GT(args.size(), 11U);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
            (std::vector<std::string>{"-hide_banner", "-nostdin", "-loglevel", "error"}));
  // The shell's 11th argument is index 10 here, so "-c" at 11 confirms that the list was indeed
  // the argument the fake copied.
  EXPECT_EQ(args[11], "-c");
  EXPECT_FALSE(fs::exists(dir_ / "out" / kConcatListName));
}

TEST_F(VideoMergeJob, TakenNameStreamCopyOffAndALinkAtTheListName) {
  // In the second run below, the 11th argument is the filter graph and not a file, so cp fails.
  // Its message is dropped and "|| :" turns the failure into success; otherwise the fake would end
  // with an error and the job with it.
  fakes_.add_script("ffmpeg",
                    std::string(kCountingFfmpeg) + "cp \"${11}\" \"$0.list\" 2>/dev/null || :\n");
  const fs::path out = dir_ / "out.mp4";
  testing::write_file(out, "old");
  testing::write_file(dir_ / "target.txt", "keep");
  // A link already sits where the list will be written. Writing through it would overwrite
  // target.txt, so the job has to put its own file in the link's place.
  fs::create_symlink(dir_ / "target.txt", dir_ / kConcatListName);

  const jobs::RunResult result = run_video_merge(options_for(clips_, out), context_for(reports_));
  ASSERT_TRUE(result.ok) << result.message;
  // A taken output name is not overwritten. The new name is the stem, the marker "cvnl" and 14
  // digits, and the caller learns it from output_path, not from the path it asked for.
  EXPECT_TRUE(std::regex_match(fs::path(result.output_path).filename().string(),
                               std::regex(R"(out-cvnl-\d{14}\.mp4)")))
      << result.output_path;
  EXPECT_EQ(testing::read_file(out), "old");
  EXPECT_EQ(testing::read_file(result.output_path), "made\n");
  EXPECT_EQ(testing::read_file(dir_ / "target.txt"), "keep");
  EXPECT_TRUE(text::starts_with(testing::read_file(fakes_.dir() / "ffmpeg.list"), "file '"));
  // symlink_status looks at the name itself and doesn't follow it, so a link that was left behind
  // would be seen whatever it points to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / kConcatListName)));

  // Stream copy off: straight to the standard combine, reports A and D.
  MergeReports standard;
  const jobs::RunResult again = run_video_merge(
      options_for(clips_, dir_ / "std.mp4", {{"prefer_stream_copy", "false"}}),
      context_for(standard));
  ASSERT_TRUE(again.ok) << again.message;
  // Two messages, not three: with stream copy off, going to the standard combine is the normal way
  // and is not reported as a fallback.
  EXPECT_EQ(standard.messages().size(), 2U);
  // Counted over both jobs: one fast run in the first and one standard run in the second.
  EXPECT_EQ(ffmpeg_runs(), 2U);
}

TEST_F(VideoMergeJob, ReasonsAndFailuresFallBackToTheStandardCombine) {
  fakes_.add_script("ffmpeg", kCountingFfmpeg);
  ClipDetails wider = kClip;
  wider.width = 320;
  // Replaces the second clip's answer from SetUp, so the probe itself reports 320 by 120 against
  // 160 by 120.
  testing::write_file(clips_[1].string() + ".probe", probe_lines(wider) + "duration=1\n");
  const jobs::RunResult differ =
      run_video_merge(options_for(clips_, dir_ / "a.mp4"), context_for(reports_));
  ASSERT_TRUE(differ.ok) << differ.message;
  ASSERT_EQ(reports_.seen.size(), 3U);
  // The refusal from the fast check is passed on inside the report, so the user learns why the
  // slower way was taken. The job still ends well.
  EXPECT_EQ(reports_.seen[1].message,
            "Clips differ; combining with standard processing. Clip 2 has a different "
            "resolution.");
  EXPECT_EQ(reports_.seen[1].progress, 0.2F);
  EXPECT_EQ(reports_.seen[1].completed_files, 1U);
  EXPECT_EQ(reports_.seen[1].total_files, 3U);

  // A line feed in a path refuses the list: report C, then the standard combine.
  const fs::path odd = dir_ / "a\nb.mp4";
  // The clip's facts equal the first one's, so the fast check passes and the refusal can come only
  // from writing the list. That is why the message says that the fast combine failed, and not that
  // the clips differ.
  testing::write_file(odd, "x");
  testing::write_file(odd.string() + ".probe", probe_lines(kClip) + "duration=1\n");
  MergeReports fallback;
  const jobs::RunResult refused =
      run_video_merge(options_for({clips_[0], odd}, dir_ / "b.mp4"), context_for(fallback));
  ASSERT_TRUE(refused.ok) << refused.message;
  EXPECT_EQ(fallback.messages(),
            (std::vector<std::string>{"Getting your video task ready.",
                                      "Fast combine failed; combining with standard processing.",
                                      "Finished combining videos."}));
}

// This ffmpeg exits without an error but leaves no file. The exit code alone must not count as
// success in either way of combining.
TEST_F(VideoMergeJob, AnFfmpegThatWritesNothing) {
  fakes_.add("ffmpeg", {});
  const jobs::RunResult result =
      run_video_merge(options_for(clips_, dir_ / "none.mp4"), context_for(reports_));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Combined video was not created.");
}

TEST_F(VideoMergeJob, AFailedStandardRunLeavesNoPartialFile) {
  // Writes part of a file before failing, as a real run that breaks off does. The same script
  // serves the fast and the standard attempt, so both fail.
  fakes_.add_script("ffmpeg",
                    "for last; do :; done\necho partial > \"$last\"\necho broken >&2\nexit 1\n");
  const jobs::RunResult result =
      run_video_merge(options_for(clips_, dir_ / "x.mp4"), context_for(reports_));
  EXPECT_FALSE(result.ok);
  // What ffmpeg wrote to its error stream is added to the message, so the reason reaches the user.
  EXPECT_EQ(result.message, "Could not combine the selected videos. broken");
  EXPECT_EQ(reports_.messages().at(1), "Fast combine failed; combining with standard processing.");
  // The output went to a partial name first, so a failed run never puts half a file under the name
  // that was asked for.
  EXPECT_FALSE(fs::exists(dir_ / "x.mp4"));
}

TEST_F(VideoMergeJob, AStopDuringTheFastRun) {
  // The marker file is touched after the output has been written, so the stop comes with a run
  // under way and a file already on disk. The sleep keeps ffmpeg busy until it is stopped.
  fakes_.add_script("ffmpeg", std::string(kCountingFfmpeg) + "touch \"$0.waiting\"\nsleep 30\n");
  const fs::path out = dir_ / "stopped.mp4";
  jobs::JobContext context = context_for(reports_);
  std::thread stopper([&] {
    // Waits for ffmpeg to be running before it stops the job; an earlier stop would test something
    // else. The wait ends after 12000 steps of 10 ms, 120 seconds, and cancels even then, so join
    // can't wait for ever.
    for (int i = 0; i < 12000 && !fs::exists(fakes_.dir() / "ffmpeg.waiting"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    context.cancel.cancel();
  });
  const jobs::RunResult result = run_video_merge(options_for(clips_, out), context);
  // The thread holds references to the context and the fixture, so it has to end before they do.
  stopper.join();
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "You stopped this task before it finished.");
  // A stopped fast run must not be taken for a failed one: there is no fallback report, and one
  // run in all shows that the standard combine did not start.
  EXPECT_EQ(reports_.messages(), std::vector<std::string>{"Getting your video task ready."});
  EXPECT_EQ(ffmpeg_runs(), 1U);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(dir_ / kConcatListName));
}

// Without ffprobe nothing is known of the clips. The fast check gives up first, then the standard
// combine treats a clip without known sound as silent and finds no length for its silence, so the
// job ends in a refusal.
TEST(VideoMergeJobWithoutFfprobe, CouldNotCombine) {
  testing::SandboxedApp app;
  testing::FakeHelpers fakes;
  fakes.add_script("ffmpeg", kCountingFfmpeg);
  // The path holds nothing but the folder with the fake ffmpeg, so an ffprobe installed on the
  // machine is not found.
  testing::ScopedEnv path("PATH", fakes.dir().string());
  TempDir dir;
  testing::write_file(dir / "a.mp4", "x");
  testing::write_file(dir / "b.mp4", "x");
  MergeReports reports;
  const jobs::RunResult result =
      run_video_merge(options_for({dir / "a.mp4", dir / "b.mp4"}, dir / "out.mp4"),
                      context_for(reports));
  // Both texts name the first clip, since the clips are looked at in order. The fast check's
  // reason goes out as a report and the standard combine's as the result.
  EXPECT_EQ(result.message,
            "Could not combine the selected videos. Could not determine video length for a clip "
            "without sound ('" + (dir / "a.mp4").string() + "').");
  EXPECT_EQ(reports.messages().at(1),
            "Clips differ; combining with standard processing. Could not read '" +
                (dir / "a.mp4").string() + "' to check whether fast combine is possible.");
  EXPECT_FALSE(fs::exists(fakes.dir() / "ffmpeg.runs"));
}

// Whole jobs on the real helpers

class VideoMergeReal : public ::testing::Test {
 protected:
  // ffmpeg and ffprobe from the system, ffmpeg through a spy that keeps its arguments.
  void SetUp() override {
    // The arguments are appended, so they cover all runs of a test. The real program is called by
    // its full path, as the bare name could lead back to this script, and exec puts it in the
    // shell's place, so stopping the helper stops ffmpeg itself.
    fakes_.add_script("ffmpeg", "printf '%s\\n' \"$@\" >> \"$0.args\"\nexec /usr/bin/ffmpeg \"$@\"\n");
    fakes_.add_script("ffprobe", "exec /usr/bin/ffprobe \"$@\"\n");
  }
  std::string spy_args() const { return testing::read_file(fakes_.dir() / "ffmpeg.args"); }

  testing::FakeHelpers fakes_;
  TempDir dir_;
  MergeReports reports_;
};

// Gives nothing when ffprobe fails or doesn't print two numbers, so a broken file shows up as a
// failed comparison and not as a size of 0 by 0.
std::optional<std::pair<int, int>> picture_size(const fs::path& path) {
  const testing::ShellRun run = testing::run_shell(
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
      testing::shell_quoted(path));
  int width = 0;
  int height = 0;
  if (run.exit_code != 0 || std::sscanf(run.output.c_str(), "%d,%d", &width, &height) != 2) {
    return std::nullopt;
  }
  return std::make_pair(width, height);
}

// The hard case for the list: the clips are named relative to the working directory, while the
// list lies in "joined". Names copied as they stand would be looked for in that folder and not
// found.
TEST_F(VideoMergeReal, StreamCopyFromRelativePaths) {
  testing::make_clip(dir_ / "a.mp4");
  testing::make_clip(dir_ / "b.mp4");
  const fs::path saved_cwd = fs::current_path();
  // The working directory belongs to the whole process. It is put back before the first assertion,
  // because a failing ASSERT leaves the test at once and later tests would run in a folder that
  // has been deleted.
  fs::current_path(dir_.path());
  const jobs::RunResult result =
      run_video_merge(options_for({"a.mp4", "b.mp4"}, "joined/all.mp4"), context_for(reports_));
  fs::current_path(saved_cwd);
  ASSERT_TRUE(result.ok) << result.message;
  // The fast combine did it: between the first and last reports only ffmpeg's own progress.
  const std::vector<std::string> messages = reports_.messages();
  ASSERT_GE(messages.size(), 2U);
  EXPECT_EQ(messages.back(), "Finished combining videos.");
  // Skips the first and last reports. Writing i + 1 < size instead of subtracting keeps the
  // unsigned bound from wrapping round when there are few messages.
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i], "Combining videos...") << i;
  }
  EXPECT_NE(spy_args().find("\n-c\ncopy\n"), std::string::npos) << spy_args();
  EXPECT_FALSE(fs::exists(dir_ / "joined" / kConcatListName));
  const auto seconds = testing::decoded_seconds(dir_ / "joined/all.mp4");
  ASSERT_TRUE(seconds.has_value());
  // Two clips of 1 second each. The tolerance leaves room for sound frames, which don't end
  // exactly where the picture does.
  EXPECT_NEAR(*seconds, 2.0, 0.15);
}

TEST_F(VideoMergeReal, ADifferentSizeIsScaled) {
  testing::make_clip(dir_ / "a.mp4");
  testing::make_clip(dir_ / "b.mp4", {.width = 320, .height = 240});
  const jobs::RunResult result = run_video_merge(
      options_for({dir_ / "a.mp4", dir_ / "b.mp4"}, dir_ / "all.mp4"), context_for(reports_));
  ASSERT_TRUE(result.ok) << result.message;
  ASSERT_GE(reports_.messages().size(), 3U);
  EXPECT_TRUE(text::ends_with(reports_.messages()[1], "Clip 2 has a different resolution."));
  // Neither clip has this size: 160 by 120 and 320 by 240 both go to the fixed canvas, and the
  // joined file takes it over.
  EXPECT_EQ(picture_size(dir_ / "all.mp4"), std::make_pair(1280, 720));
}

TEST_F(VideoMergeReal, ASilentClipAndAFade) {
  testing::make_clip(dir_ / "a.mp4");
  testing::make_clip(dir_ / "quiet.mp4", {.has_sound = false});
  const jobs::RunResult result = run_video_merge(
      options_for({dir_ / "a.mp4", dir_ / "quiet.mp4"}, dir_ / "faded.mp4",
                  {{"gap_transitions", "fade"}, {"gap_durations", "0.5"}}),
      context_for(reports_));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(testing::probe_audio(dir_ / "faded.mp4").codec, "aac");
  const auto seconds = testing::decoded_seconds(dir_ / "faded.mp4");
  ASSERT_TRUE(seconds.has_value());
  // The fade overlaps the clips, so 1 + 1 - 0.5 = 1.5 seconds. This also shows that the silence
  // made for the quiet clip has the right length, as the sound is crossfaded along with the
  // picture.
  EXPECT_NEAR(*seconds, 1.5, 0.1);
}

// A still picture after a clip lasts its slot: its picture as long as the silence beside it,
// whatever rate its format states (an AVIF still is a second long, a PNG one frame).
TEST_F(VideoMergeReal, AStillPictureLastsItsSlot) {
  testing::make_clip(dir_ / "a.mp4", {.seconds = 2.0});
  struct Case {
    const char* name;
    const char* encoder;
    double seconds;
  };
  // The clip before the picture lasts 2 seconds. The AVIF adds its 1 second, and the PNG adds one
  // frame at 25 a second, 0.04.
  const Case cases[] = {
      {"still.avif", "-c:v libaom-av1 -still-picture 1", 3.0},
      {"still.png", "", 2.04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::run_ffmpeg("-f lavfi -i color=c=red:s=160x120 -frames:v 1 " +
                        std::string(c.encoder) + " " + testing::shell_quoted(dir_ / c.name));
    const fs::path out = dir_ / (std::string(c.name) + ".mp4");
    const jobs::RunResult result =
        run_video_merge(options_for({dir_ / "a.mp4", dir_ / c.name}, out), context_for(reports_));
    ASSERT_TRUE(result.ok) << result.message;
    const testing::ShellRun run = testing::run_shell(
        "ffprobe -v error -show_entries stream=duration -of csv=p=0 " + testing::shell_quoted(out));
    double picture = 0;
    double sound = 0;
    // ffprobe prints one length to a line, and the blank in the format also matches the line feed.
    // The picture comes first because the combine maps its video before its sound.
    ASSERT_EQ(std::sscanf(run.output.c_str(), "%lf %lf", &picture, &sound), 2) << run.output;
    // Both are held to the same number, so a picture that ends before its silence, or runs on
    // after it, fails even when the other stream is right.
    EXPECT_NEAR(picture, c.seconds, 0.1);
    EXPECT_NEAR(sound, c.seconds, 0.1);
  }
}

// One ffprobe per clip for the whole job, whichever way it combines; the whole-file measuring
// pass only in the standard combine and only for a clip whose header length does not hold.
TEST_F(VideoMergeReal, EachClipIsProbedOnceAndOnlyAnUntrustedLengthMeasured) {
  // Takes the place of the scripts from SetUp. One line per call is needed here, so that calls can
  // be counted and each matched with its clip.
  fakes_.add_script("ffprobe", "echo \"$*\" >> \"$0.calls\"\nexec /usr/bin/ffprobe \"$@\"\n");
  fakes_.add_script("ffmpeg", "echo \"$*\" >> \"$0.calls\"\nexec /usr/bin/ffmpeg \"$@\"\n");
  testing::make_clip(dir_ / "a.mp4");
  testing::make_clip(dir_ / "b.mp4");
  testing::make_clip(dir_ / "wide.mp4", {.width = 320, .height = 240});
  testing::make_clip(dir_ / "whole.mkv", {.seconds = 3.0});
  const std::string whole = testing::read_file(dir_ / "whole.mkv");
  // Half the bytes are cut off but the header stays, so the file still states its 3 seconds while
  // its packets end sooner. That is the length that must not be believed.
  testing::write_file(dir_ / "cut.mkv", whole.substr(0, whole.size() / 2));

  struct Case {
    const char* name;
    std::vector<std::string> clips;
    std::map<std::string, std::string> options;
    std::vector<std::string> measured;
  };
  const std::map<std::string, std::string> fade = {{"gap_transitions", "fade"},
                                                   {"gap_durations", "0.5"}};
  // The same cut clip is measured when a fade has to be placed after it and is not when it is
  // copied, since joining by copy needs no lengths. The measuring pass reads the whole file, so
  // running it for clips that don't need it would cost time on long videos.
  const Case cases[] = {
      {"fast combine", {"a.mp4", "b.mp4"}, {}, {}},
      {"refused for fast combine, then standard", {"a.mp4", "wide.mp4"}, {}, {}},
      {"fades over whole clips", {"a.mp4", "b.mp4"}, fade, {}},
      {"a fade after a cut clip", {"a.mp4", "cut.mkv", "b.mp4"}, fade, {"cut.mkv"}},
      {"a cut clip by stream copy", {"cut.mkv", "cut.mkv"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The logs are appended to, so they are cleared for each case; otherwise the calls of an
    // earlier case would be counted again.
    fs::remove(fakes_.dir() / "ffprobe.calls");
    fs::remove(fakes_.dir() / "ffmpeg.calls");
    std::vector<fs::path> clips;
    for (const std::string& clip : c.clips) {
      clips.push_back(dir_ / clip);
    }
    MergeReports reports;
    const jobs::RunResult result = run_video_merge(
        options_for(clips, dir_ / "out" / (std::string(c.name) + ".mp4"), c.options),
        context_for(reports));
    ASSERT_TRUE(result.ok) << result.message;

    const std::vector<std::string> probes =
        lines_in(testing::read_file(fakes_.dir() / "ffprobe.calls"));
    for (const std::string& clip : c.clips) {
      const std::string path = (dir_ / clip).string();
      const auto naming = std::count_if(probes.begin(), probes.end(), [&](const std::string& p) {
        return text::ends_with(p, " " + path);
      });
      // A clip chosen twice may be probed twice, once per place in the list, so the expected count
      // is how often the case names it.
      const auto copies = std::count(c.clips.begin(), c.clips.end(), clip);
      EXPECT_EQ(naming, copies) << clip;
    }
    std::vector<std::string> measured;
    for (const std::string& run : lines_in(testing::read_file(fakes_.dir() / "ffmpeg.calls"))) {
      // The measuring pass is told apart from a combine by its arguments: it copies the packets to
      // the null output and so writes no file.
      if (run.find(" -c copy -f null ") != std::string::npos) {
        for (const std::string& clip : c.clips) {
          if (run.find(" -i " + (dir_ / clip).string() + " ") != std::string::npos) {
            measured.push_back(clip);
            // One run measures one clip. Without the break, a clip listed twice would be counted
            // twice for the same run.
            break;
          }
        }
      }
    }
    EXPECT_EQ(measured, c.measured);
  }
}

// The clips are probed together; the first in order that cannot be combined is named, and
// nothing is written.
TEST_F(VideoMergeReal, TheFirstClipThatCannotBeCombinedIsNamed) {
  testing::make_clip(dir_ / "a.mp4");
  testing::make_tone(dir_ / "song.m4a");
  testing::write_file(dir_ / "junk.mp4", "not a clip");
  struct Case {
    std::vector<std::string> clips;
    std::string reason;
  };
  // The bad clips change places between the cases, so it is the order of the clips that decides
  // and not the kind of fault. In the first case the junk file is fifth and the song sixth; probes
  // that run together may finish in any order, and the fifth must still be the one named.
  const Case cases[] = {
      {{"a.mp4", "a.mp4", "a.mp4", "a.mp4", "junk.mp4", "song.m4a"}, "'junk.mp4' is damaged or not a media file."},
      {{"a.mp4", "song.m4a", "junk.mp4"}, "'song.m4a' has no video track."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::vector<fs::path> clips;
    for (const std::string& clip : c.clips) {
      clips.push_back(dir_ / clip);
    }
    const jobs::RunResult result = run_video_merge(options_for(clips, dir_ / "out" / "all.mp4"), context_for(reports_));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Could not combine the selected videos. " + c.reason);
    EXPECT_FALSE(fs::exists(dir_ / "out" / "all.mp4"));
  }
}

TEST_F(VideoMergeReal, DifferentFrameRatesKeepTheirFrames) {
  testing::make_clip(dir_ / "a.mp4");
  testing::make_clip(dir_ / "b.mp4", {.rate = 10});
  jobs::JobContext context = context_for(reports_);
  // A run that repeats frames without end is stopped, so it fails here instead of hanging.
  std::atomic<bool> is_done{false};
  std::thread watchdog([&] {
    // Gives the run 1200 steps of 100 ms, 120 seconds. A job that ends sooner sets is_done, and
    // the cancel that then follows comes too late to change its result.
    for (int i = 0; i < 1200 && !is_done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    context.cancel.cancel();
  });
  const jobs::RunResult result =
      run_video_merge(options_for({dir_ / "a.mp4", dir_ / "b.mp4"}, dir_ / "all.mp4"), context);
  // Set before join, or the test would wait out the full 120 seconds even after a quick run.
  is_done = true;
  watchdog.join();
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(text::ends_with(reports_.messages().at(1), "Clip 2 has a different frame rate."));
  const testing::ShellRun frames = testing::run_shell(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
      "-of csv=p=0 " +
      testing::shell_quoted(dir_ / "all.mp4"));
  // One second at 25 frames and one at 10 make 35. The clips share a size, so no fps filter is
  // applied; turning both seconds to 30 would give 60, and filling the slow clip up to 25 would
  // give 50.
  EXPECT_EQ(frames.output, "35\n");
}

TEST_F(VideoMergeReal, TheScriptFormGivesTheSameFrames) {
  testing::make_clip(dir_ / "a.mp4");
  testing::make_clip(dir_ / "b.mp4");
  std::vector<fs::path> clips = {dir_ / "a.mp4", dir_ / "b.mp4"};
  // Two empty entries mean that both clips have sound of their own, and the unscaled chain fits
  // because the kit makes them the same size.
  auto graph = build_combine_graph({.chain = VideoChain::unscaled,
                                    .silent_lengths = {std::nullopt, std::nullopt}});
  ASSERT_TRUE(graph.ok());
  const auto frames_of = [&](std::size_t limit, const fs::path& out) {
    // A named local on purpose: it owns the folder with the graph file, which has to exist until
    // run_helper returns.
    auto graph_args = filter_graph_args(graph->graph, limit);
    EXPECT_TRUE(graph_args.ok());
    runtime::CancelFlag cancel;
    const runtime::HelperOutcome outcome = runtime::run_helper(
        "ffmpeg", standard_combine_args(clips, *graph, graph_args->args, out), cancel);
    EXPECT_TRUE(outcome.is_ok()) << outcome.message;
    // framemd5 prints a checksum for each decoded frame, so equal texts mean the same pictures at
    // the same times. Comparing the files' bytes would ask for more than that.
    return testing::run_shell("ffmpeg -v error -i " + testing::shell_quoted(out) +
                              " -map 0:v -f framemd5 -")
        .output;
  };
  const std::string argument_form = frames_of(kFilterGraphArgLimit, dir_ / "arg.mp4");
  // A limit of 10 characters forces a short graph into the file form, so there is no need for
  // hundreds of clips to reach it.
  const std::string script_form = frames_of(10, dir_ / "script.mp4");
  EXPECT_NE(spy_args().find("-filter_complex_script"), std::string::npos);
  // Two runs that both printed nothing would also be equal, so the comparison means something only
  // once this holds.
  EXPECT_FALSE(argument_form.empty());
  EXPECT_EQ(script_form, argument_form);
}

// The same merge asked for from outside, by a job request in JSON and by command-line words, to
// show that both lead to this tool with its inputs in order.
TEST_F(VideoMergeReal, ThroughTheHeadlessHostAndTheCommandLineMode) {
  testing::make_clip(dir_ / "a.mp4");
  testing::make_clip(dir_ / "b.mp4");
  const Json snapshot = testing::start_job_and_wait(
      {{"tool_id", "video_merge"},
       {"inputs", Json::array({(dir_ / "a.mp4").string(), (dir_ / "b.mp4").string()})},
       {"urls", Json::array()},
       {"output", (dir_ / "host.mp4").string()},
       {"dry_run", false}});
  EXPECT_EQ(snapshot["state"], "finished") << snapshot.dump();
  EXPECT_TRUE(fs::is_regular_file(dir_ / "host.mp4"));

  // A dry run ends with the plan, so the summary is the one the planning test expects for two
  // clips without transitions.
  auto planned = app::run_cli({"mode=cli", "tool=video", "action=merge", "dry_run=true",
                               "output=" + (dir_ / "cli.mp4").string(),
                               (dir_ / "a.mp4").string(), (dir_ / "b.mp4").string()},
                              tool_table());
  ASSERT_TRUE(planned.ok()) << planned.error();
  EXPECT_EQ(planned->summary, "Combine 2 videos in order.") << planned->message;
}

}  // namespace
}  // namespace corvanthel::tools
