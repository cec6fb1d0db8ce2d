// ffprobe questions and the measuring pass: argument lists, the two readings of a duration,
// files that are not probed, and lengths measured on real files.
#include "core/tools/media/media_probe.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>


#include "core/text.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(MediaProbe, QueryArgumentsAndWhatIsNotProbed) {
  testing::FakeHelpers fakes;
  const fs::path args = fakes.dir() / "args.txt";
  const fs::path ffprobe =
      fakes.add("ffprobe", {.stdout_bytes = "codec_type=audio\n", .args_file = args});
  TempDir dir;
  testing::write_file(dir / "a b.mp3", "x");
  ASSERT_EQ(::mkfifo((dir / "x.mp3").c_str(), 0600), 0);

  EXPECT_EQ(query_clip_entries(ffprobe, dir / "a b.mp3", "stream=codec_type"),
            "codec_type=audio\n");
  EXPECT_EQ(testing::read_file(args), "-v\nerror\n-show_entries\nstream=codec_type\n-of\n"
                                      "default=noprint_wrappers=1\n" +
                                          (dir / "a b.mp3").string() + "\n");
  fs::remove(args);
  EXPECT_EQ(query_clip_entries(std::nullopt, dir / "a b.mp3", "format=duration"), std::nullopt);
  EXPECT_EQ(query_clip_entries(ffprobe, dir / "x.mp3", "format=duration"), std::nullopt);
  EXPECT_EQ(query_clip_entries(ffprobe, dir / "missing.mp3", "format=duration"), std::nullopt);
  EXPECT_FALSE(fs::exists(args));

  const fs::path failing = fakes.add("ffprobe-failing", {.stdout_bytes = "duration=1\n",
                                                          .exit_code = 1});
  EXPECT_EQ(query_clip_entries(failing, dir / "a b.mp3", "format=duration"), std::nullopt);
}

TEST(MediaProbe, DurationReadings) {
  struct Case {
    const char* name;
    const char* output;
    std::optional<double> expected;
    std::size_t expected_runs;
  };
  const Case cases[] = {
      {"key line", "duration=12.480000\n", 12.48, 1},
      {"not available", "duration=N/A\n", std::nullopt, 2},
      {"a bare number after another line", "[FORMAT]\n7.5\n", 7.5, 1},
      {"a padded bare number is read on the second run", "  7.5\n", 7.5, 2},
      {"empty", "", std::nullopt, 2},
  };
  TempDir dir;
  testing::write_file(dir / "a.mp3", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeHelpers fakes;
    const fs::path runs = fakes.dir() / "runs.txt";
    const fs::path ffprobe = fakes.add_script(
        "ffprobe", "echo run >> " + testing::shell_quoted(runs) + "\nprintf '%s' '" +
                       std::string(c.output) + "'\n");
    EXPECT_EQ(probe_clip_duration(ffprobe, dir / "a.mp3"), c.expected);
    EXPECT_EQ(line_count(testing::read_file(runs)), c.expected_runs);
  }
}

TEST(MediaProbe, AFifoIsAnsweredAtOnceByTheRealFfprobe) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "x.mp3").c_str(), 0600), 0);
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  ASSERT_TRUE(ffprobe);
  // No writer ever opens the FIFO: a probe that opened it would hang here until the test's limit.
  EXPECT_EQ(probe_clip_duration(ffprobe, dir / "x.mp3"), std::nullopt);
}

TEST(MediaLength, PassArgumentsAreLiteral) {
  EXPECT_EQ(media_length_pass_args("/m/in.mp3"),
            (std::vector<std::string>{"-v", "error", "-nostats", "-i", "/m/in.mp3", "-map", "0",
                                      "-c", "copy", "-f", "null", "-progress", "pipe:1", "-"}));
}

TEST(MediaLength, VbrMp3WithoutHeaderIsMeasuredWhereFfprobeGuesses) {
  TempDir dir;
  const fs::path mp3 = dir / "vbr.mp3";
  // Loud noise, then a quiet tone: ffprobe's guess from the first frames' rate falls short.
  testing::run_ffmpeg("-f lavfi -i anoisesrc=d=1:r=44100:a=0.8 -f lavfi -i sine=f=440:r=44100:d=5 "
                      "-filter_complex '[0:a][1:a]concat=n=2:v=0:a=1' -ac 1 -c:a libmp3lame "
                      "-q:a 4 -write_xing 0 " + testing::shell_quoted(mp3));
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  const auto guessed = probe_clip_duration(ffprobe, mp3);
  ASSERT_TRUE(guessed);
  EXPECT_LT(*guessed, 5.0);
  const auto measured = measure_media_length(mp3, ffprobe, runtime::CancelFlag{});
  ASSERT_TRUE(measured);
  EXPECT_NEAR(*measured, 6.0, 0.1);

  runtime::CancelFlag stopped;
  stopped.cancel();
  EXPECT_EQ(measure_media_length(mp3, ffprobe, stopped), std::nullopt);
}

TEST(MediaLength, FfprobeAnswersWhenThePassFails) {
  TempDir dir;
  testing::write_file(dir / "a.mp3", "x");
  testing::FakeHelpers fakes;
  fakes.add("ffmpeg", {.stdout_bytes = "out_time_us=9000000\n", .exit_code = 1});
  const fs::path ffprobe = fakes.add("ffprobe", {.stdout_bytes = "duration=3.5\n"});
  EXPECT_EQ(measure_media_length(dir / "a.mp3", ffprobe, runtime::CancelFlag{}), 3.5);
  EXPECT_EQ(measure_media_length(dir / "a.mp3", std::nullopt, runtime::CancelFlag{}), std::nullopt);
}

TEST(MediaFacts, OneProbeAndWhenItsLengthHolds) {
  EXPECT_EQ(media_facts_args(),
            (std::vector<std::string>{
                "-v", "warning", "-show_entries",
                "stream=codec_type,sample_rate,channels,channel_layout,bit_rate,duration:"
                "format=duration,bit_rate",
                "-of", "default"}));
  const std::string clip =
      "[STREAM]\ncodec_type=video\nsample_rate=N/A\nchannels=N/A\nbit_rate=477644\n"
      "duration=5.533333\n[/STREAM]\n[STREAM]\ncodec_type=audio\nsample_rate=8000\n"
      "channels=1\nbit_rate=12804\nduration=5.574000\n[/STREAM]\n[FORMAT]\nduration=5.578000\n"
      "bit_rate=493609\n[/FORMAT]\n";
  const MediaFacts facts = read_media_facts(clip, "");
  EXPECT_TRUE(facts.streams.audio && facts.streams.video);
  EXPECT_EQ(facts.seconds, 5.578);
  EXPECT_EQ(facts.audio.sample_rate, 8000);
  EXPECT_EQ(facts.audio.channels, 1);
  EXPECT_FALSE(facts.audio.is_layout_unknown);
  EXPECT_TRUE(facts.is_length_confirmed);

  const auto song = [](std::string stream, std::string format) {
    return "[STREAM]\ncodec_type=audio\nsample_rate=44100\nchannels=2\n" + stream +
           "\n[/STREAM]\n[FORMAT]\n" + format + "\n[/FORMAT]\n";
  };
  struct Case {
    const char* name;
    std::string output;
    const char* warnings;
    std::optional<double> seconds;
    bool confirmed;
  };
  const Case cases[] = {
      {"a whole file", song("bit_rate=127975\nduration=120.0", "duration=120.0\nbit_rate=129552"),
       "", 120.0, true},
      {"an estimate ffprobe warns of",
       song("bit_rate=128000\nduration=14.48", "duration=14.48\nbit_rate=11313"),
       "[aac @ 0x1] Estimating duration from bitrate, this may be inaccurate\n", 14.48, false},
      {"a file cut to half its header's bytes",
       song("bit_rate=69584\nduration=3.0", "duration=3.0\nbit_rate=36834"), "", 3.0, false},
      {"a stream without a bitrate",
       song("bit_rate=N/A\nduration=3.0", "duration=3.0\nbit_rate=118232"), "", 3.0, false},
      {"the longest stream is shorter",
       song("bit_rate=1000\nduration=2.0", "duration=3.0\nbit_rate=2000"), "", 3.0, false},
      {"no stream length", song("bit_rate=1000\nduration=N/A", "duration=3.0\nbit_rate=2000"),
       "", 3.0, false},
      {"no length", song("bit_rate=1000\nduration=N/A", "duration=N/A\nbit_rate=N/A"), "",
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MediaFacts read = read_media_facts(c.output, c.warnings);
    EXPECT_TRUE(read.streams.audio && !read.streams.video);
    EXPECT_EQ(read.seconds, c.seconds);
    EXPECT_EQ(read.is_length_confirmed, c.confirmed);
  }
}

// A sound whose channels have no layout, which the aac encoder refuses, is told apart by the
// first audio stream alone, and only then gets its channel count stated.
TEST(MediaFacts, ChannelsWithoutALayout) {
  const auto streams = [](std::string first, std::string second) {
    return "[STREAM]\ncodec_type=video\nchannel_layout=N/A\n[/STREAM]\n[STREAM]\n"
           "codec_type=audio\nsample_rate=16000\nchannels=1\n" + first +
           "\n[/STREAM]\n[STREAM]\ncodec_type=audio\nchannels=2\n" + second +
           "\n[/STREAM]\n[FORMAT]\nduration=2.0\n[/FORMAT]\n";
  };
  struct Case {
    const char* name;
    std::string output;
    bool is_unknown;
  };
  const Case cases[] = {
      {"named", streams("channel_layout=mono", "channel_layout=stereo"), false},
      {"unknown", streams("channel_layout=unknown", "channel_layout=stereo"), true},
      {"only a later stream unknown", streams("channel_layout=mono", "channel_layout=unknown"),
       false},
      {"not asked", streams("", ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MediaFacts facts = read_media_facts(c.output, "");
    EXPECT_EQ(facts.audio.is_layout_unknown, c.is_unknown);
    EXPECT_EQ(facts.audio.channels, 1);
  }

  using Args = std::vector<std::string>;
  const AudioFormat unnamed{.sample_rate = 16000, .channels = 2, .is_layout_unknown = true};
  EXPECT_EQ(channel_layout_args("aac", unnamed), (Args{"-ac", "2"}));
  EXPECT_EQ(channel_layout_args("aac", {.sample_rate = 16000, .channels = 2}), Args{});
  EXPECT_EQ(channel_layout_args("aac", {.is_layout_unknown = true}), Args{});
  for (const char* codec :
       {"libvorbis", "libopus", "libmp3lame", "wmav2", "flac", "pcm_s16le", ""}) {
    SCOPED_TRACE(codec);
    EXPECT_EQ(channel_layout_args(codec, unnamed), Args{});
  }

  TempDir dir;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  ASSERT_TRUE(ffprobe);
  testing::make_speex_media(dir / "speex.ogg");
  testing::make_tone(dir / "tone.flac", 1.0, 16000, 1);
  const Result<MediaFacts> speex = check_media_facts(ffprobe, dir / "speex.ogg", true, false);
  ASSERT_TRUE(speex.ok()) << speex.error();
  EXPECT_TRUE(speex->audio.is_layout_unknown);
  EXPECT_EQ(speex->audio.channels, 1);
  const Result<MediaFacts> tone = check_media_facts(ffprobe, dir / "tone.flac", true, false);
  ASSERT_TRUE(tone.ok()) << tone.error();
  EXPECT_FALSE(tone->audio.is_layout_unknown);
}

// The header's length is taken as it is only where nothing doubts it; the rest is measured.
TEST(MediaFacts, RealFilesWhoseHeaderHoldsAndWhoseDoesNot) {
  TempDir dir;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  ASSERT_TRUE(ffprobe);
  // The index first, so that half the file still names the whole length.
  testing::run_ffmpeg("-f lavfi -i sine=d=3 -ac 2 -c:a aac -movflags +faststart " +
                      testing::shell_quoted(dir / "whole.m4a"));
  testing::run_ffmpeg("-f lavfi -i sine=d=3 -c:a libmp3lame -b:a 128k " +
                      testing::shell_quoted(dir / "whole.mp3"));
  testing::run_ffmpeg("-f lavfi -i anoisesrc=d=1:r=44100:a=0.8 -f lavfi -i sine=f=440:r=44100:d=5 "
                      "-filter_complex '[0:a][1:a]concat=n=2:v=0:a=1' -ac 1 -c:a libmp3lame "
                      "-q:a 4 -write_xing 0 " + testing::shell_quoted(dir / "vbr.mp3"));
  for (const char* name : {"whole.m4a", "whole.mp3"}) {
    const std::string bytes = testing::read_file(dir / name);
    testing::write_file(dir / ("cut-" + std::string(name)), bytes.substr(0, bytes.size() / 2));
  }
  testing::write_file(dir / "notes.mp3", "not a sound");
  struct Case {
    const char* name;
    bool confirmed;
    double placed_seconds;
  };
  const Case cases[] = {
      {"whole.m4a", true, 3.0},  {"whole.mp3", true, 3.03},  {"vbr.mp3", false, 6.0},
      {"cut-whole.m4a", false, 1.5}, {"cut-whole.mp3", false, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<MediaFacts> facts = check_media_facts(ffprobe, dir / c.name, true, false);
    ASSERT_TRUE(facts.ok()) << facts.error();
    EXPECT_EQ(facts->is_length_confirmed, c.confirmed);
    EXPECT_EQ(facts->audio.channels, text::ends_with(c.name, ".m4a") ? 2 : 1);
    const auto placed = media_length_to_place(*facts, dir / c.name, ffprobe, runtime::CancelFlag{});
    ASSERT_TRUE(placed);
    EXPECT_NEAR(*placed, c.placed_seconds, 0.1);
  }
  const Result<MediaFacts> unread = check_media_facts(ffprobe, dir / "notes.mp3", true, false);
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.error(), kDamagedMediaText);
  testing::make_clip(dir / "silent.mp4", {.has_sound = false});
  const Result<MediaFacts> silent = check_media_facts(ffprobe, dir / "silent.mp4", true, false);
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error(), kNoAudioTrackText);
  const Result<MediaFacts> unprobed = probe_media_facts(std::nullopt, dir / "notes.mp3");
  ASSERT_TRUE(unprobed.ok());
  EXPECT_TRUE(unprobed->streams.audio && unprobed->streams.video && !unprobed->seconds);
}

}  // namespace
}  // namespace corvanthel::tools
