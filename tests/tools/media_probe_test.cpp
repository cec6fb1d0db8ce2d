// ffprobe questions and the measuring pass: argument lists, the two readings of a duration,
// files that are not probed, and lengths measured on real files.
#include "core/tools/media/media_probe.hpp"

#include <optional>
#include <string>
#include <utility>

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

// Counts newline characters, so a last line without one is not counted; the fake script's echo
// ends each run with a newline, which makes the count the number of runs.
std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The fake ffprobe writes the arguments it is given to args_file, one to a line, so that file
// shows both what was passed and whether the helper ran at all.
TEST(MediaProbe, QueryArgumentsAndWhatIsNotProbed) {
  testing::FakeHelpers fakes;
  const fs::path args = fakes.dir() / "args.txt";
  const fs::path ffprobe =
      fakes.add("ffprobe", {.stdout_bytes = "codec_type=audio\n", .args_file = args});
  TempDir dir;
  // The space in the name shows that the path travels as one argument: a path split in two would
  // fill two lines of args.txt.
  testing::write_file(dir / "a b.mp3", "x");
  // Named like a sound, so the name gives no hint; it is the file's type that must keep it from
  // being probed.
  ASSERT_EQ(::mkfifo((dir / "x.mp3").c_str(), 0600), 0);

  EXPECT_EQ(query_clip_entries(ffprobe, dir / "a b.mp3", "stream=codec_type"),
            "codec_type=audio\n");
  EXPECT_EQ(testing::read_file(args), "-v\nerror\n-show_entries\nstream=codec_type\n-of\n"
                                      "default=noprint_wrappers=1\n" +
                                          (dir / "a b.mp3").string() + "\n");
  // The record of the first query has to go, or the check further down that no argument file
  // exists would find the old one.
  fs::remove(args);
  EXPECT_EQ(query_clip_entries(std::nullopt, dir / "a b.mp3", "format=duration"), std::nullopt);
  EXPECT_EQ(query_clip_entries(ffprobe, dir / "x.mp3", "format=duration"), std::nullopt);
  EXPECT_EQ(query_clip_entries(ffprobe, dir / "missing.mp3", "format=duration"), std::nullopt);
  // No record means that the FIFO and the missing file were turned away before ffprobe was
  // started, not after a run that failed.
  EXPECT_FALSE(fs::exists(args));

  // The output looks like a good answer, but the exit code is 1: a failed run gives no value,
  // whatever it printed.
  const fs::path failing = fakes.add("ffprobe-failing", {.stdout_bytes = "duration=1\n",
                                                          .exit_code = 1});
  EXPECT_EQ(query_clip_entries(failing, dir / "a b.mp3", "format=duration"), std::nullopt);
}

// The line is trimmed first and then cut at its first equals sign. "  TAG:title = a=b \r" becomes
// "TAG:title = a=b", which gives the key "TAG:title " and the value " a=b", with the inner spaces
// and the second equals sign kept.
TEST(MediaProbe, EntryLinesSplitAtTheFirstEquals) {
  struct Case {
    std::string name;
    std::string line;
    // No value stands for a line without an equals sign; an empty key or an empty value still
    // makes an entry.
    std::optional<std::pair<std::string, std::string>> expected;
  };
  const Case cases[] = {
      {.name = "plain", .line = "codec_type=audio", .expected = {{"codec_type", "audio"}}},
      {.name = "line trimmed, not the parts",
       .line = "  TAG:title = a=b \r",
       .expected = {{"TAG:title ", " a=b"}}},
      {.name = "empty value", .line = "duration=", .expected = {{"duration", ""}}},
      {.name = "empty key", .line = "=N/A", .expected = {{"", "N/A"}}},
      {.name = "section line", .line = "[STREAM]", .expected = std::nullopt},
      {.name = "blank", .line = " \t", .expected = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ProbeEntry> entry = probe_entry(c.line);
    // An ASSERT, as the body below reads c.expected and may do so only when both sides hold a
    // value.
    ASSERT_EQ(entry.has_value(), c.expected.has_value());
    if (entry) {
      EXPECT_EQ(entry->key, c.expected->first);
      EXPECT_EQ(entry->value, c.expected->second);
    }
  }
}

// The script prints the same text on both runs, so the number of runs tells which reading found
// the answer: "7.5" on a line of its own is taken from the first run, while "  7.5" fails there
// and is taken from the second.
TEST(MediaProbe, DurationReadings) {
  struct Case {
    const char* name;
    const char* output;
    std::optional<double> expected;
    // 1 when the first run's output was enough, 2 when ffprobe was asked again, be it with success
    // or not.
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
    // New fakes for each case: the script appends to runs.txt, so a shared file would add the runs
    // of earlier cases to the count.
    testing::FakeHelpers fakes;
    const fs::path runs = fakes.dir() / "runs.txt";
    // With '%s' printf leaves percent signs and backslashes in the output alone. The text stands
    // between single quotes in the script, so a case's output must not contain one.
    const fs::path ffprobe = fakes.add_script(
        "ffprobe", "echo run >> " + testing::shell_quoted(runs) + "\nprintf '%s' '" +
                       std::string(c.output) + "'\n");
    // Exact equality holds here because both sides are the double nearest to the same decimal
    // number, as with 12.480000 and 12.48.
    EXPECT_EQ(probe_clip_duration(ffprobe, dir / "a.mp3"), c.expected);
    EXPECT_EQ(line_count(testing::read_file(runs)), c.expected_runs);
  }
}

TEST(MediaProbe, AFifoIsAnsweredAtOnceByTheRealFfprobe) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "x.mp3").c_str(), 0600), 0);
  // Held without a value for the length of the test, so that a tools directory named in the
  // caller's environment does not decide which ffprobe is found.
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  // query_clip_entries answers a missing ffprobe with no value too, so without this check the
  // expectation below could hold for the wrong reason.
  ASSERT_TRUE(ffprobe);
  // No writer ever opens the FIFO: a probe that opened it would hang here until the test's limit.
  EXPECT_EQ(probe_clip_duration(ffprobe, dir / "x.mp3"), std::nullopt);
}

TEST(MediaLength, PassArgumentsAreLiteral) {
  using Args = std::vector<std::string>;
  // The copy pass reads the packets of every stream (-map 0) without decoding them, throws them
  // away in the null muxer and reports how far it came on standard output.
  EXPECT_EQ(media_length_pass_args("/m/in.mp3"),
            (Args{"-v", "error", "-nostats", "-i", "/m/in.mp3", "-map", "0", "-c", "copy", "-f",
                  "null", "-progress", "pipe:1", "-"}));
  // Without "-c copy" the streams are decoded. The question mark makes each map optional, so a
  // file without video, or without sound, does not fail the pass. A start of 0 adds no -ss.
  EXPECT_EQ(media_decode_pass_args("/m/in.mp3", 0),
            (Args{"-v", "error", "-nostats", "-i", "/m/in.mp3", "-map", "0:a?", "-map", "0:v?",
                  "-f", "null", "-progress", "pipe:1", "-"}));
  // -ss stands before -i, which makes ffmpeg seek in the input, so only the part from 1.5 s on is
  // decoded; after -i it would decode the start as well and drop it.
  EXPECT_EQ(media_decode_pass_args("/m/in.mp3", 1.5),
            (Args{"-v", "error", "-nostats", "-ss", "1.5", "-i", "/m/in.mp3", "-map", "0:a?",
                  "-map", "0:v?", "-f", "null", "-progress", "pipe:1", "-"}));
}

// A container that gives its packets no length ends the copy pass at the start of the last
// packet, which a codec of long blocks fills with seconds of sound, or at 0 for a file of one
// such packet: the file's end is decoded instead.
TEST(MediaLength, ACopyPassShortOfTheHeaderIsCheckedByDecoding) {
  TempDir dir;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  ASSERT_TRUE(ffprobe);
  // Two blocks of 131072 samples: the copy pass ends at 2.97 s.
  const fs::path blocks = dir / "blocks.wav";
  // 4 s at 44100 Hz are 176400 samples: the first block takes 131072 of them (2.97 s) and the
  // second the other 45328 (1.03 s), which is the part the copy pass misses.
  testing::run_ffmpeg("-f lavfi -i sine=f=440:r=44100:d=4 -c:a wavpack -frame_size 131072 -f wv " +
                      testing::shell_quoted(blocks));
  // The two flags say what the file must hold, sound first and video second: here a sound is
  // needed and a video is not.
  const Result<MediaFacts> facts = check_media_facts(ffprobe, blocks, true, false);
  ASSERT_TRUE(facts.ok()) << facts.error();
  EXPECT_FALSE(facts->is_length_confirmed);
  const auto placed = media_length_to_place(*facts, blocks, ffprobe, runtime::CancelFlag{});
  ASSERT_TRUE(placed);
  EXPECT_NEAR(*placed, 4.0, 0.05);
  // The same file measured without its facts: no header length is passed, so measure_media_length
  // has to ask ffprobe for it before it can tell that the copy pass fell short.
  const auto measured = measure_media_length(blocks, ffprobe, runtime::CancelFlag{});
  ASSERT_TRUE(measured);
  EXPECT_NEAR(*measured, 4.0, 0.05);

  // A copy pass that answers a few microseconds, as for a file of one long packet; the real
  // ffmpeg decodes.
  const fs::path tone = dir / "tone.flac";
  testing::make_tone(tone, 1.2);
  testing::FakeHelpers fakes;
  // The argument list is padded with a space at both ends so that ' -c copy ' matches whole words.
  // Only that pass gets the answer of 11 microseconds; any other call goes on to ffmpeg with its
  // arguments unchanged.
  fakes.add_script("ffmpeg", "case \" $* \" in *' -c copy '*) echo out_time_us=11; exit 0 ;; esac\n"
                             "exec ffmpeg \"$@\"\n");
  // The header's length, passed in or probed, is what the 0.000011 s of the copy pass is held
  // against; both ways must end in decoding and give 1.2 s.
  for (const std::optional<double> header : {std::optional<double>(1.2), std::optional<double>()}) {
    SCOPED_TRACE(header ? "header given" : "header probed");
    const auto decoded = measure_media_length(tone, ffprobe, runtime::CancelFlag{}, header);
    ASSERT_TRUE(decoded);
    EXPECT_NEAR(*decoded, 1.2, 0.02);
  }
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
  // Checks the fixture itself: if ffprobe guessed right, the measured length below would prove
  // nothing. The true length is 1 s of noise and 5 s of tone, 6 s in all.
  EXPECT_LT(*guessed, 5.0);
  const auto measured = measure_media_length(mp3, ffprobe, runtime::CancelFlag{});
  ASSERT_TRUE(measured);
  EXPECT_NEAR(*measured, 6.0, 0.1);

  runtime::CancelFlag stopped;
  // Cancelled before the call. The result must be no value, not ffprobe's guess, although that
  // guess does stand in when a pass fails for another reason.
  stopped.cancel();
  EXPECT_EQ(measure_media_length(mp3, ffprobe, stopped), std::nullopt);
}

TEST(MediaLength, FfprobeAnswersWhenThePassFails) {
  TempDir dir;
  testing::write_file(dir / "a.mp3", "x");
  testing::FakeHelpers fakes;
  // The pass reports 9 s and then fails, so its figure must be dropped: the answer is the 3.5 s of
  // ffprobe, and with no ffprobe to ask there is no answer.
  fakes.add("ffmpeg", {.stdout_bytes = "out_time_us=9000000\n", .exit_code = 1});
  const fs::path ffprobe = fakes.add("ffprobe", {.stdout_bytes = "duration=3.5\n"});
  EXPECT_EQ(measure_media_length(dir / "a.mp3", ffprobe, runtime::CancelFlag{}), 3.5);
  EXPECT_EQ(measure_media_length(dir / "a.mp3", std::nullopt, runtime::CancelFlag{}), std::nullopt);
}

TEST(MediaFacts, OneProbeAndWhenItsLengthHolds) {
  // The level is "warning", not "error" as in query_clip_entries, because ffprobe's warning about
  // an estimated length is one of the grounds for doubting it. The section lines are kept as well,
  // since keys such as duration and bit_rate occur in several sections.
  EXPECT_EQ(media_facts_args(),
            (std::vector<std::string>{
                "-v", "warning", "-show_entries",
                "stream=codec_type,sample_rate,channels,channel_layout,bit_rate,duration,"
                "codec_name:stream_disposition=attached_pic:format=duration,bit_rate",
                "-of", "default"}));
  // A length that holds: the longest stream ends at 5.574 s beside the file's 5.578 s, and the
  // streams' bitrates add up to 490448 beside the file's 493609, so the bytes fit the length.
  const std::string clip =
      "[STREAM]\ncodec_type=video\nsample_rate=N/A\nchannels=N/A\nbit_rate=477644\n"
      "duration=5.533333\n[/STREAM]\n[STREAM]\ncodec_type=audio\nsample_rate=8000\n"
      "channels=1\nbit_rate=12804\nduration=5.574000\n[/STREAM]\n[FORMAT]\nduration=5.578000\n"
      "bit_rate=493609\n[/FORMAT]\n";
  const MediaFacts facts = read_media_facts(clip, "");
  EXPECT_TRUE(facts.streams.audio && facts.streams.video);
  // The length comes from the [FORMAT] section, not from the streams, whose lengths are 5.533333
  // and 5.574.
  EXPECT_EQ(facts.seconds, 5.578);
  EXPECT_EQ(facts.audio.sample_rate, 8000);
  EXPECT_EQ(facts.audio.channels, 1);
  // Without any channel_layout line the layout does not count as unknown; that takes the word
  // "unknown" itself.
  EXPECT_FALSE(facts.audio.is_layout_unknown);
  EXPECT_TRUE(facts.is_length_confirmed);

  // One audio stream and the file's section, with the lines that differ passed in. Both parts name
  // duration and bit_rate, so the reader has to keep the two sections apart.
  const auto song = [](std::string stream, std::string format) {
    return "[STREAM]\ncodec_type=audio\nsample_rate=44100\nchannels=2\n" + stream +
           "\n[/STREAM]\n[FORMAT]\n" + format + "\n[/FORMAT]\n";
  };
  struct Case {
    const char* name;
    std::string output;
    const char* warnings;
    std::optional<double> seconds;
    // Apart from seconds on purpose: a doubtful length is still read and handed on, and this flag
    // tells the caller not to rely on it.
    bool confirmed;
  };
  // A stream of 127975 bit/s in a file of 129552 fits. One of 69584 in a file of 36834 does not:
  // about half the bytes the header speaks of are there. Where the stream's bitrate or length is
  // N/A there is nothing to compare, and the length stays unconfirmed.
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
  // The video stream comes first and the second sound has 2 channels, so a reader that took the
  // layout or the count from the wrong stream would show it in the checks below.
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
  // "-ac 2" states the count, from which ffmpeg picks the usual layout for two channels. If the
  // layout is not unknown, or the count was not read, there is nothing to state and no argument is
  // added.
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
  // One channel, as in the speex file, so the two results differ by the layout ffprobe names and
  // not by the channel count.
  testing::make_tone(dir / "tone.flac", 1.0, 16000, 1);
  const Result<MediaFacts> speex = check_media_facts(ffprobe, dir / "speex.ogg", true, false);
  ASSERT_TRUE(speex.ok()) << speex.error();
  EXPECT_TRUE(speex->audio.is_layout_unknown);
  EXPECT_EQ(speex->audio.channels, 1);
  const Result<MediaFacts> tone = check_media_facts(ffprobe, dir / "tone.flac", true, false);
  ASSERT_TRUE(tone.ok()) << tone.error();
  EXPECT_FALSE(tone->audio.is_layout_unknown);
}

// Attached pictures (a cover, a thumbnail) are no video: a file of such pictures alone holds
// none, and a sound with a cover is sound only.
TEST(MediaFacts, AttachedPicturesAreNoVideo) {
  TempDir dir;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  ASSERT_TRUE(ffprobe);
  const fs::path picture = dir / "cover.jpg";
  testing::run_ffmpeg("-f lavfi -i testsrc=size=64x64 -frames:v 1 " +
                      testing::shell_quoted(picture));
  // The copied picture is still a stream of type video; only its attached_pic mark tells it from a
  // moving picture.
  testing::run_ffmpeg("-i " + testing::shell_quoted(picture) +
                      " -c copy -disposition:v attached_pic " +
                      testing::shell_quoted(dir / "cover.mp4"));
  // Both inputs are mapped by hand, so that the sound and the cover both end up in the file.
  testing::run_ffmpeg("-f lavfi -i sine=d=0.5 -i " + testing::shell_quoted(picture) +
                      " -map 0 -map 1 -c:a aac -c:v copy -disposition:v attached_pic " +
                      testing::shell_quoted(dir / "song.m4a"));
  testing::make_clip(dir / "clip.mp4", {.seconds = 0.3});
  struct Case {
    const char* file;
    bool audio;
    bool video;
    const char* video_refusal;  // check_media_facts wanting a video; "" when it passes
  };
  const Case cases[] = {
      {"cover.mp4", false, false, kStillPictureOnlyText},
      {"song.m4a", true, false, kStillPictureOnlyText},
      {"clip.mp4", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // probe_media_facts only reports what is there, so it succeeds even for cover.mp4, which has
    // neither sound nor video; the refusals come from the two checks below, which are told what is
    // wanted.
    const Result<MediaFacts> facts = probe_media_facts(ffprobe, dir / c.file);
    ASSERT_TRUE(facts.ok()) << facts.error();
    EXPECT_EQ(facts->streams.audio, c.audio);
    EXPECT_EQ(facts->streams.video, c.video);
    const Result<MediaFacts> wanted = check_media_facts(ffprobe, dir / c.file, false, true);
    EXPECT_EQ(wanted.ok() ? std::string() : wanted.error(), c.video_refusal);
    // check_media_input has to refuse the same files in the same words as check_media_facts.
    const Result<MediaStreams> streams = check_media_input(ffprobe, dir / c.file, false, true);
    EXPECT_EQ(streams.ok() ? std::string() : streams.error(), c.video_refusal);
  }
}

// libopus takes eight layouts, one per channel count: any other named layout is brought to the
// one of its count; aac and the rest keep every named layout.
TEST(MediaFacts, LayoutsLibopusDoesNotTake) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* layout;
    int channels;
    Args opus;
  };
  // "5.1(side)" has six channels and so becomes "5.1". The 24 channels of "22.2" are more than any
  // of the eight layouts has, so the largest, "7.1", is used. "5.1" and "stereo" are among the
  // eight and need no argument.
  const Case cases[] = {
      {"5.1(side)", 6, {"-channel_layout", "5.1"}},
      {"2.1", 3, {"-channel_layout", "3.0"}},
      {"4.0", 4, {"-channel_layout", "quad"}},
      {"7.1(wide)", 8, {"-channel_layout", "7.1"}},
      {"22.2", 24, {"-channel_layout", "7.1"}},
      {"5.1", 6, {}},
      {"stereo", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    const AudioFormat sound{.sample_rate = 48000, .channels = c.channels,
                            .channel_layout = c.layout};
    EXPECT_EQ(channel_layout_args("libopus", sound), c.opus);
    EXPECT_EQ(channel_layout_args("aac", sound), Args{});
    EXPECT_EQ(channel_layout_args("libvorbis", sound), Args{});
  }
  // The name has to be read whole, brackets included: cut to "5.1" it would pass for a layout that
  // libopus takes.
  const MediaFacts facts = read_media_facts(
      "[STREAM]\ncodec_type=audio\nchannels=6\nchannel_layout=5.1(side)\n[/STREAM]\n", "");
  EXPECT_EQ(facts.audio.channel_layout, "5.1(side)");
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
  // An mp3 holds whole frames of 1152 samples, about 26 ms each, so its length comes out a little
  // above the 3 s asked for; the table below says 3.03.
  testing::run_ffmpeg("-f lavfi -i sine=d=3 -c:a libmp3lame -b:a 128k " +
                      testing::shell_quoted(dir / "whole.mp3"));
  testing::run_ffmpeg("-f lavfi -i anoisesrc=d=1:r=44100:a=0.8 -f lavfi -i sine=f=440:r=44100:d=5 "
                      "-filter_complex '[0:a][1:a]concat=n=2:v=0:a=1' -ac 1 -c:a libmp3lame "
                      "-q:a 4 -write_xing 0 " + testing::shell_quoted(dir / "vbr.mp3"));
  // The first half of the bytes keeps the header as it was, so the file still speaks of about 3 s
  // but holds about 1.5 s of sound.
  for (const char* name : {"whole.m4a", "whole.mp3"}) {
    const std::string bytes = testing::read_file(dir / name);
    testing::write_file(dir / ("cut-" + std::string(name)), bytes.substr(0, bytes.size() / 2));
  }
  testing::write_file(dir / "notes.mp3", "not a sound");
  struct Case {
    const char* name;
    bool confirmed;
    // What media_length_to_place must return: the header's length where it is confirmed, the
    // measured one otherwise. For vbr.mp3 that is 6 s, for the cut files half of what their
    // headers say.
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
    // Only the m4a was made with two channels. The cut copies keep their extension, so one test of
    // the name serves them too.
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
  // Without ffprobe nothing can be held against a file: even this text file is reported as having
  // sound and video, with no length, so that a missing helper does not block the work.
  const Result<MediaFacts> unprobed = probe_media_facts(std::nullopt, dir / "notes.mp3");
  ASSERT_TRUE(unprobed.ok());
  EXPECT_TRUE(unprobed->streams.audio && unprobed->streams.video && !unprobed->seconds);
}

// A stream whose codec ffprobe cannot name has no decoder (a camera's raw picture, for one): a
// file of only such streams holds nothing to read, and says so.
TEST(MediaFacts, StreamsWithoutADecoderCountAsNone) {
  // "more" is put directly before the closing line, so it must bring its own newline at the end.
  const auto stream = [](std::string codec, std::string type, std::string more = "") {
    return "[STREAM]\ncodec_name=" + codec + "\ncodec_type=" + type + "\n" + more + "[/STREAM]\n";
  };
  const std::string sound = "sample_rate=44100\nchannels=2\n";
  struct Case {
    const char* name;
    std::string output;
    MediaStreams streams;
    // Taken from the first sound that can be read: 48000 from the second stream when the first has
    // no codec, and 0 when no readable sound is left, even if an unreadable one states 44100.
    int sample_rate;
  };
  // A codec name of "unknown" makes a stream unreadable, but a missing codec_name line does not.
  // The mjpeg stream of type data counts neither as video nor as unreadable.
  const Case cases[] = {
      {"pictures of no codec", stream("unknown", "video") + stream("unknown", "video") +
                                   stream("mjpeg", "data"),
       {.audio = false, .video = false, .has_unreadable = true}, 0},
      {"sound of no codec beside a picture",
       stream("h264", "video") + stream("unknown", "audio", sound),
       {.audio = false, .video = true, .has_unreadable = true}, 0},
      {"the first sound of no codec, a later one read",
       stream("unknown", "audio", sound) + stream("aac", "audio", "sample_rate=48000\n"),
       {.audio = true, .video = false, .has_unreadable = true}, 48000},
      {"named codecs", stream("aac", "audio", sound) + stream("h264", "video"),
       {.audio = true, .video = true, .has_unreadable = false}, 44100},
      {"no codec name", "[STREAM]\ncodec_type=audio\n" + sound + "[/STREAM]\n",
       {.audio = true, .video = false, .has_unreadable = false}, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MediaFacts facts = read_media_facts(c.output + "[FORMAT]\nduration=1.0\n[/FORMAT]\n", "");
    EXPECT_EQ(facts.streams.audio, c.streams.audio);
    EXPECT_EQ(facts.streams.video, c.streams.video);
    EXPECT_EQ(facts.streams.has_unreadable, c.streams.has_unreadable);
    EXPECT_EQ(facts.audio.sample_rate, c.sample_rate);
  }

  TempDir dir;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  ASSERT_TRUE(ffprobe);
  // A QuickTime file whose pictures carry a codec tag no decoder knows.
  const fs::path pictures = dir / "pictures.mov";
  testing::run_ffmpeg("-f lavfi -i testsrc=d=0.2:s=32x32:r=10 -c:v mjpeg " +
                      testing::shell_quoted(pictures));
  std::string bytes = testing::read_file(pictures);
  // The new tag has the same four bytes, so the sizes and offsets stored in the file stay right.
  // The search goes on from the same place, which ends because "zzzz" does not contain the old
  // tag.
  for (std::size_t at = bytes.find("jpeg"); at != std::string::npos; at = bytes.find("jpeg", at)) {
    bytes.replace(at, 4, "zzzz");
  }
  testing::write_file(dir / "raw.mov", bytes);
  struct Probe {
    const char* name;
    fs::path file;
    std::optional<std::string> refusal;
  };
  const Probe probes[] = {
      {"as made", pictures, std::nullopt},
      {"no decoder", dir / "raw.mov", std::string(kUnreadableMediaText)},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.name);
    const Result<MediaFacts> facts = check_media_facts(ffprobe, p.file, false, true);
    // Asks for sound in files that have none. The file as made is refused for its missing audio
    // track, but raw.mov must be called unreadable whichever stream was asked for.
    const Result<MediaStreams> streams = check_media_input(ffprobe, p.file, true, false);
    if (!p.refusal) {
      EXPECT_TRUE(facts.ok()) << facts.error();
      ASSERT_FALSE(streams.ok());
      EXPECT_EQ(streams.error(), kNoAudioTrackText);
      continue;
    }
    ASSERT_FALSE(facts.ok());
    EXPECT_EQ(facts.error(), *p.refusal);
    ASSERT_FALSE(streams.ok());
    EXPECT_EQ(streams.error(), *p.refusal);
  }
}

// Above 192 kHz, or above what the encoder takes, a sound is given the highest rate it takes;
// every other keeps its rate and its arguments, and the encoders that list their own rates are
// left to ffmpeg.
TEST(MediaProbe, RatesAboveWhatTheFormatTakes) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* codec;
    int sample_rate;
    Args expected;
  };
  // The limit itself is allowed: 192000 stays for pcm_s24le and 48000 for wmav2, whose own highest
  // rate turns 96000 into 48000. A rate of 0 means that none was read, and adds no argument.
  const Case cases[] = {
      {"pcm_s16le", 705600, {"-ar", "192000"}}, {"flac", 705600, {"-ar", "192000"}},
      {"flac", 352800, {"-ar", "192000"}},      {"pcm_s24le", 192000, {}},
      {"flac", 96000, {}},                      {"pcm_s16le", 0, {}},
      {"libvorbis", 705600, {"-ar", "192000"}}, {"wmav2", 96000, {"-ar", "48000"}},
      {"wmav2", 48000, {}},                     {"wmav2", 8000, {}},
      {"aac", 705600, {}},                      {"libmp3lame", 705600, {}},
      {"libopus", 705600, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " at " + std::to_string(c.sample_rate));
    EXPECT_EQ(sample_rate_args(c.codec, c.sample_rate), c.expected);
  }
}

// A file whose sound stream is there but whose packets are not (a download cut after its
// index) holds no sound that can be read.
TEST(MediaProbe, SoundThatDecodes) {
  TempDir dir;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  ASSERT_TRUE(ffprobe);
  const fs::path book = dir / "book.m4a";
  // Leaves two files: book.m4a, which is whole, and part.m4a, which has the index but not the
  // sound.
  testing::make_cut_media(dir / "part.m4a", book);
  // Ten milliseconds of sound must pass: the check asks whether anything decodes, not how much.
  testing::make_tone(dir / "short.wav", 0.01);
  EXPECT_TRUE(check_sound_decodes(ffprobe, book).ok());
  EXPECT_TRUE(check_sound_decodes(ffprobe, dir / "short.wav").ok());
  // The index still lists the audio stream, so looking at the streams alone lets this file
  // through; it takes decoding to find that it holds nothing.
  EXPECT_TRUE(check_media_input(ffprobe, dir / "part.m4a", true, false).ok());
  const Result<void> part = check_sound_decodes(ffprobe, dir / "part.m4a");
  ASSERT_FALSE(part.ok());
  EXPECT_EQ(part.error(), kNoReadableSoundText);
  // Without ffprobe the check lets the file pass, in line with probe_media_facts, which refuses
  // nothing in that case either.
  EXPECT_TRUE(check_sound_decodes(std::nullopt, dir / "part.m4a").ok());
}

}  // namespace
}  // namespace corvanthel::tools
