// "video_from_audio": options, probes, the visual sequence, names, the command, and whole jobs on
// fake and on real helpers.
// real_helpers: VideoFromAudioReal
#include "core/tools/media/video_from_audio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sys/stat.h>

#include "core/app/cli_mode.hpp"
#include "core/app/recipes.hpp"
#include "core/text.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Transition = VideoFromAudioTransition;

// The lines are copied into owned strings because callers pass the text as a temporary, which is
// gone once the statement ends; views into it would dangle.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view line : text::split_lines(text)) {
    lines.emplace_back(line);
  }
  return lines;
}

// By default the request names one song and one picture that no test here creates, so reading
// options has to work from the request alone. A test that needs real files passes its own lists.
jobs::JobRequest request_with(std::map<std::string, std::string> options,
                              std::vector<fs::path> inputs = {"/m/a.mp3"},
                              std::vector<fs::path> visuals = {"/m/a.png"}) {
  // Nothing is validated here. Refusals come from read_video_from_audio_options, so a test can
  // build a bad request with this helper too.
  jobs::JobRequest request;
  request.tool_id = "video_from_audio";
  request.inputs = std::move(inputs);
  request.visual_inputs = std::move(visuals);
  request.output_dir = fs::path("/out");
  request.options = std::move(options);
  return request;
}

// Each row changes at most one option, so the other columns show that it leaves the defaults of
// its neighbours alone. The second half checks the destination that is filled in along the way and
// the requests that are refused.
TEST(VideoFromAudioOptions, NumbersWordsAndRefusals) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> options;
    double image_seconds;
    double transition_seconds;
    Transition transition;
  };
  // Picture seconds that cannot be read or are not above 0 fall back to 20, and what remains is
  // held between 1 and 600: 0.5 becomes 1, while 1000 and infinity become 600. Zero therefore
  // gives 20 and not 1. Transition words match in any case but are not trimmed, and an unknown
  // word means none.
  const Case cases[] = {
      {"defaults", {}, 20, 0.5, Transition::none},
      {"0 gives 20", {{"image_duration_seconds", "0"}}, 20, 0.5, Transition::none},
      {"0.5 gives 1", {{"image_duration_seconds", "0.5"}}, 1, 0.5, Transition::none},
      {"1000 gives 600", {{"image_duration_seconds", "1000"}}, 600, 0.5, Transition::none},
      {"abc is absent", {{"image_duration_seconds", "abc"}}, 20, 0.5, Transition::none},
      {"a leading space is absent", {{"image_duration_seconds", " 5"}}, 20, 0.5,
       Transition::none},
      {"inf is above 600", {{"image_duration_seconds", "INF"}}, 600, 0.5, Transition::none},
      {"nan is no number above 0", {{"image_duration_seconds", "nan"}}, 20, 0.5,
       Transition::none},
      {"an exponent", {{"image_duration_seconds", "1.5e1"}}, 15, 0.5, Transition::none},
      {"Slide", {{"transition", "Slide"}}, 20, 0.5, Transition::slide},
      {"a leading space is none", {{"transition", " fade"}}, 20, 0.5, Transition::none},
      {"dissolve is none", {{"transition", "dissolve"}}, 20, 0.5, Transition::none},
      {"WIPE", {{"transition", "WIPE"}}, 20, 0.5, Transition::wipe},
      {"a transition length is not clamped", {{"transition_duration_seconds", "-1"}}, 20, -1,
       Transition::none},
      {"an unreadable transition length is absent", {{"transition_duration_seconds", "1s"}}, 20,
       0.5, Transition::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The options are read afresh for each row, so no row can inherit a value from the one before.
    auto options = read_video_from_audio_options(request_with(c.options));
    ASSERT_TRUE(options.ok()) << options.error();
    // Exact comparison of doubles works because 0.5 and the whole numbers expected here have exact
    // binary forms.
    EXPECT_EQ(options->image_duration_seconds, c.image_seconds);
    EXPECT_EQ(options->transition_duration_seconds, c.transition_seconds);
    EXPECT_EQ(options->transition, c.transition);
  }

  // With no destination options the videos go to an output folder, get the suffix "-from-audio",
  // and get a unique name when the wanted one is taken. The suffix carries its own dash; the
  // marker does not.
  auto defaults = read_video_from_audio_options(request_with({}));
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->destination.mode, runtime::DestinationMode::output_directory);
  EXPECT_EQ(defaults->destination.suffix, "-from-audio");
  EXPECT_EQ(defaults->destination.unique_marker, "from-audio");
  EXPECT_TRUE(defaults->destination.unique_names);
  // Choosing overwrite is what turns unique names off; the mode and the suffix are separate
  // settings.
  EXPECT_FALSE(read_video_from_audio_options(request_with({{"conflict_mode", "overwrite"}}))
                   ->destination.unique_names);
  // The parser itself lets nan and infinity through, and the option reader decides what they mean.
  // NaN is unequal to itself, so it needs isnan where the infinity can be compared directly.
  EXPECT_TRUE(std::isnan(*parse_video_from_audio_number("-NaN")));
  EXPECT_EQ(parse_video_from_audio_number("-infinity"), -HUGE_VAL);

  struct Refusal {
    const char* name;
    jobs::JobRequest request;
    std::string text;
  };
  // A new folder is the output folder, and so is its check.
  jobs::JobRequest cut_short = request_with({{"destination_mode", "new_folder"}});
  // The explicit length of 9 keeps the zero byte and the four letters after it. Built from the
  // bare literal, the string would end at "/out", a usable folder, and the refusal would not be
  // reached.
  cut_short.output_dir = fs::path(std::string("/out\0side", 9));
  // The expected texts are compared whole, since they are what the user reads. For the last row
  // the text comes from the shared path check, so the two stay in step.
  const Refusal refusals[] = {
      {"no audio", request_with({}, {}), "Choose at least one audio file or folder."},
      {"no pictures", request_with({}, {"/m/a.mp3"}, {}),
       "Choose at least one image or visual folder."},
      {"a suffix leaving the folder", request_with({{"destination_suffix", "/../x"}}),
       "'/../x' cannot be used in a file name."},
      {"a new folder no file can have", cut_short, jobs::unusable_path_text(*cut_short.output_dir)},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    auto options = read_video_from_audio_options(r.request);
    ASSERT_FALSE(options.ok());
    EXPECT_EQ(options.error(), r.text);
  }
}

// Probes

// A fake ffprobe that answers "format=duration" with the file "<media>.duration", the question
// of an input's facts with a stream of each kind in "<media>.streams" and that duration (N/A
// without one), and any other question with "<media>.streams", failing when there is none; it
// logs each question ("facts" for the facts). A written output holds video and sound, unlogged.
void add_sidecar_ffprobe(testing::FakeHelpers& fakes) {
  // The script goes by the position of the arguments: $3 picks out the packet count and $4 the
  // question asked, and the empty loop leaves the media path in `last`. Changing the order of
  // ffprobe's arguments in the tool therefore breaks this fake. cat is called by its full path, so
  // it is still found in the test that cuts PATH down to the fakes' folder.
  fakes.add_script("ffprobe",
                   "case \"$3\" in -count_packets) printf 'codec_type=video\\nnb_read_packets=1\\n"
                   "codec_type=audio\\nnb_read_packets=1\\n'; exit 0 ;; esac\n"
                   "for last; do :; done\n"
                   "case \"$4\" in\n"
                   "  stream=codec_type,sample_rate,*) echo \"facts $last\" >> \"$0.calls\"\n"
                   "    kinds=$(/bin/cat \"$last.streams\") || exit 1\n"
                   "    for kind in $kinds; do printf '[STREAM]\\ncodec_type=%s\\n[/STREAM]\\n' "
                   "\"$kind\"; done\n"
                   "    seconds=$(/bin/cat \"$last.duration\" 2>/dev/null) || seconds=N/A\n"
                   "    printf '[FORMAT]\\nduration=%s\\n[/FORMAT]\\n' \"$seconds\" ;;\n"
                   "  format=duration) echo \"$4 $last\" >> \"$0.calls\"\n"
                   "    /bin/cat \"$last.duration\" ;;\n"
                   "  *) echo \"$4 $last\" >> \"$0.calls\"\n    /bin/cat \"$last.streams\" ;;\nesac\n");
}

// A media file with the answers the sidecar ffprobe gives for it; an empty duration gives none.
fs::path media(const fs::path& path, const std::string& duration, const std::string& streams) {
  // The content is five bytes long, which the byte totals of the job tests rely on.
  testing::write_file(path, "media");
  // Without this file the facts state N/A as the duration, and the separate question for the
  // duration fails. Passing "N/A" as the duration gives the same facts, but lets the second
  // question succeed with no usable number.
  if (!duration.empty()) {
    testing::write_file(path.string() + ".duration", duration + "\n");
  }
  testing::write_file(path.string() + ".streams", streams);
  return path;
}

// The default of 50 seconds matches the sequence tests, where pictures of 20 seconds need a
// shortened third showing.
fs::path song(const fs::path& path, const std::string& duration = "50.000000") {
  return media(path, duration, "audio\n");
}

fs::path picture(const fs::path& path) {
  testing::write_file(path, "picture");
  // A picture's sidecar holds a raw line of ffprobe output, not a list of stream kinds, because a
  // picture is checked by counting its frames. The last branch of the fake prints the file as it
  // stands.
  testing::write_file(path.string() + ".streams", "nb_read_frames=1\n");
  return path;
}

// The check goes by the extension alone, in any case; none of these files exists.
TEST(VideoFromAudioProbes, PictureNames) {
  EXPECT_TRUE(is_picture_file("x/A.JPeG"));
  // To std::filesystem a name that is just a dot and letters has no extension, so ".png" is a
  // hidden file and not a picture.
  EXPECT_FALSE(is_picture_file("x/.png"));
  EXPECT_FALSE(is_picture_file("x/a.gif"));
}

// The visual sequence

std::vector<VisualSource> pictures(std::initializer_list<const char*> names, double seconds) {
  // Each name gets the same length, as pictures do in a real plan; the tests with clips write
  // their sources out by hand.
  std::vector<VisualSource> sources;
  for (const char* name : names) {
    sources.push_back({.path = name, .duration_seconds = seconds, .is_video = false});
  }
  return sources;
}

TEST(VisualSequence, LayoutsThatCoverTheAudio) {
  // One expected segment. The transition is the time it overlaps the segment before it, so the
  // first segment has 0.
  struct Segment {
    const char* path;
    double length;
    double transition;
  };
  struct Case {
    const char* name;
    std::vector<VisualSource> sources;
    Transition transition;
    double audio;
    double transition_seconds;
    std::vector<Segment> expected;
  };
  // Sources repeat in order until the audio is covered. With a fade of 0.5, the first two pictures
  // cover 20 + 19.5 = 39.5 of 50 seconds, so the third needs 10.5 more plus its 0.5 of overlap,
  // which is 11. In the wipe row the wanted 5 seconds are cut to 0.95: the pictures cover 1, then
  // 1.05, and the last needs 0.03 + 0.95 = 0.98.
  const Case cases[] = {
      {"three pictures, no transition", pictures({"a.png", "b.png", "c.png"}, 20),
       Transition::none, 50, 0.5, {{"a.png", 20, 0}, {"b.png", 20, 0}, {"c.png", 10, 0}}},
      {"two pictures with a fade, the first again", pictures({"a.png", "b.jpg"}, 20),
       Transition::fade, 50, 0.5, {{"a.png", 20, 0}, {"b.jpg", 20, 0.5}, {"a.png", 11, 0.5}}},
      {"one clip of 7.5 s four times",
       {{.path = "c.mp4", .duration_seconds = 7.5, .is_video = true}}, Transition::none, 30, 0.5,
       {{"c.mp4", 7.5, 0}, {"c.mp4", 7.5, 0}, {"c.mp4", 7.5, 0}, {"c.mp4", 7.5, 0}}},
      {"slide with a length of 0 cuts", pictures({"a.png", "b.png"}, 20), Transition::slide, 30,
       0, {{"a.png", 20, 0}, {"b.png", 10, 0}}},
      {"a transition longer than a picture is cut to fit, the last segment to the end",
       pictures({"a.png", "b.png"}, 1), Transition::wipe, 1.08, 5,
       {{"a.png", 1, 0}, {"b.png", 1, 0.95}, {"a.png", 0.98, 0.95}}},
      {"an audio of 0.0005 s has no segments", pictures({"a.png"}, 20), Transition::none,
       0.0005, 0.5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sequence = build_visual_sequence(c.sources, c.transition, c.audio, c.transition_seconds);
    // An audio too short to show anything is still a success here, with an empty list; it is the
    // planner that drops such a file.
    ASSERT_TRUE(sequence.ok()) << sequence.error();
    EXPECT_EQ(sequence->audio_seconds, c.audio);
    ASSERT_EQ(sequence->segments.size(), c.expected.size());
    double shown = 0;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const VisualSegment& segment = sequence->segments[i];
      EXPECT_EQ(segment.path, c.expected[i].path) << i;
      // The lengths come out of repeated additions and subtractions, so they are compared with a
      // tiny tolerance instead of exactly.
      EXPECT_NEAR(segment.length_seconds, c.expected[i].length, 1e-9) << i;
      EXPECT_NEAR(segment.transition_seconds, c.expected[i].transition, 1e-9) << i;
      // Overlapped time is on screen once, not twice, so a segment adds its length less its
      // transition. The sum has to equal the audio, or the video would end early or run over.
      shown += segment.length_seconds - segment.transition_seconds;
    }
    if (!c.expected.empty()) {
      EXPECT_NEAR(shown, c.audio, 0.001);
    }
  }

  struct Refusal {
    const char* name;
    std::vector<VisualSource> sources;
    double audio;
    const char* text;
  };
  // The order of the checks shows in the messages. Two pictures of -1 would each fail the check of
  // a single length, yet the message about the total is expected, so the sum is tested first. With
  // 5 and 0 the sum is positive and the single bad length is what gets reported.
  const Refusal refusals[] = {
      {"audio of 0", pictures({"a.png"}, 20), 0, "Could not determine the audio length."},
      {"audio of nan", pictures({"a.png"}, 20), NAN, "Could not determine the audio length."},
      {"no source", {}, 10, "Choose at least one image or video."},
      {"lengths add to nothing", pictures({"a.png", "b.png"}, -1), 10,
       "Could not determine how long the selected images and videos are."},
      {"one source without length",
       {{.path = "a.png", .duration_seconds = 5}, {.path = "b.png", .duration_seconds = 0}}, 10,
       "One of the selected images or videos has no usable length."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    auto sequence = build_visual_sequence(r.sources, Transition::none, r.audio, 0.5);
    ASSERT_FALSE(sequence.ok());
    EXPECT_EQ(sequence.error(), r.text);
  }
}

// Planning on the sidecar ffprobe

class VideoFromAudioPlanning : public ::testing::Test {
 protected:
  // The fake has to be in place before a plan is made, because planning already asks ffprobe about
  // the inputs.
  void SetUp() override { add_sidecar_ffprobe(fakes_); }

  VideoFromAudioOptions options_for(std::vector<fs::path> audio, std::vector<fs::path> visuals,
                                    std::map<std::string, std::string> extra = {}) const {
    jobs::JobRequest request = request_with(std::move(extra), std::move(audio), std::move(visuals));
    // This replaces the fixed "/out" of request_with, so whatever a job writes stays in the
    // temporary folder.
    request.output_dir = dir_ / "out";
    // The result is taken without a check, so this helper is for requests that are accepted.
    // Refused requests are tested through the reader itself.
    return *read_video_from_audio_options(request);
  }
  std::vector<std::string> probe_calls() const {
    // The fake appends to a file next to its own script, one line for each question in the order
    // asked, so the list shows both the count and the order of the probes.
    return lines_of(testing::read_file(fakes_.dir() / "ffprobe.calls"));
  }
  std::vector<std::string> output_names(const VideoFromAudioPlan& plan) const {
    std::vector<std::string> names;
    for (const fs::path& output : plan.outputs) {
      // Names relative to the temporary folder can be written out in the tests. The lexical form
      // does not look at the disk, which matters because a planned output does not exist yet.
      names.push_back(output.lexically_relative(dir_.path()).string());
    }
    return names;
  }

  testing::FakeHelpers fakes_;
  TempDir dir_;
};

// Mixes usable inputs with nearly every kind that must be passed over, then checks what is left
// and what it cost in probes.
TEST_F(VideoFromAudioPlanning, GatheringProbesAndTheFirstSequence) {
  song(dir_ / "music/B.mp3");
  song(dir_ / "music/a.mp3", "0.0005");  // too short to show anything: dropped
  song(dir_ / "music/sub/c.flac", "30");
  media(dir_ / "music/no-length.mp3", "N/A", "audio\n");
  media(dir_ / "music/no-sound.mp3", "40", "video\n");
  testing::write_file(dir_ / "music/notes.txt", "x");
  // Opening a FIFO for reading waits for a writer, and nobody writes to this one. If planning
  // opened it, the test would hang.
  ASSERT_EQ(mkfifo((dir_ / "pipe.mp3").c_str(), 0600), 0);
  const fs::path clip = media(dir_ / "clip.mp4", "7.5", "video\naudio\n");
  const fs::path silent_clip = media(dir_ / "sound-only.mp4", "9", "audio\n");
  const fs::path pic = picture(dir_ / "p.png");
  // A folder with a picture's extension passes the check by name, so it shows that the kind of the
  // entry is looked at as well.
  fs::create_directories(dir_ / "pictures.png");

  // p.png is given twice but becomes one source. For audio it is different: the same song given
  // twice makes two videos, as the name tests show.
  auto plan = plan_video_from_audio(options_for(
      {dir_ / "pipe.mp3", dir_ / "music", dir_ / "missing.mp3"},
      {pic, dir_ / "pictures.png", silent_clip, clip, dir_ / "p.png", dir_ / "gone.jpg",
       dir_ / "p.gif"},
      {{"image_duration_seconds", "5"}, {"transition", "fade"}}));
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->audio.size(), 2U);
  EXPECT_EQ(plan->audio[0].path, dir_ / "music/B.mp3");
  EXPECT_EQ(plan->audio[0].length_seconds, 50);
  // The planner remembers that a song was found inside a chosen folder; the output
  // "out/sub/c-from-audio.mp4" below shows the subfolder being kept.
  EXPECT_TRUE(plan->audio[0].from_folder);
  EXPECT_EQ(plan->audio[1].path, dir_ / "music/sub/c.flac");
  ASSERT_EQ(plan->sources.size(), 2U);
  EXPECT_EQ(plan->sources[0].path, pic);
  // A picture has no length of its own and takes the chosen 5 seconds, while the clip keeps the
  // length ffprobe gave.
  EXPECT_EQ(plan->sources[0].duration_seconds, 5);
  EXPECT_EQ(plan->sources[1].path, clip);
  EXPECT_TRUE(plan->sources[1].is_video);
  EXPECT_EQ(plan->first_sequence.audio_seconds, 50);
  // The picture of 5 seconds and the clip of 7.5 alternate with the default fade of 0.5. After the
  // first 5 seconds a clip adds 7 and a picture 4.5, reaching 12, 16.5, 23.5, 28, 35, 39.5 and
  // 46.5. The ninth segment, the picture again, fills the last 3.5.
  EXPECT_EQ(plan->first_sequence.segments.size(), 9U);
  EXPECT_EQ(plan->summary, "Create video for 2 audio input(s).");
  EXPECT_EQ(plan->output_root, (dir_ / "out").string());
  EXPECT_EQ(output_names(*plan),
            (std::vector<std::string>{"out/B-from-audio.mp4", "out/sub/c-from-audio.mp4"}));

  // One probe for each audio file and clip, its length and streams at once, one for a picture
  // (its frame counted), none for a missing file or a FIFO; the file whose header states no
  // length is measured as the audio tools measure it (it measures to nothing here).
  std::vector<std::string> calls = probe_calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.find("p.png") != std::string::npos; }),
            1);
  const auto no_length_probes =
      std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
        return c.find("no-length.mp3") != std::string::npos;
      });
  // Five audio files, two clips and one picture are asked about, less the file without a length,
  // whose extra questions are counted out: seven in all. A probe of the text file, the FIFO or a
  // missing path would raise the number.
  EXPECT_EQ(calls.size() - static_cast<std::size_t>(no_length_probes), 5U + 2 + 1 - 1);
  // The probes follow the sorted order of the folder, where capitals come before small letters.
  // The song that is too short is asked about as well, since its length is known only afterwards.
  EXPECT_EQ(calls.front(), "facts " + (dir_ / "music/B.mp3").string());
  EXPECT_EQ(calls[1], "facts " + (dir_ / "music/a.mp3").string());
}

// A row with an empty text is one where the plan must succeed; the others give the full message.
TEST_F(VideoFromAudioPlanning, NothingUsable) {
  song(dir_ / "a.mp3");
  media(dir_ / "silent.mp3", "10", "video\n");
  const fs::path pic = picture(dir_ / "p.png");
  const fs::path soundless = media(dir_ / "c.mp4", "5", "audio\n");
  // A new folder, read as the output folder, sent as `folder`.
  const auto sent_folder = [&](const char* folder) {
    jobs::JobRequest request =
        request_with({{"destination_mode", "new_folder"}}, {dir_ / "a.mp3"}, {pic});
    request.output_dir = fs::path(folder);
    return *read_video_from_audio_options(request);
  };
  struct Case {
    const char* name;
    VideoFromAudioOptions options;
    std::string text;
  };
  // The options in the rows are read while this table is built, so the files they name have to be
  // written above it.
  const Case cases[] = {
      {"only an unsupported file", options_for({dir_ / "p.png"}, {pic}),
       "No supported audio files were found in the selected items."},
      {"no audio stream", options_for({dir_ / "silent.mp3"}, {pic}),
       "No readable audio files were found in the selected items.\nsilent.mp3: This file has no "
       "audio track."},
      {"only a clip without video", options_for({dir_ / "a.mp3"}, {soundless}),
       "No supported images or videos were found in the selected items."},
      {"no output folder", [&] {
         // The folder is removed after reading, because this row tests the planner's own check and
         // not the reader's.
         VideoFromAudioOptions options = options_for({dir_ / "a.mp3"}, {pic});
         options.destination.folder.reset();
         return options;
       }(),
       "Choose the folder where the videos should be saved."},
      {"an empty output folder", sent_folder(""),
       "Choose the folder where the videos should be saved."},
      {"an output folder of backslashes only", sent_folder("\\\\"),
       "Choose the folder where the videos should be saved."},
      {"a missing folder is passed over", options_for({dir_ / "a.mp3", dir_ / "nowhere"}, {pic}),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = plan_video_from_audio(c.options);
    // A missing path next to a good one is no error: the run goes ahead with what is there.
    if (c.text.empty()) {
      EXPECT_TRUE(plan.ok());
      continue;
    }
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), c.text);
  }
}

TEST_F(VideoFromAudioPlanning, Names) {
  const fs::path pic = picture(dir_ / "p.png");
  const fs::path dotted = song(dir_ / "my.song.mp3");
  const fs::path upper = song(dir_ / "B.mp3");
  const fs::path lower = song(dir_ / "a.mp3");
  song(dir_ / "picked/sub/deep.wav");
  // The second output of one name gets the marker and 14 digits after the suffix. "from-audio"
  // appears twice because the default suffix and the default marker use the same words.
  const std::regex unique(R"(out/my\.song-from-audio-from-audio-\d{14}\.mp4)");

  struct Case {
    const char* name;
    std::vector<fs::path> audio;
    std::map<std::string, std::string> extra;
    std::vector<std::string> expected;  // empty where `unique` names the second
    std::string root = "out";
  };
  // Overwrite applies to files that were there before the run. When one song is given twice, the
  // second video still gets a name of its own, or it would replace the first. In place, the root
  // is the folder the video lands in; with an output folder or a new folder, it is that folder
  // even when the video goes into a subfolder of it.
  const Case cases[] = {
      {"a dotted name keeps its dots", {dotted}, {}, {"out/my.song-from-audio.mp4"}},
      {"a subfolder is mirrored", {dir_ / "picked"}, {}, {"out/sub/deep-from-audio.mp4"}},
      {"a blank suffix", {dotted}, {{"destination_suffix", "   "}}, {"out/my.song-from-audio.mp4"}},
      {"a suffix is trimmed", {dotted}, {{"destination_suffix", " -v "}}, {"out/my.song-v.mp4"}},
      {"capitals first", {lower, upper}, {}, {"out/B-from-audio.mp4", "out/a-from-audio.mp4"}},
      {"two names, overwrite", {lower, upper}, {{"conflict_mode", "overwrite"}},
       {"out/B-from-audio.mp4", "out/a-from-audio.mp4"}},
      {"in place", {dir_ / "picked"}, {{"destination_mode", "in_place_suffix"}},
       {"picked/sub/deep-from-audio.mp4"}, "picked/sub"},
      // The output folder itself, not the first output's subfolder.
      {"new folder", {dir_ / "picked"}, {{"destination_mode", "new_folder"}},
       {"out/sub/deep-from-audio.mp4"}, "out"},
      {"one file twice", {dotted, dotted}, {}, {"out/my.song-from-audio.mp4", ""}},
      {"one file twice, overwrite", {dotted, dotted}, {{"conflict_mode", "overwrite"}},
       {"out/my.song-from-audio.mp4", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = plan_video_from_audio(options_for(c.audio, {pic}, c.extra));
    ASSERT_TRUE(plan.ok()) << plan.error();
    // The root is checked apart from the names, since "in place" and "new folder" put a video in a
    // subfolder but report different roots.
    EXPECT_EQ(plan->output_root, (dir_ / c.root).string());
    const std::vector<std::string> names = output_names(*plan);
    ASSERT_EQ(names.size(), c.expected.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The 14 digits differ from run to run, so a stamped name can be matched only by its
      // pattern.
      if (c.expected[i].empty()) {
        EXPECT_TRUE(std::regex_match(names[i], unique)) << names[i];
      } else {
        EXPECT_EQ(names[i], c.expected[i]);
      }
    }
  }

  // A video of the wanted name already there, another marker.
  testing::write_file(dir_ / "out/a-from-audio.mp4", "old");
  // "unique_substring" replaces the marker and not the suffix, so the name reads a-from-audio,
  // then again, then the digits.
  auto taken =
      plan_video_from_audio(options_for({lower}, {pic}, {{"unique_substring", "again"}}));
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_TRUE(std::regex_match(output_names(*taken)[0],
                               std::regex(R"(out/a-from-audio-again-\d{14}\.mp4)")))
      << output_names(*taken)[0];
  EXPECT_EQ(taken->output_root, (dir_ / "out").string());
}

// The command

VisualSequence sequence_of(std::vector<VisualSegment> segments, double audio) {
  // Building the sequence by hand keeps the graph tests apart from the layout rules: a change in
  // how segments are cut cannot alter what these tests feed in.
  return {.segments = std::move(segments), .audio_seconds = audio};
}

// These are the output options just before the output path. The real tests use them again to
// render a reference video, which is comparable only if it is encoded the same way, and the spy
// script looks for "veryfast" to make a run fail.
const std::vector<std::string> kEncoderTail = {
    "-c:v", "libx264", "-crf", "20", "-preset", "veryfast", "-pix_fmt", "yuv420p",
    "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"};

// Input i's chain; a clip's (`clip_seconds` given) holds its last frame up to that length.
std::string chain(int i, const std::string& clip_seconds = "") {
  // The picture is fitted into 1280x720 without changing its shape and centred on bars. Pixel
  // format, frame rate, time base and start time are made equal in each chain because concat and
  // xfade need inputs that agree. A clip may hold fewer frames than its stated length, so its last
  // frame is repeated without end and then trimmed to the wanted length.
  const std::string n = std::to_string(i);
  return "[" + n +
         ":v]scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:"
         "(oh-ih)/2,format=yuv420p,setsar=1,fps=30,settb=AVTB,setpts=PTS-STARTPTS" +
         (clip_seconds.empty() ? ""
                               : ",tpad=stop_mode=clone:stop=-1,trim=duration=" + clip_seconds) +
         "[v" + n + "]";
}

// The argument list with the graph as "-filter_complex" and its text.
std::vector<std::string> graph_command(const fs::path& audio, const fs::path& output,
                                       const VisualSequence& sequence, Transition transition) {
  // The graph appears twice in the call: whole, because the arguments need its final label for the
  // mapping, and as text in the option that hands it to ffmpeg.
  const VideoFromAudioGraph graph = build_video_from_audio_graph(sequence, transition);
  return video_from_audio_args(audio, output, sequence, graph, {"-filter_complex", graph.graph});
}

TEST(VideoFromAudioCommand, TheWorkedExample) {
  // A fade starts where the picture so far has its last half second: 20 - 0.5 = 19.5. The joined
  // part is then 39.5 long, so the next fade starts at 39, and 39 + 11 gives the full 50.
  const VisualSequence sequence =
      sequence_of({{.path = "/m/a.png", .length_seconds = 20},
                   {.path = "/m/b.jpg", .length_seconds = 20, .transition_seconds = 0.5},
                   {.path = "/m/a.png", .length_seconds = 11, .transition_seconds = 0.5}},
                  50);
  // The visual inputs come first, so the audio is input 3 here. The last join repeats its final
  // frame without end, which makes the closing "-t 50" necessary: it is what stops the output.
  std::vector<std::string> expected = {
      "-y",
      "-loop", "1", "-t", "20", "-i", "/m/a.png",
      "-loop", "1", "-t", "20", "-i", "/m/b.jpg",
      "-loop", "1", "-t", "11", "-i", "/m/a.png",
      "-i", "/m/song.mp3",
      "-filter_complex",
      chain(0) + ";" + chain(1) + ";" + chain(2) +
          ";[v0][v1]xfade=transition=fade:duration=0.5:offset=19.5[av1]"
          ";[av1][v2]xfade=transition=fade:duration=0.5:offset=39,tpad=stop_mode=clone:stop=-1"
          "[av2]",
      "-map", "[av2]", "-map", "3:a:0", "-t", "50"};
  expected.insert(expected.end(), kEncoderTail.begin(), kEncoderTail.end());
  expected.push_back("/o/song-from-audio.mp4");
  // The count guards the hand-written list itself: 1 for "-y", 18 for the pictures, 2 for the
  // audio, 2 for the graph, 6 for mapping and length, 14 for the encoder and 1 for the output.
  ASSERT_EQ(expected.size(), 44U);
  EXPECT_EQ(graph_command("/m/song.mp3", "/o/song-from-audio.mp4", sequence, Transition::fade),
            expected);
}

TEST(VideoFromAudioCommand, JoinsAndForms) {
  // Three pictures with no overlap, so that the first two rows differ only in the transition
  // chosen.
  const VisualSequence three = sequence_of({{.path = "/m/a.png", .length_seconds = 20},
                                            {.path = "/m/b.png", .length_seconds = 20},
                                            {.path = "/m/c.png", .length_seconds = 10}},
                                           50);
  struct Case {
    const char* name;
    VisualSequence sequence;
    Transition transition;
    std::string joins;  // the graph after the chains
    std::string final_label;
    std::string clip_seconds = "";  // of input 1, when it is a clip
  };
  // Without a transition, one concat takes all inputs. With one chosen, the segments are joined
  // pair by pair, and a pair without overlap is joined by a concat of two. In the last row the
  // first pair lasts 19.5 + 3 = 22.5, so a wipe of 0.25 starts at 22.25.
  const Case cases[] = {
      {"no transition: one concat", three, Transition::none,
       ";[v0][v1][v2]concat=n=3:v=1:a=0,tpad=stop_mode=clone:stop=-1[outv]", "outv"},
      {"slide with cuts only", three, Transition::slide,
       ";[v0][v1]concat=n=2:v=1:a=0[av1];[av1][v2]concat=n=2:v=1:a=0,"
       "tpad=stop_mode=clone:stop=-1[av2]",
       "av2"},
      {"a cut then a wipe",
       sequence_of({{.path = "/m/a.png", .length_seconds = 19.5},
                    {.path = "/m/c.mp4", .length_seconds = 3, .is_video = true},
                    {.path = "/m/a.png", .length_seconds = 4, .transition_seconds = 0.25}},
                   26.25),
       Transition::wipe,
       ";[v0][v1]concat=n=2:v=1:a=0[av1];[av1][v2]xfade=transition=wipeleft:duration=0.25:"
       "offset=22.25,tpad=stop_mode=clone:stop=-1[av2]",
       "av2", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VideoFromAudioGraph graph = build_video_from_audio_graph(c.sequence, c.transition);
    // Only input 1 can be a clip in these rows; inputs 0 and 2 are pictures and get the plain
    // chain.
    EXPECT_EQ(graph.graph, chain(0) + ";" + chain(1, c.clip_seconds) + ";" + chain(2) + c.joins);
    EXPECT_EQ(graph.final_label, c.final_label);
  }

  // Every digit of a length, no loop for a clip.
  const VisualSequence odd_lengths =
      sequence_of({{.path = "/m/a.png", .length_seconds = 19.999999},
                   {.path = "/m/c.mp4", .length_seconds = 3, .is_video = true},
                   {.path = "/m/a.png", .length_seconds = 4, .transition_seconds = 0.25}},
                  26.749999);
  const std::vector<std::string> odd =
      graph_command("/m/s.mp3", "/o/s.mp4", odd_lengths, Transition::wipe);
  // The slice skips "-y" and takes the 16 arguments of the three inputs: six for each looped
  // picture and four for the clip, which is read at its own pace and needs no "-loop 1".
  EXPECT_EQ(std::vector<std::string>(odd.begin() + 1, odd.begin() + 17),
            (std::vector<std::string>{"-loop", "1", "-t", "19.999999", "-i", "/m/a.png", "-t",
                                      "3", "-i", "/m/c.mp4", "-loop", "1", "-t", "4", "-i",
                                      "/m/a.png"}));

  // One clip covering the audio: no loop, one chain, no join.
  std::vector<std::string> one_clip = {"-y", "-t", "30", "-i", "/m/c.mp4", "-i", "/m/s.mp3",
                                       "-filter_complex", chain(0, "30"), "-map", "[v0]", "-map",
                                       "1:a:0", "-t", "30"};
  one_clip.insert(one_clip.end(), kEncoderTail.begin(), kEncoderTail.end());
  one_clip.push_back("/o/s.mp4");
  EXPECT_EQ(graph_command(
                "/m/s.mp3", "/o/s.mp4",
                sequence_of({{.path = "/m/c.mp4", .length_seconds = 30, .is_video = true}}, 30),
                Transition::fade),
            one_clip);

  // One picture shown 180 times through fades into itself: one input for the whole audio, read
  // once, its frame held by the graph until the output's length ends it.
  auto podcast = build_visual_sequence(pictures({"/m/cover.jpg"}, 20), Transition::fade, 3600,
                                       0.5);
  ASSERT_TRUE(podcast.ok());
  ASSERT_GT(podcast->segments.size(), 180U);
  // The loop filter sits after the scaling and padding, so that work is done once and the finished
  // frame is repeated. The frame rate and timestamps are set after it, since they must apply to
  // the repeated frames. Nothing in the graph ends the stream; the output's "-t 3600" does.
  const std::string held =
      "[0:v]scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2,"
      "format=yuv420p,setsar=1,loop=loop=-1:size=1,fps=30,settb=AVTB,setpts=PTS-STARTPTS[v0]";
  std::vector<std::string> one_picture = {"-y", "-i", "/m/cover.jpg", "-i", "/m/s.mp3",
                                          "-filter_complex", held, "-map", "[v0]", "-map",
                                          "1:a:0", "-t", "3600"};
  one_picture.insert(one_picture.end(), kEncoderTail.begin(), kEncoderTail.end());
  one_picture.push_back("/o/s.mp4");
  EXPECT_EQ(graph_command("/m/s.mp3", "/o/s.mp4", *podcast, Transition::fade), one_picture);
  // A picture shown once is held the same way.
  EXPECT_EQ(graph_command("/m/s.mp3", "/o/s.mp4",
                          sequence_of({{.path = "/m/cover.jpg", .length_seconds = 3600}}, 3600),
                          Transition::none),
            one_picture);

  // The range is half open: 2 to 5 gives the labels 2, 3 and 4, and equal ends give none.
  EXPECT_EQ(numbered_video_labels(2, 5), (std::vector<std::string>{"[v2]", "[v3]", "[v4]"}));
  EXPECT_TRUE(numbered_video_labels(3, 3).empty());
}

// A graph too long for the command line goes into a file. Lowering the limit reaches that path
// with two pictures instead of a huge sequence.
TEST(VideoFromAudioCommand, TheScriptFormWithTheLimitLowered) {
  const VisualSequence two = sequence_of({{.path = "/m/a.png", .length_seconds = 20},
                                          {.path = "/m/b.png", .length_seconds = 10}},
                                         30);
  const std::vector<std::string> plain =
      graph_command("/m/s.mp3", "/o/s.mp4", two, Transition::none);
  // Under the normal limit the result must equal the plain command, so the file form is used only
  // when it is needed.
  auto within = video_from_audio_run_args("/m/s.mp3", "/o/s.mp4", two, Transition::none);
  ASSERT_TRUE(within.ok()) << within.error();
  EXPECT_EQ(within->args, plain);

  fs::path script_folder;
  {
    auto lowered = video_from_audio_run_args("/m/s.mp3", "/o/s.mp4", two, Transition::none, 100);
    ASSERT_TRUE(lowered.ok()) << lowered.error();
    std::vector<std::string> expected = plain;
    // Position 15 follows from "-y", two pictures of six arguments each and two for the audio.
    // Should the layout change, this check stops the test before the wrong entries are replaced.
    ASSERT_EQ(plain[15], "-filter_complex");
    expected[15] = "-filter_complex_script";
    expected[16] = (lowered->script_dir.path() / "filter-graph.txt").string();
    EXPECT_EQ(lowered->args, expected);
    // The file must hold exactly the text that would have been on the command line, so both forms
    // ask ffmpeg for the same graph.
    EXPECT_EQ(testing::read_file(expected[16]), plain[16]);
    // The path is copied out while the result still exists, because the folder's name is needed
    // after its owner is gone.
    script_folder = lowered->script_dir.path();
  }
  // The result owns the script folder and removes it when it goes out of scope. A caller therefore
  // has to keep the result alive until ffmpeg has finished with the file.
  EXPECT_FALSE(fs::exists(script_folder));
}

// Whole jobs on fakes

struct Reports {
  // Updates are kept whole and in the order they arrive, so a test can check the fractions and the
  // optional fields as well as the texts.
  std::vector<jobs::JobProgress> seen;
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const jobs::JobProgress& update : seen) {
      texts.push_back(update.message);
    }
    return texts;
  }
};

// An ffmpeg that writes "made" to its last argument, and fails with a half-written output when
// named "…-bad-from-…" (never matched by the hex of a partial name); a measuring pass reports nothing.
constexpr const char* kMakingFfmpeg =
    "case \"$*\" in *'-progress pipe:1 -') exit 0 ;; esac\n"
    "for last; do :; done\necho \"$last\" >> \"$0.runs\"\necho made > \"$last\"\n"
    "case \"$last\" in *-bad-from-*) echo broken >&2; exit 1 ;; esac\n";

// Takes over the sidecar ffprobe and the file helpers and adds a record of the progress. The
// ffmpeg script is left to each test, because its presence and behaviour are what they vary.
class VideoFromAudioJob : public VideoFromAudioPlanning {
 protected:
  jobs::JobContext context() {
    jobs::JobContext context;
    // The callback writes into the fixture, so a test that makes several runs keeps adding to one
    // list unless it clears it.
    context.progress = [this](const jobs::JobProgress& update) { reports_.seen.push_back(update); };
    return context;
  }
  Reports reports_;
};

TEST_F(VideoFromAudioJob, ProgressResultAndFailedFiles) {
  fakes_.add_script("ffmpeg", kMakingFfmpeg);
  const fs::path pic = picture(dir_ / "p.png");
  // The fake fails on the output's name, and that name comes from the song: "1-bad.mp3" gives
  // "1-bad-from-audio.mp4", which fits the pattern.
  const std::vector<fs::path> songs = {song(dir_ / "1-bad.mp3"), song(dir_ / "2.mp3"),
                                       song(dir_ / "3-bad.mp3"), song(dir_ / "4.mp3")};
  const jobs::RunResult result = run_video_from_audio(options_for(songs, {pic}), context());
  // One finished video is enough for the run to succeed; the failed songs are listed as skipped.
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(reports_.messages(),
            (std::vector<std::string>{"Creating 4 video file(s)...", "Creating video 1 of 4...",
                                      "Creating video 2 of 4...", "Creating video 3 of 4...",
                                      "Creating video 4 of 4..."}));
  // Rendering takes the stretch from 0.2 to 0.95, here 0.1875 for each of four songs. A song is
  // announced at the middle of its share: 0.2 + 0.09375 = 0.29375 for the first, then one share
  // more each time.
  const float expected[] = {0.2F, 0.29375F, 0.48125F, 0.66875F, 0.85625F};
  for (std::size_t i = 0; i < reports_.seen.size(); ++i) {
    EXPECT_EQ(reports_.seen[i].progress, expected[i]) << i;
    // This tool reports a fraction and a message; the optional fields for file counts, the current
    // file and saved bytes stay unset.
    EXPECT_FALSE(reports_.seen[i].completed_files || reports_.seen[i].total_files ||
                 reports_.seen[i].current_file || reports_.seen[i].current_file_progress ||
                 reports_.seen[i].bytes_saved)
        << i;
  }
  EXPECT_EQ(result.message, "Your new video file(s) have been saved successfully.");
  EXPECT_EQ(result.summary, "Created 2 video file(s).");
  // The first video that was made, not the first that was planned: the video of song 1 failed.
  EXPECT_EQ(result.output_path, (dir_ / "out/2-from-audio.mp4").string());
  EXPECT_EQ(result.output_count, 2);
  EXPECT_EQ(result.files_discovered, 4);
  // Only the two finished songs count: "media" is 5 bytes for each input and "made" with its line
  // end is 5 for each output. The picture is not added in.
  EXPECT_EQ(result.bytes_before, 10);
  EXPECT_EQ(result.bytes_after, 10);
  EXPECT_EQ(result.file_names,
            (std::vector<std::string>{"2-from-audio.mp4", "4-from-audio.mp4"}));
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{"1-bad.mp3", "3-bad.mp3"}));
  EXPECT_EQ(result.output_root, (dir_ / "out").string());
  EXPECT_TRUE(result.file_bytes_before.empty() && result.file_bytes_after.empty() &&
              result.pending_input_paths.empty());
  // A failed run takes back the output it made.
  EXPECT_EQ(testing::file_names_in(dir_ / "out"),
            (std::vector<std::string>{"2-from-audio.mp4", "4-from-audio.mp4"}));
}

TEST_F(VideoFromAudioJob, FailuresBeforeAndDuringTheRun) {
  const fs::path pic = picture(dir_ / "p.png");
  const fs::path one = song(dir_ / "1.mp3");

  // No ffmpeg at all: every file fails.
  {
    // PATH holds nothing but the fakes' folder, and this test adds no ffmpeg to it, so the lookup
    // there finds ffprobe alone. Planning still works; each rendering fails.
    testing::ScopedEnv path("PATH", fakes_.dir().string());
    testing::SandboxedApp app;
    const jobs::RunResult result = run_video_from_audio(options_for({one}, {pic}), context());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              "None of the selected audio files could be turned into video. Check your files "
              "and try again.");
    EXPECT_EQ(result.skipped_file_reasons,
              std::vector<std::string>{
                  "Helper 'ffmpeg' is not ready. Run setup from Settings first."});
    // The opening report and the one for the single song: a missing helper is noticed when a song
    // is handled, not before the run starts.
    EXPECT_EQ(reports_.seen.size(), 2U);
  }

  // A failed plan reports nothing.
  reports_.seen.clear();
  const jobs::RunResult unplanned =
      run_video_from_audio(options_for({dir_ / "p.png"}, {pic}), context());
  EXPECT_EQ(unplanned.message, "No supported audio files were found in the selected items.");
  EXPECT_TRUE(reports_.seen.empty());

  // An output root that cannot be made.
  testing::write_file(dir_ / "file", "x");
  // The folder is set below a regular file, so creating it has to fail whatever rights the test
  // runs with.
  VideoFromAudioOptions blocked = options_for({one}, {pic});
  blocked.destination.folder = dir_ / "file/out";
  const jobs::RunResult unmade = run_video_from_audio(blocked, context());
  EXPECT_EQ(unmade.message, "Could not create output directory '" + (dir_ / "file/out").string() +
                                "'. (Not a directory)");

  // Stopped before planning.
  jobs::JobContext stopped = context();
  // Cancelling before the call shows that the flag is looked at first: the usual stop message
  // comes back although no ffmpeg is there.
  stopped.cancel.cancel();
  EXPECT_EQ(run_video_from_audio(options_for({one}, {pic}), stopped).message,
            "You stopped this task before it finished.");
}

TEST_F(VideoFromAudioJob, AFileTurnedIntoAFifoDuringTheRunIsNeverHandedToFfmpeg) {
  // The first run turns the picture and the second song into FIFOs.
  const fs::path pic = picture(dir_ / "p.png");
  const fs::path one = song(dir_ / "1.mp3");
  const fs::path two = song(dir_ / "2.mp3");
  const fs::path three = song(dir_ / "3.mp3");
  // The extra lines run after the video has been written. The first run deletes the picture and
  // the second song and puts FIFOs in their place; a later run would find the picture already a
  // FIFO and leave it at that.
  fakes_.add_script("ffmpeg", std::string(kMakingFfmpeg) +
                                  "[ -p " + testing::shell_quoted(pic) + " ] && exit 0\n"
                                  "rm " + testing::shell_quoted(pic) + " " +
                                  testing::shell_quoted(two) + "\nmkfifo " +
                                  testing::shell_quoted(pic) + " " + testing::shell_quoted(two) +
                                  "\n");
  const jobs::RunResult result =
      run_video_from_audio(options_for({one, two, three}, {pic}), context());
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"1-from-audio.mp4"});
  // The second song is itself a FIFO. The third is still a normal file, but its video would need
  // the picture that has become one, so it is skipped too. This takes a check before each
  // rendering, since planning saw all of them as regular files.
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{"2.mp3", "3.mp3"}));
  // The fake logs a run only when it writes an output; a pass that merely measures the sound
  // leaves before the log line. One line therefore means one rendering.
  EXPECT_EQ(lines_of(testing::read_file(fakes_.dir() / "ffmpeg.runs")).size(), 1U);
}

TEST_F(VideoFromAudioJob, AnOutputThatIsAnInputThroughALink) {
  fakes_.add_script("ffmpeg", kMakingFfmpeg);
  const fs::path pic = picture(dir_ / "p.png");
  const fs::path audio = song(dir_ / "song.m4a");
  // The link has the very name the video would get and points at the song. With overwrite chosen,
  // writing to that name could go through the link and destroy the input, so comparing path texts
  // is not enough.
  fs::create_symlink(audio, dir_ / "song-from-audio.mp4");
  const jobs::RunResult result = run_video_from_audio(
      options_for({audio}, {pic},
                  {{"destination_mode", "in_place_suffix"}, {"conflict_mode", "overwrite"}}),
      context());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Output path '" + (dir_ / "song-from-audio.mp4").string() +
                                "' would overwrite the input file.");
  // Both the untouched content and the missing log are checked, because a refusal that came after
  // ffmpeg had started would already be too late.
  EXPECT_EQ(testing::read_file(audio), "media");
  EXPECT_FALSE(fs::exists(fakes_.dir() / "ffmpeg.runs"));

  // A picture is an input too.
  song(dir_ / "p.mp3");
  // Removing the link leaves the song it points to in place.
  fs::remove(dir_ / "song-from-audio.mp4");
  fs::create_symlink(pic, dir_ / "p-from-audio.mp4");
  const jobs::RunResult picture_kept = run_video_from_audio(
      options_for({dir_ / "p.mp3"}, {pic},
                  {{"destination_mode", "in_place_suffix"}, {"conflict_mode", "overwrite"}}),
      context());
  EXPECT_EQ(picture_kept.message, "Output path '" + (dir_ / "p-from-audio.mp4").string() +
                                      "' would overwrite the input file.");
  EXPECT_EQ(testing::read_file(pic), "picture");
}

// Both entries are given audio but no picture. They have to end in the same refusal as the option
// reader, which shows that neither bypasses it.
TEST_F(VideoFromAudioJob, ThroughTheCommandLineAndARecipe) {
  const fs::path one = song(dir_ / "1.mp3");
  auto planned = app::run_cli({"mode=cli", "tool=video", "action=from_audio", "dry_run=true",
                               "output_dir=" + (dir_ / "out").string(), one.string()},
                              tool_table());
  ASSERT_TRUE(planned.ok()) << planned.error();
  // Two levels of success: the command line was understood, so a result exists, but the planned
  // job in it is refused.
  EXPECT_FALSE(planned->ok);
  EXPECT_EQ(planned->message, "Choose at least one image or visual folder.");
  auto recipe = app::dry_run_recipe(
      "version=1\n[run]\ntool=video_from_audio\ninputs=" + one.string() + "\n", tool_table());
  ASSERT_TRUE(recipe.ok()) << recipe.error();
  EXPECT_EQ(recipe->message, "Choose at least one image or visual folder.");
}

// Whole jobs on the real helpers

class VideoFromAudioReal : public ::testing::Test {
 protected:
  // ffmpeg and ffprobe from the system. The spy keeps the arguments of ffmpeg's last run and,
  // for an output named "bad", asks libx264 for a preset it does not have, so the run fails
  // after ffmpeg created the output.
  void SetUp() override {
    // The arguments are written before the change, so the log shows what the tool asked for. The
    // loop takes each argument off the front and puts it back at the end, which rebuilds the list
    // in its old order with only the preset replaced. The real ffmpeg is started by its full path,
    // so the script cannot find itself again.
    fakes_.add_script("ffmpeg",
                      "printf '%s\\n' \"$@\" > \"$0.args\"\nfor last; do :; done\n"
                      "for a do shift\n"
                      "  case \"$last:$a\" in *-bad-from-*:veryfast) a=nosuchpreset ;; esac\n"
                      "  set -- \"$@\" \"$a\"\ndone\nexec /usr/bin/ffmpeg \"$@\"\n");
    // Wrapped so that the lookup that finds the fake ffmpeg finds a working ffprobe in the same
    // folder.
    fakes_.add_script("ffprobe", "exec /usr/bin/ffprobe \"$@\"\n");
  }
  VideoFromAudioOptions options_for(std::vector<fs::path> audio, std::vector<fs::path> visuals,
                                    std::map<std::string, std::string> extra = {}) const {
    jobs::JobRequest request = request_with(std::move(extra), std::move(audio), std::move(visuals));
    request.output_dir = dir_ / "out";
    return *read_video_from_audio_options(request);
  }
  jobs::JobContext context() {
    jobs::JobContext context;
    context.progress = [this](const jobs::JobProgress& update) { reports_.seen.push_back(update); };
    return context;
  }
  // One frame of ffmpeg's own colour source, so the tests need no picture files of their own. The
  // extension in the path chooses the format.
  void make_picture(const fs::path& path, const std::string& size = "320x240") {
    testing::run_ffmpeg("-f lavfi -i color=c=red:s=" + size + " -frames:v 1 " +
                        testing::shell_quoted(path));
  }

  testing::FakeHelpers fakes_;
  TempDir dir_;
  Reports reports_;
};

struct VideoFacts {
  std::string video_codec;
  std::string audio_codec;
  std::string size;
};

// Asks ffprobe one question at a time, so each answer is a bare value and no output has to be
// taken apart.
VideoFacts probe_video(const fs::path& path) {
  const auto entry = [&](const char* select, const char* entries) {
    // The csv form without section names prints just the values, joined by commas, which is why
    // the size reads "1280,720". The line end is trimmed off.
    std::string out = testing::run_shell("ffprobe -v error -select_streams " + std::string(select) +
                                         " -show_entries " + entries + " -of csv=p=0 " +
                                         testing::shell_quoted(path))
                          .output;
    return std::string(text::trim(out));
  };
  return {.video_codec = entry("v:0", "stream=codec_name"),
          .audio_codec = entry("a:0", "stream=codec_name"),
          .size = entry("v:0", "stream=width,height")};
}

TEST_F(VideoFromAudioReal, TwoPicturesWithFadesAndAClip) {
  testing::make_tone(dir_ / "tone.m4a", 3.0);
  make_picture(dir_ / "a.png");
  // A tall picture, unlike the others, so that fitting into the wide frame needs bars at the
  // sides. All inputs must come out at one size or the fades could not join them.
  make_picture(dir_ / "b.jpg", "200x400");
  testing::make_clip(dir_ / "c.mp4", {.seconds = 1.0});
  const jobs::RunResult result = run_video_from_audio(
      options_for({dir_ / "tone.m4a"}, {dir_ / "a.png", dir_ / "b.jpg", dir_ / "c.mp4"},
                  {{"image_duration_seconds", "1"},
                   {"transition", "fade"},
                   {"transition_duration_seconds", "0.3"}}),
      context());
  ASSERT_TRUE(result.ok) << result.message;
  // The opening reports, then ffmpeg's own progress up to the end of the file's share.
  ASSERT_GE(reports_.seen.size(), 2U);
  EXPECT_EQ(reports_.seen[0].progress, 0.2F);
  // With one song the share is the whole 0.75, and its middle is 0.2 + 0.375 = 0.575. ffmpeg's own
  // progress then moves through the upper half, up to 0.95.
  EXPECT_EQ(reports_.seen[1].progress, 0.575F);
  for (std::size_t i = 2; i < reports_.seen.size(); ++i) {
    // Strictly greater, so a repeated value counts as a failure as well as a step back.
    EXPECT_GT(reports_.seen[i].progress, reports_.seen[i - 1].progress) << i;
    EXPECT_LE(reports_.seen[i].progress, 0.95F) << i;
  }
  const fs::path out = dir_ / "out/tone-from-audio.mp4";
  EXPECT_EQ(result.output_path, out.string());
  const VideoFacts facts = probe_video(out);
  EXPECT_EQ(facts.video_codec, "h264");
  EXPECT_EQ(facts.audio_codec, "aac");
  EXPECT_EQ(facts.size, "1280,720");
  // Measured by decoding, not read from the header, so a video whose stated length is wrong would
  // be caught.
  const auto seconds = testing::decoded_seconds(out);
  ASSERT_TRUE(seconds.has_value());
  EXPECT_NEAR(*seconds, 3.0, 0.1);
  const std::string spied = testing::read_file(fakes_.dir() / "ffmpeg.args");
  EXPECT_NE(spied.find("xfade=transition=fade:duration=0.3"), std::string::npos) << spied;
  const std::vector<std::string> args = lines_of(spied);
  // The segments cover 1, 1.7, 2.4 and then 3 seconds: a.png, b.jpg, the clip and a.png again.
  // That makes four visual inputs plus the sound, of which the three pictures are looped.
  EXPECT_EQ(std::count(args.begin(), args.end(), "-i"), 5);
  EXPECT_EQ(std::count(args.begin(), args.end(), "-loop"), 3);
}

// The fade and the length of 1 second would give several segments of the same picture, which the
// command has to fold into one input.
TEST_F(VideoFromAudioReal, OnePictureLastsTheAudio) {
  testing::make_tone(dir_ / "tone.m4a", 2.5);
  make_picture(dir_ / "cover.jpg");
  const jobs::RunResult result =
      run_video_from_audio(options_for({dir_ / "tone.m4a"}, {dir_ / "cover.jpg"},
                                       {{"image_duration_seconds", "1"}, {"transition", "fade"}}),
                           context());
  ASSERT_TRUE(result.ok) << result.message;
  const std::vector<std::string> args = lines_of(testing::read_file(fakes_.dir() / "ffmpeg.args"));
  // The picture is read once and its frame held, not looped as an input.
  EXPECT_EQ(std::count(args.begin(), args.end(), "-i"), 2);
  EXPECT_EQ(std::count(args.begin(), args.end(), "-loop"), 0);
  const fs::path out = dir_ / "out/tone-from-audio.mp4";
  EXPECT_EQ(probe_video(out).size, "1280,720");
  const testing::ShellRun frames = testing::run_shell(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
      "-of csv=p=0 " +
      testing::shell_quoted(out));
  // 2.5 seconds at 30 frames a second are 75 frames. Counting them shows that the endless loop in
  // the graph is cut off exactly at the sound's end.
  EXPECT_EQ(frames.output, "75\n");
}

// Decoding the picture once and holding its frame gives the very frames of the picture looped
// as an input, scaled and padded for each frame.
TEST_F(VideoFromAudioReal, AHeldPictureGivesTheFramesOfALoopedOne) {
  testing::make_tone(dir_ / "tone.m4a", 1.5);
  // A detailed test pattern is used instead of a plain colour, because differences in scaling
  // would not show on a single flat red.
  testing::run_ffmpeg("-f lavfi -i testsrc=size=320x200 -frames:v 1 " +
                      testing::shell_quoted(dir_ / "cover.png"));
  const jobs::RunResult result =
      run_video_from_audio(options_for({dir_ / "tone.m4a"}, {dir_ / "cover.png"}), context());
  ASSERT_TRUE(result.ok) << result.message;
  // The reference is built from the plain chain, with the picture looped as an input, so the two
  // commands differ only in how the still frame is repeated.
  std::string looped = "-loop 1 -t 1.5 -i " + testing::shell_quoted(dir_ / "cover.png") + " -i " +
                       testing::shell_quoted(dir_ / "tone.m4a") + " -filter_complex '" + chain(0) +
                       "' -map '[v0]' -map 1:a:0 -t 1.5";
  // The encoder arguments contain no spaces or shell characters, so they can be joined without
  // quoting, unlike the paths and the graph.
  for (const std::string& arg : kEncoderTail) {
    looped += " " + arg;
  }
  testing::run_ffmpeg(looped + " " + testing::shell_quoted(dir_ / "looped.mp4"));
  const auto frames = [](const fs::path& video) {
    // framemd5 prints one line with a hash for each decoded frame. Its header lines start with "#"
    // and describe the streams and the software; they are dropped so that only frames are
    // compared.
    return testing::run_shell("ffmpeg -v error -i " + testing::shell_quoted(video) +
                              " -map 0:v -f framemd5 - | grep -v '^#'");
  };
  const testing::ShellRun held = frames(dir_ / "out/tone-from-audio.mp4");
  // The status of the pipeline is that of grep, which fails when no line is left, so 0 means that
  // at least one frame was hashed.
  ASSERT_EQ(held.exit_code, 0);
  // 1.5 seconds at 30 frames a second. Without this count, two outputs that are wrong in the same
  // way, such as one frame each, would pass as equal.
  EXPECT_EQ(std::count(held.output.begin(), held.output.end(), '\n'), 45);
  EXPECT_EQ(held.output, frames(dir_ / "looped.mp4").output);
}

TEST_F(VideoFromAudioReal, AFailingFileLeavesNoOutputAndAStopKeepsTheFirst) {
  testing::make_tone(dir_ / "a.m4a", 1.0);
  // The song's name makes the spy break the run after ffmpeg has opened its output, so there
  // really is an unfinished file to clear away.
  fs::copy_file(dir_ / "a.m4a", dir_ / "b-bad.m4a");
  fs::copy_file(dir_ / "a.m4a", dir_ / "c.m4a");
  make_picture(dir_ / "p.png");
  const jobs::RunResult failed = run_video_from_audio(
      options_for({dir_ / "a.m4a", dir_ / "b-bad.m4a"}, {dir_ / "p.png"}), context());
  ASSERT_TRUE(failed.ok) << failed.message;
  EXPECT_EQ(failed.skipped_file_names, std::vector<std::string>{"b-bad.m4a"});
  EXPECT_EQ(testing::file_names_in(dir_ / "out"),
            std::vector<std::string>{"a-from-audio.mp4"});
  // The second run must start from an empty folder; otherwise its first video would get a unique
  // name and the final list would mix both runs.
  fs::remove_all(dir_ / "out");

  jobs::JobContext stopping;
  runtime::CancelFlag& cancel = stopping.cancel;
  std::vector<std::string> seen;
  stopping.progress = [&](const jobs::JobProgress& update) {
    seen.push_back(update.message);
    // The flag is set from inside the progress callback, at the moment the second song is
    // announced. The first video is complete by then and the second has not been rendered, so the
    // stop falls at a known point.
    if (update.message == "Creating video 2 of 3...") {
      cancel.cancel();
    }
  };
  const jobs::RunResult stopped = run_video_from_audio(
      options_for({dir_ / "a.m4a", dir_ / "b-bad.m4a", dir_ / "c.m4a"}, {dir_ / "p.png"}),
      stopping);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(stopped.message, "You stopped this task before it finished.");
  // A stopped run names no files in its result, although the first video stays on disk, as the
  // last check shows.
  EXPECT_TRUE(stopped.file_names.empty() && stopped.pending_input_paths.empty());
  // No further report may follow the stop, so the announcement that triggered it is the last one.
  EXPECT_EQ(seen.back(), "Creating video 2 of 3...");
  EXPECT_EQ(testing::file_names_in(dir_ / "out"),
            std::vector<std::string>{"a-from-audio.mp4"});
}

// The stated length of the first video stream of `path`, in seconds.
double picture_seconds(const fs::path& path) {
  // Asks for the video stream's own length and not the file's, because sound running to the full 3
  // seconds would hide a picture that ends early. If ffprobe states no number, the conversion
  // throws and the test fails.
  const testing::ShellRun run = testing::run_shell(
      "ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 " +
      testing::shell_quoted(path));
  return std::stod(run.output);
}

TEST_F(VideoFromAudioReal, AClipWhosePictureEndsEarlyStillCoversTheSound) {
  testing::make_tone(dir_ / "speech.m4a", 3.0);
  // A tenth of a second of picture with three seconds of its own sound: an MP4 states the
  // picture's length, so the clip repeats; a Matroska file does not, so its last frame is held.
  // A clip of one frame repeats as segments of one frame each, which a join counts as none.
  struct Case {
    const char* name;
    const char* picture;
  };
  const Case cases[] = {
      {"short.mp4", "testsrc=size=160x120:rate=25:duration=0.1"},
      {"short.mkv", "testsrc=size=160x120:rate=25:duration=0.1"},
      {"frame.mp4", "testsrc=size=160x120:rate=50:duration=0.02"},
  };
  // Each clip goes through the whole job with the same speech, so the rows differ only in how long
  // the picture lasts and what the container says about it.
  for (const Case& c : cases) {
    const char* name = c.name;
    SCOPED_TRACE(name);
    // The clip gets 3 seconds of sound of its own, so its file length says nothing about how long
    // the picture lasts.
    testing::run_ffmpeg("-f lavfi -i " + std::string(c.picture) + " -f lavfi -i "
                        "sine=duration=3 -c:v libx264 -pix_fmt yuv420p " +
                        testing::shell_quoted(dir_ / name));
    // All rows write the same output name. Without overwrite the later ones would get a stamped
    // name, and the check below would read the first row's video again.
    const jobs::RunResult result = run_video_from_audio(
        options_for({dir_ / "speech.m4a"}, {dir_ / name}, {{"conflict_mode", "overwrite"}}),
        context());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_NEAR(picture_seconds(dir_ / "out/speech-from-audio.mp4"), 3.0, 0.1);
  }
}

// A clip of a frame or two between pictures, with transitions: each showing of it lasts as long
// as the shortest picture, its last frame held, and the video is as long as the sound.
TEST_F(VideoFromAudioReal, AClipOfAFewFramesBetweenPicturesWithTransitions) {
  // A WAV file holds plain samples, so its length is exact and adds no doubt to the tolerance
  // below.
  testing::make_tone(dir_ / "tone.wav", 3.0);
  make_picture(dir_ / "a.png");
  struct Case {
    const char* name;
    const char* picture;
    const char* transition;
  };
  const Case cases[] = {
      {"two-frames.mp4", "testsrc=size=320x240:rate=15:duration=0.0667", "wipe"},
      {"one-frame.mp4", "testsrc=size=320x240:rate=15:duration=0.05", "fade"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::run_ffmpeg("-f lavfi -i " + std::string(c.picture) + " -c:v libx264 -pix_fmt yuv420p " +
                        testing::shell_quoted(dir_ / c.name));
    // Held to 1 second, the clip leaves room for the default transition of 0.5. Each segment after
    // the first then adds 0.5, and five of them cover the 3 seconds: 1, 1.5, 2, 2.5, 3.
    const jobs::RunResult result = run_video_from_audio(
        options_for({dir_ / "tone.wav"}, {dir_ / "a.png", dir_ / c.name},
                    {{"conflict_mode", "overwrite"},
                     {"image_duration_seconds", "1"},
                     {"transition", c.transition}}),
        context());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_NEAR(picture_seconds(dir_ / "out/tone-from-audio.mp4"), 3.0, 0.1);
  }
}

TEST_F(VideoFromAudioReal, SoundThatDoesNotDecodeIsRefusedBeforeRendering) {
  // A minute of sound whose header is whole and whose samples are cut off.
  testing::run_ffmpeg("-f lavfi -i sine=duration=60 -c:a aac -b:a 32k -movflags +faststart " +
                      testing::shell_quoted(dir_ / "whole.m4a"));
  const std::string whole = testing::read_file(dir_ / "whole.m4a");
  // "mdat" is the type name of the MP4 box that holds the samples. Keeping its four letters and
  // nothing more leaves a header that still promises a minute of sound.
  const std::size_t samples = whole.find("mdat");
  ASSERT_NE(samples, std::string::npos);
  testing::write_file(dir_ / "cut.m4a", whole.substr(0, samples + 4));
  make_picture(dir_ / "p.png");
  const jobs::RunResult result =
      run_video_from_audio(options_for({dir_ / "cut.m4a"}, {dir_ / "p.png"}), context());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"cut.m4a"});
  // The header alone looks fine to a probe, so this reason can come only from decoding the sound.
  EXPECT_EQ(result.skipped_file_reasons,
            std::vector<std::string>{
                "The sound in this file cannot be played: it is damaged or cut short."});
  // ffmpeg's last run only decoded the sound.
  const std::string spied = testing::read_file(fakes_.dir() / "ffmpeg.args");
  // The spy overwrites its log on each run. If a rendering had started, the last arguments would
  // name the video encoder.
  EXPECT_EQ(spied.find("libx264"), std::string::npos) << spied;
  EXPECT_FALSE(fs::exists(dir_ / "out/cut-from-audio.mp4"));
}

// Sends the job as the host receives it, in JSON, so the field names and the path through the job
// runner are tested along with the tool.
TEST_F(VideoFromAudioReal, ThroughTheHeadlessHost) {
  testing::make_tone(dir_ / "a.m4a", 1.0);
  make_picture(dir_ / "p.png");
  const Json snapshot = testing::start_job_and_wait(
      {{"tool_id", "video_from_audio"},
       {"inputs", Json::array({(dir_ / "a.m4a").string()})},
       {"visual_inputs", Json::array({(dir_ / "p.png").string()})},
       {"urls", Json::array()},
       {"output_dir", (dir_ / "host").string()},
       {"dry_run", false}});
  // The snapshot is printed when the state is wrong, because the reason for a failed job is inside
  // it.
  EXPECT_EQ(snapshot["state"], "finished") << snapshot.dump();
  EXPECT_TRUE(fs::is_regular_file(dir_ / "host/a-from-audio.mp4"));
}

}  // namespace
}  // namespace corvanthel::tools
