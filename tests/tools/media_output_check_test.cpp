// What a written media file must hold before it is done, the reasons of failed files, and the
// lengths and pictures the tools check first: the verdicts on their own, then whole jobs on
// the real ffmpeg and ffprobe over small files made to show each fault.
// real_helpers: MediaChecksReal
#include "core/tools/media/media_output_check.hpp"

#include <gtest/gtest.h>

#include "core/jobs/job_runner.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "core/tools/media/media_batch.hpp"
#include "core/tools/media/media_probe.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The parser and the verdict are tested on literal ffprobe text, without running a helper. The
// first half turns text into WrittenMedia values, and the table then judges those same values
// against different expectations.
TEST(MediaOutputCheck, ReadsOneProbeAndJudgesIt) {
  const WrittenMedia adts = read_written_media(
      "codec_type=audio\nsample_rate=16000\nnb_read_packets=250\nformat_name=aac\n"
      "duration=14.486295\n");
  EXPECT_EQ(adts.audio_packets, 250);
  EXPECT_EQ(adts.sample_rate, 16000);
  EXPECT_EQ(adts.seconds, 14.486295);
  // A raw ADTS stream's header only estimates: its packets tell.
  EXPECT_EQ(written_media_seconds(adts), 16.0);
  // A codec_type line opens a stream and the lines after it belong to that stream: the 25 packets
  // go to the picture and the 44 to the sound. This format is not raw AAC, so the stated duration
  // stands.
  const WrittenMedia clip = read_written_media(
      "codec_type=video\nsample_rate=N/A\nnb_read_packets=25\ncodec_type=audio\n"
      "sample_rate=44100\nnb_read_packets=44\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\n"
      "duration=1.000000\n");
  EXPECT_TRUE(clip.has_video && clip.has_audio);
  EXPECT_EQ(clip.video_packets, 25);
  EXPECT_EQ(written_media_seconds(clip), 1.0);

  // The sound stream exists but has no packets. Judging by the stream's presence alone would let
  // such a file through.
  const WrittenMedia silent_video = read_written_media(
      "codec_type=video\nnb_read_packets=25\ncodec_type=audio\nnb_read_packets=0\n"
      "duration=1.0\n");
  // An N/A duration means that the length is unknown, which is kept apart from the stated length
  // of 0 in the next probe. The table accepts the first and refuses the second.
  const WrittenMedia no_length =
      read_written_media("codec_type=audio\nnb_read_packets=3\nduration=N/A\n");
  const WrittenMedia zero_length =
      read_written_media("codec_type=audio\nnb_read_packets=3\nduration=0.000000\n");
  // The container lasts the picture's 9.7 s; the streams' ends tell what each holds.
  const auto timed = [&clip](std::optional<double> audio_end, std::optional<double> video_end) {
    // Starting from the good clip keeps its streams and packet counts, so the verdicts on these
    // values turn on the lengths and ends alone.
    WrittenMedia media = clip;
    media.seconds = 9.7;
    media.audio_end_seconds = audio_end;
    media.video_end_seconds = video_end;
    return media;
  };
  const WrittenMedia short_sound = timed(2.02, 9.7);
  const WrittenMedia short_picture = timed(9.7, 0.1);
  const WrittenMedia long_sound = timed(12.0, 9.7);
  // Against 9.7 s the 5 % allowance is 0.485 s. The sound is 0.4 s short and the picture 0.2 s
  // long, so both fit.
  const WrittenMedia even = timed(9.3, 9.9);
  // The named source matters for a sound that ends early: that refusal blames phone.3gp, while a
  // short picture or a sound that is too long is reported as a fault of the new file.
  const ExpectedMedia each_timed{.audio = true,
                                 .video = true,
                                 .seconds = 9.7,
                                 .is_each_stream_timed = true,
                                 .audio_source = "phone.3gp"};
  // The probe is optional because reading a file back can fail altogether. An empty refusal means
  // that the file is accepted.
  struct Case {
    const char* name;
    std::optional<WrittenMedia> media;
    ExpectedMedia expected;
    std::optional<std::string> refusal;
  };
  // A missing stream is worded by what was wanted, so sound without packets in a video job still
  // reads as no video, and a given empty_reason replaces that wording. On lengths, 16 s against 17
  // s is 1 s off where 0.85 s is allowed, while against 16.7 s it is 0.7 s off where 0.835 s is
  // allowed. The same short sound passes once the streams are not timed one by one.
  const Case cases[] = {
      {"unreadable", std::nullopt, {.audio = true}, "The new file could not be read back."},
      {"unreadable for having nothing in it", std::nullopt,
       {.audio = true, .empty_reason = "Nothing is left once the silence is removed."},
       "Nothing is left once the silence is removed."},
      {"video and sound", clip, {.audio = true, .video = true, .seconds = 1.2}, std::nullopt},
      {"sound without samples", silent_video, {.audio = true, .video = true},
       "No video came out of this file."},
      {"the tool's reason for it", silent_video,
       {.audio = true, .empty_reason = "Nothing is left once the silence is removed."},
       "Nothing is left once the silence is removed."},
      {"sound not wanted", silent_video, {.video = true}, std::nullopt},
      {"no video stream", adts, {.video = true}, "No video came out of this file."},
      {"a length of 0", zero_length, {.audio = true}, "No audio came out of this file."},
      {"no length to compare", no_length, {.audio = true, .seconds = 30.0}, std::nullopt},
      {"shorter than the operation makes it", adts, {.audio = true, .seconds = 17.0},
       "The new file is 16 s long where 17 s were expected."},
      {"within 5 %", adts, {.audio = true, .seconds = 16.7}, std::nullopt},
      {"a short sound, timed", short_sound, each_timed, "Only 2 s of the 9.7 s of sound in "
       "'phone.3gp' can be read."},
      {"a short sound, not timed", short_sound, {.audio = true, .video = true, .seconds = 9.7},
       std::nullopt},
      {"a short picture made here", short_picture, each_timed,
       "The new file's video is 0.1 s long where 9.7 s were expected."},
      {"a sound too long", long_sound, each_timed,
       "The new file's sound is 12 s long where 9.7 s were expected."},
      {"both within 5 %", even, each_timed, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<void> verdict = judge_written_media(c.media, c.expected);
    if (c.refusal) {
      ASSERT_FALSE(verdict.ok());
      EXPECT_EQ(verdict.error(), *c.refusal);
    } else {
      EXPECT_TRUE(verdict.ok()) << verdict.error();
    }
  }
  // Short lengths get a fixed allowance in place of the 5 %: against 1 s, a difference of 0.4 s
  // fits and 0.6 s does not. At 100 s the percentage rules, so 4 s off fits and 6 s does not. This
  // is also why the 1 s clip above passes where 1.2 s were expected.
  EXPECT_TRUE(media_length_fits(1.4, 1.0));
  EXPECT_FALSE(media_length_fits(1.6, 1.0));
  EXPECT_TRUE(media_length_fits(104.0, 100.0));
  EXPECT_FALSE(media_length_fits(94.0, 100.0));
}

// Packets come before the streams that tell their kinds; a packet's end is its later time
// (AVI states no presentation time) plus its duration.
TEST(MediaOutputCheck, WhereEachStreamEnds) {
  WrittenMedia media;
  // The packets are deliberately out of order, and the sound's later packet in this text ends at
  // 1.944 + 0.072 = 2.016 s, well before its first one. The reader must therefore keep the
  // greatest end for a stream, not the last one it meets.
  read_stream_ends(
      "[PACKET]\nstream_index=1\npts_time=9.000000\ndts_time=9.000000\nduration_time=0.072000\n"
      "[/PACKET]\n[PACKET]\nstream_index=0\npts_time=N/A\ndts_time=9.640000\n"
      "duration_time=0.040000\n[/PACKET]\n[PACKET]\nstream_index=0\npts_time=9.600000\n"
      "dts_time=9.560000\nduration_time=0.040000\n[/PACKET]\n[PACKET]\nstream_index=1\n"
      "pts_time=1.944000\ndts_time=1.944000\nduration_time=0.072000\n[/PACKET]\n"
      "[PACKET]\nstream_index=2\npts_time=20.0\nduration_time=1\n[/PACKET]\n"
      "[STREAM]\nindex=0\ncodec_type=video\n[/STREAM]\n[STREAM]\nindex=1\n"
      "codec_type=audio\n[/STREAM]\n[STREAM]\nindex=2\ncodec_type=subtitle\n[/STREAM]\n",
      media);
  // The packet without a presentation time ends at 9.64 + 0.04 = 9.68 s by its decoding time,
  // which beats the 9.6 + 0.04 = 9.64 s of the next one. The subtitle packet ending at 21 s must
  // not count as picture or sound.
  EXPECT_DOUBLE_EQ(media.video_end_seconds.value_or(0), 9.68);
  EXPECT_DOUBLE_EQ(media.audio_end_seconds.value_or(0), 9.072);

  // A stream whose packets carry no time at all gets no end. An end of 0 would read as a sound
  // that stops at once and would be refused as too short.
  WrittenMedia untimed;
  read_stream_ends("[PACKET]\nstream_index=0\npts_time=N/A\ndts_time=N/A\n[/PACKET]\n"
                   "[STREAM]\nindex=0\ncodec_type=audio\n[/STREAM]\n",
                   untimed);
  EXPECT_FALSE(untimed.audio_end_seconds);
  EXPECT_FALSE(untimed.video_end_seconds);

  // The first stream of a kind gives that kind's length: the second sound track, of 3 s, must not
  // replace the 9.671625 s of the first.
  MediaFacts facts = read_media_facts(
      "[STREAM]\ncodec_name=h263\ncodec_type=video\nduration=9.673333\n[/STREAM]\n"
      "[STREAM]\ncodec_name=amr_nb\ncodec_type=audio\nduration=9.671625\n[/STREAM]\n"
      "[STREAM]\ncodec_name=aac\ncodec_type=audio\nduration=3.0\n[/STREAM]\n"
      "[FORMAT]\nduration=9.673333\n[/FORMAT]\n",
      "");
  EXPECT_EQ(facts.audio_seconds, 9.671625);
  EXPECT_EQ(facts.video_seconds, 9.673333);
  EXPECT_TRUE(has_even_streams(facts));
  // With 3 s of sound beside 9.67 s of picture the streams are uneven. A missing length, tried
  // next, counts as not even too, because nothing shows that the two agree.
  facts.audio_seconds = 3.0;
  EXPECT_FALSE(has_even_streams(facts));
  facts.audio_seconds.reset();
  EXPECT_FALSE(has_even_streams(facts));
}

// Names and reasons are paired by their position in the two lists. The text opens with the given
// sentence and adds a line for a failed file, with special handling for shared reasons and long
// lists.
TEST(MediaOutputCheck, FailedFilesAreListedWithTheirReason) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(media_none_done_text("None.", {"a.mp4", "b.mp3"},
                                 {"This file has no audio track.", "broken"}),
            "None.\na.mp4: This file has no audio track.\nb.mp3: broken");
  // When the files share one reason it is stated once, without their names.
  EXPECT_EQ(media_none_done_text("None.", {"a.mp4", "b.mp3"}, {"not ready", "not ready"}),
            "None.\nnot ready");
  // With no failed files the sentence stands alone, without a trailing line break.
  EXPECT_EQ(media_none_done_text("None.", {}, {}), "None.");
  Names names;
  Names reasons;
  for (int i = 0; i < 12; ++i) {
    names.push_back(std::to_string(i) + ".wav");
    reasons.push_back("reason " + std::to_string(i));
  }
  // Twelve files exceed the ten that are listed: files 0 to 9 get a line and the remaining two are
  // counted.
  const std::string text = media_none_done_text("None.", names, reasons);
  EXPECT_TRUE(text::ends_with(text, "\n9.wav: reason 9\n...and 2 more.")) << text;
}

// The check reads the first packets, and the whole file only where they cannot tell.
TEST(MediaOutputCheck, TheFirstPacketsUnlessTheyCannotTell) {
  // Both looks ask for the same entries in the same form, so one parser can read either. They
  // differ in how much of the file is read.
  const std::vector<std::string> tail = {
      "-show_entries", "stream=codec_type,sample_rate,nb_read_packets:format=format_name,duration",
      "-of", "default=noprint_wrappers=1"};
  std::vector<std::string> whole = {"-v", "error", "-count_packets"};
  whole.insert(whole.end(), tail.begin(), tail.end());
  // The interval has no start and ends after 64 packets, counted over the streams together. That
  // is why sound that begins late can be absent from it.
  std::vector<std::string> leading = {"-v", "error", "-count_packets", "-read_intervals", "%+#64"};
  leading.insert(leading.end(), tail.begin(), tail.end());
  // The argument chooses the whole file when true and the leading packets when false.
  EXPECT_EQ(written_media_probe_args(true), whole);
  EXPECT_EQ(written_media_probe_args(false), leading);

  TempDir dir;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  ASSERT_TRUE(ffprobe);
  // Sound that starts 4 s in: none among the first 64 packets of picture.
  testing::run_ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=6 -itsoffset 4 -f lavfi "
                      "-i sine=d=2 -c:v libx264 -preset ultrafast -c:a aac " +
                      testing::shell_quoted(dir / "late.mp4"));
  testing::run_ffmpeg("-f lavfi -i sine=d=3 -c:a aac -f adts " +
                      testing::shell_quoted(dir / "raw.aac"));
  testing::run_ffmpeg("-f lavfi -i sine=d=3 -c:a libmp3lame " +
                      testing::shell_quoted(dir / "song.mp3"));
  const ExpectedMedia clip{.audio = true, .video = true};
  // This secures the premise: the short look really finds no sound in the file. Without it the
  // next check could pass with no second look having taken place.
  ASSERT_EQ(probe_written_media(ffprobe, dir / "late.mp4", false)->audio_packets, 0);
  // Sound is expected and the first packets show none, so the probe goes on to the whole file
  // before anything is judged. Stopping at the short look would refuse a good clip.
  const auto late = probe_written_media_for(ffprobe, dir / "late.mp4", clip);
  ASSERT_TRUE(late);
  EXPECT_GT(late->audio_packets, 0);
  EXPECT_TRUE(judge_written_media(late, clip).ok());

  const ExpectedMedia sound{.audio = true, .seconds = 3.0};
  // Three seconds of AAC at 44100 Hz are about 130 packets. Since the length of a raw ADTS stream
  // comes from its packets, stopping at the leading ones would make the file look about half as
  // long as it is.
  const auto raw = probe_written_media_for(ffprobe, dir / "raw.aac", sound);
  ASSERT_TRUE(raw);
  EXPECT_GT(raw->audio_packets, kLeadingPackets);
  EXPECT_NEAR(written_media_seconds(*raw).value_or(0), 3.0, 0.1);
  EXPECT_TRUE(judge_written_media(raw, sound).ok());
  // The same stream under another name is found to be one by its first look.
  fs::copy_file(dir / "raw.aac", dir / "stream.bin");
  // The .bin name says nothing of the format, so the choice to count the whole file has to come
  // from the format that the first look reports. Equal counts show that it did.
  const auto unnamed = probe_written_media_for(ffprobe, dir / "stream.bin", sound);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->audio_packets, raw->audio_packets);

  // About 115 MP3 packets make up these 3 s, so a count equal to kLeadingPackets shows that the
  // rest was not read. The length here comes from the container.
  const auto song = probe_written_media_for(ffprobe, dir / "song.mp3", sound);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->audio_packets, kLeadingPackets);
  EXPECT_NEAR(written_media_seconds(*song).value_or(0), 3.0, 0.1);
  EXPECT_TRUE(judge_written_media(song, sound).ok());
}

// One run of both looks reads what the two runs read apart: the packets there are and where
// each kind ends, also for a sound that stops short of the picture.
TEST(MediaOutputCheck, BothLooksInOneRunReadAsTheTwoApart) {
  TempDir dir;
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  ASSERT_TRUE(ffprobe);
  testing::run_ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=8 -f lavfi -i sine=d=8 "
                      "-c:v libx264 -preset ultrafast -c:a aac " +
                      testing::shell_quoted(dir / "even.mp4"));
  testing::run_ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=8 -f lavfi -i sine=d=5 "
                      "-c:v libx264 -preset ultrafast -c:a aac " +
                      testing::shell_quoted(dir / "short-sound.mp4"));
  for (const char* name : {"even.mp4", "short-sound.mp4"}) {
    SCOPED_TRACE(name);
    const fs::path file = dir / name;
    // From 0 the separate first look covers the whole file; from 6 s it takes just the leading
    // packets. The second start also lies past the end of the 5 s sound, which is where the two
    // ways of reading would be likeliest to part.
    for (const double from : {0.0, 6.0}) {
      const auto apart_first = runtime::run_media_probe(ffprobe, file, written_media_probe_args(from == 0));
      const auto apart_ends = runtime::run_media_probe(ffprobe, file, stream_ends_probe_args(from));
      const auto both = runtime::run_media_probe(ffprobe, file, timed_media_probe_args(from));
      ASSERT_TRUE(apart_first && apart_ends && both);
      // The ends are added to the value that the first parser filled, so the order is fixed:
      // read_written_media makes the value and read_stream_ends completes it.
      WrittenMedia apart = read_written_media(*apart_first);
      read_stream_ends(*apart_ends, apart);
      // Both parsers get the same text here, so each has to pass over the entries meant for the
      // other. A packet's duration taken for the file's would show up in the comparisons below.
      WrittenMedia together = read_written_media(*both);
      read_stream_ends(*both, together);
      // Presence is compared and not the count, because the number of packets depends on how much
      // of the file a look reads. The verdict needs to know whether there are any.
      EXPECT_EQ(together.audio_packets > 0, apart.audio_packets > 0);
      EXPECT_EQ(together.video_packets > 0, apart.video_packets > 0);
      EXPECT_EQ(together.format_name, apart.format_name);
      EXPECT_EQ(together.seconds, apart.seconds);
      EXPECT_EQ(together.sample_rate, apart.sample_rate);
      EXPECT_EQ(together.audio_end_seconds, apart.audio_end_seconds);
      EXPECT_EQ(together.video_end_seconds, apart.video_end_seconds);
    }
  }
}

TEST(MediaLength, TheMeasuredLengthWinsWhereTheHeaderDisagrees) {
  struct Case {
    std::optional<double> probed;
    std::optional<double> measured;
    std::optional<double> expected;
  };
  // Lengths 1.53 s apart, or 1132 s against 1.7 s, go to the measurement, while 10.0 against 10.1
  // is close enough to keep the probed value. A missing or zero measurement proves nothing and
  // leaves the probed length; with neither there is no length.
  const Case cases[] = {
      {14.53, 16.06, 16.06}, {1132.0, 1.7, 1.7}, {10.0, 10.1, 10.0},
      {std::nullopt, 3.0, 3.0}, {5.0, std::nullopt, 5.0}, {5.0, 0.0, 5.0},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trusted_media_length(c.probed, c.measured), c.expected);
  }
}

// Whole jobs on the real helpers; CORVANTHEL_TOOLS_DIR is cleared so the system helpers serve.
class MediaChecksReal : public ::testing::Test {
 protected:
  // The request is taken by value, so a test's own request stays unchanged. Results go to out_
  // unless the test chose a destination mode. video_merge is left out of that default because its
  // tests name the output file themselves.
  jobs::RunResult run(jobs::JobRequest request) {
    request.output_dir = out_;
    if (!request.options.contains("destination_mode") && request.tool_id != "video_merge") {
      request.options["destination_mode"] = "output_directory";
    }
    return jobs::run_job(request, jobs::JobContext{}, tool_table());
  }
  // Preset, pictures and output path are not set here; a test that needs them fills them in
  // afterwards.
  static jobs::JobRequest request_of(const char* tool_id, std::vector<fs::path> inputs,
                                     std::map<std::string, std::string> options = {}) {
    jobs::JobRequest request;
    request.tool_id = tool_id;
    request.inputs = std::move(inputs);
    request.options = std::move(options);
    return request;
  }
  // A file that starts like a PNG and is not one.
  fs::path broken_picture(const std::string& name) {
    // The name and the eight signature bytes are those of a PNG, so a look at the start of the
    // file would accept it and an attempt to decode it is needed to find the fault.
    testing::write_file(dir_ / name, std::string("\x89PNG\r\n\x1a\n", 8) + "not a picture");
    return dir_ / name;
  }

  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
  TempDir dir_;
  // Built from dir_, so it must stay declared after it. The folder is not created here, which is
  // why tests ask whether it exists before listing it.
  fs::path out_ = dir_ / "out";
};

TEST_F(MediaChecksReal, FailedFilesAreNamedWithWhatIsWrong) {
  testing::make_tone(dir_ / "a-tone.wav", 0.5);
  testing::make_clip(dir_ / "b-silent.mp4", {.seconds = 0.5, .has_sound = false});
  testing::write_file(dir_ / "c-junk.mp3", "not sound at all");
  // One usable file is enough for the job to succeed. The skipped names and their reasons are two
  // lists in input order, matched by position.
  jobs::RunResult result = run(request_of(
      "audio_convert", {dir_ / "a-tone.wav", dir_ / "b-silent.mp4", dir_ / "c-junk.mp3"}));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"a-tone-converted.mp3"});
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{"b-silent.mp4", "c-junk.mp3"}));
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{"This file has no audio track.",
                                      "This file is damaged or not a media file."}));

  // With nothing converted the job fails under a general message, yet the names and reasons must
  // still be filled in, since they alone tell what is wrong with which file.
  result = run(request_of("audio_convert", {dir_ / "b-silent.mp4", dir_ / "c-junk.mp3"}));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "None of the selected audio files could be converted. Check your files and try "
            "again.");
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{"b-silent.mp4", "c-junk.mp3"}));
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{"This file has no audio track.",
                                      "This file is damaged or not a media file."}));

  // A file that planning passes over is named too.
  testing::run_ffmpeg("-f lavfi -i color=c=blue:s=64x48 -frames:v 1 " +
                      testing::shell_quoted(dir_ / "cover.png"));
  // The tone is good, so the job goes ahead and the junk file has to turn up among the skipped
  // ones without a conversion having been tried on it.
  jobs::JobRequest request =
      request_of("video_from_audio", {dir_ / "a-tone.wav", dir_ / "c-junk.mp3"});
  request.visual_inputs = {dir_ / "cover.png"};
  result = run(request);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"c-junk.mp3"});
  EXPECT_EQ(result.skipped_file_reasons,
            std::vector<std::string>{"This file is damaged or not a media file."});
}

// The input's probe runs beside a conversion's ffmpeg: its reason stands, even where ffmpeg
// made something of the file (sound alone in an MP4 of the picture wanted).
TEST_F(MediaChecksReal, AVideoConversionNamesWhatEachSkippedFileLacks) {
  testing::make_clip(dir_ / "a-clip.mp4", {.seconds = 0.5});
  // A tone written under an .mp4 name gives a valid container with sound alone, so neither the
  // name nor the container reveals that the picture is missing.
  testing::make_tone(dir_ / "b-voice.mp4", 0.5);
  testing::write_file(dir_ / "c-junk.mp4", "not a video at all");
  testing::make_clip(dir_ / "d-silent.mp4", {.seconds = 0.5, .has_sound = false});
  jobs::JobRequest request = request_of(
      "video_convert",
      {dir_ / "a-clip.mp4", dir_ / "b-voice.mp4", dir_ / "c-junk.mp4", dir_ / "d-silent.mp4"});
  request.preset = "mp4_small_file";
  // The silent clip is converted and not skipped: for this output a picture is required and sound
  // is optional.
  jobs::RunResult result = run(request);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names,
            (std::vector<std::string>{"a-clip-converted.mp4", "d-silent-converted.mp4"}));
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{"b-voice.mp4", "c-junk.mp4"}));
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{"This file has no video track.",
                                      "This file is damaged or not a media file."}));
  // The folder is listed as well as the result, because a file that ffmpeg made from b-voice.mp4
  // could remain on disk without being reported.
  EXPECT_EQ(testing::file_names_in(out_),
            (std::vector<std::string>{"a-clip-converted.mp4", "d-silent-converted.mp4"}));

  fs::remove_all(out_);
  // The requirement is now reversed: the silent clip that was converted above has nothing to give
  // to a sound-only output.
  request = request_of("video_convert", {dir_ / "a-clip.mp4", dir_ / "d-silent.mp4"},
                       {{"output_format", "audio_only"}});
  request.preset = "audio_only_small_file";
  result = run(request);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"a-clip-converted.m4a"});
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"d-silent.mp4"});
  EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{"This file has no audio track."});
}

// ffmpeg exits 0 on each of these and writes a file with nothing in it, or none.
TEST_F(MediaChecksReal, AnEmptyResultIsNeverDone) {
  // At 0.04 s this clip is too brief to fill one frame of the GIF. The 1 s clip beside it keeps
  // the batch successful, so the case also shows that one empty result does not spoil the others.
  testing::make_clip(dir_ / "blink.mp4", {.seconds = 0.04});
  testing::make_clip(dir_ / "clip.mp4", {.seconds = 1.0});
  // The source is pure digital silence, so removing silence leaves nothing over.
  testing::run_ffmpeg("-f lavfi -i anullsrc=r=16000:cl=mono -t 1 " +
                      testing::shell_quoted(dir_ / "hush.wav"));
  struct Case {
    const char* name;
    jobs::JobRequest request;
    std::string done;  // the one output made, if any
    std::string skipped;
    std::string reason;
  };
  jobs::JobRequest gif = request_of("video_convert", {dir_ / "blink.mp4", dir_ / "clip.mp4"},
                                    {{"output_format", "gif"}});
  gif.preset = "gif_tiny";
  jobs::JobRequest cleanup = request_of("audio_edit", {dir_ / "hush.wav"});
  cleanup.preset = "builtin-cleanup";
  const Case cases[] = {
      {"a GIF of a clip shorter than a frame", gif, "clip-converted.gif", "blink.mp4",
       "No video came out of this file."},
      {"silence removed from silence", cleanup, "", "hush.wav",
       "Nothing is left once the silence is removed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share out_, so it is emptied first; otherwise the GIF of the first case would be
    // counted as left over by the second.
    fs::remove_all(out_);
    const jobs::RunResult result = run(c.request);
    // Success is expected exactly when the case names an output.
    EXPECT_EQ(result.ok, !c.done.empty()) << result.message;
    EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{c.skipped});
    EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{c.reason});
    // Nothing is left under the empty output's name, nor a partial file.
    const std::vector<std::string> left =
        fs::exists(out_) ? testing::file_names_in(out_) : std::vector<std::string>{};
    EXPECT_EQ(left, c.done.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.done});
    if (!c.done.empty()) {
      EXPECT_EQ(result.output_path, (out_ / c.done).string());
    }
  }
}

TEST_F(MediaChecksReal, ATrimPastTheEndFailsItsFileWithTheReason) {
  testing::make_clip(dir_ / "long.mp4", {.seconds = 2.0});
  testing::make_clip(dir_ / "short.mp4", {.seconds = 0.5});
  testing::make_tone(dir_ / "short.mp3", 0.5);
  // The trim starts at 1 s and asks for 5 s. The 2 s clip has 1 s left from there and is kept at
  // that length, while the 0.5 s clip ends before the start and is skipped.
  jobs::RunResult result = run(
      request_of("video_edit", {dir_ / "long.mp4", dir_ / "short.mp4"},
                 {{"operations", R"([{"kind":"trim","start_seconds":1,"duration_seconds":5}])"}}));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"long.mp4"});
  EXPECT_EQ(result.skipped_file_reasons,
            std::vector<std::string>{"The trim starts after the end of the video."});
  EXPECT_EQ(testing::file_names_in(out_), std::vector<std::string>{"long.mp4"});
  // Decoding measures what the file really holds; a header could still state the requested 5 s.
  const auto kept = testing::decoded_seconds(out_ / "long.mp4");
  ASSERT_TRUE(kept);
  EXPECT_NEAR(*kept, 1.0, 0.1);

  // The audio tool takes the start under another key and as text. With a single input that is too
  // short, the same fault now fails the whole job.
  result = run(request_of("audio_edit", {dir_ / "short.mp3"},
                          {{"operations", R"([{"kind":"trim","trim_start":"2"}])"}}));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.skipped_file_reasons,
            std::vector<std::string>{"The trim starts after the end of the audio."});
  EXPECT_FALSE(fs::exists(out_ / "short-edited.mp3"));
}

// The fade asks for 2 s on a tone of 1.2 s. It has to be fitted to the sound there is, or the file
// would stop partway through the fade, while still audible.
TEST_F(MediaChecksReal, AFadeOutLongerThanTheFileEndsSilent) {
  testing::make_tone(dir_ / "tone.wav", 1.2);
  const jobs::RunResult result = run(request_of(
      "audio_edit", {dir_ / "tone.wav"},
      {{"operations", R"([{"kind":"fade","fade_in_seconds":0,"fade_out_seconds":2}])"}}));
  ASSERT_TRUE(result.ok) << result.message;
  const auto start = testing::mean_volume_db(out_ / "tone-edited.wav", 0.0, 0.1);
  // The window is the last 0.08 s of the file: 1.12 + 0.08 = 1.2 s.
  const auto end = testing::mean_volume_db(out_ / "tone-edited.wav", 1.12, 0.08);
  ASSERT_TRUE(start && end);
  // The tone is at -21 dB; a fade left unfinished ends some 4 dB under it.
  EXPECT_GT(*start, -30.0);
  EXPECT_LT(*end, -40.0);
}

// The inputs differ in both rate and channel count, and the better one comes first. The result
// must keep 48000 Hz and two channels, not drop to the 8000 Hz mono of the voice.
TEST_F(MediaChecksReal, CombinedAudioKeepsTheBestRateAndChannels) {
  testing::make_tone(dir_ / "a-music.m4a", 1.0, 48000, 2);
  testing::make_tone(dir_ / "b-voice.aif", 1.0, 8000, 1);
  jobs::JobRequest request = request_of("audio_edit", {dir_ / "a-music.m4a", dir_ / "b-voice.aif"});
  request.preset = "builtin-combine";
  const jobs::RunResult result = run(request);
  ASSERT_TRUE(result.ok) << result.message;
  // The two inputs become one file whose name the tool chooses, so the checks below take the name
  // from the result. The ASSERT guards the index.
  ASSERT_EQ(result.file_names.size(), 1U);
  const testing::AudioFacts facts = testing::probe_audio(out_ / result.file_names[0]);
  EXPECT_EQ(facts.sample_rate, 48000);
  EXPECT_EQ(facts.channels, 2);
  // Two inputs of 1 s give 2 s. A wrong rate conversion of the voice would show here as a changed
  // length.
  const auto seconds = testing::decoded_seconds(out_ / result.file_names[0]);
  ASSERT_TRUE(seconds);
  EXPECT_NEAR(*seconds, 2.0, 0.1);
}

// A header that guesses the length (a VBR MP3 without its index here, an ADTS stream in use):
// the video lasts as long as the sound decodes.
TEST_F(MediaChecksReal, AVideoFromAudioLastsTheDecodedSound) {
  const fs::path mp3 = dir_ / "talk.mp3";
  // Noise costs a variable-rate encoder far more bits than a plain tone. With no index written, a
  // length guessed from the costly first second is too short for the whole file, which plays 1 + 5
  // = 6 s.
  testing::run_ffmpeg("-f lavfi -i anoisesrc=d=1:r=44100:a=0.8 -f lavfi -i sine=f=440:r=44100:d=5 "
                      "-filter_complex '[0:a][1:a]concat=n=2:v=0:a=1' -ac 1 -c:a libmp3lame "
                      "-q:a 4 -write_xing 0 " + testing::shell_quoted(mp3));
  testing::run_ffmpeg("-f lavfi -i color=c=blue:s=64x48 -frames:v 1 " +
                      testing::shell_quoted(dir_ / "cover.png"));
  // The test means something only if the header does guess short. A probe without a length becomes
  // 99 and fails here too.
  ASSERT_LT(probe_clip_duration(resolve_ffprobe(), mp3).value_or(99), 5.0);
  jobs::JobRequest request = request_of("video_from_audio", {mp3});
  request.visual_inputs = {dir_ / "cover.png"};
  const jobs::RunResult result = run(request);
  ASSERT_TRUE(result.ok) << result.message;
  const auto seconds = testing::decoded_seconds(out_ / "talk-from-audio.mp4");
  ASSERT_TRUE(seconds);
  // The wanted length is that of the decoded sound. A video cut to the header's guess would be
  // under 5 s.
  EXPECT_NEAR(*seconds, 6.0, 0.15);
}

// A clip whose header states its sound as long as its picture, and whose sound has gaps in
// its timestamps: 1.25 s of sound spread over 4 s. A container that lays the sound end to end
// would come out with its sound ending early; that is refused naming the clip.
TEST_F(MediaChecksReal, SoundThatCannotBeReadWholeIsRefusedNamingItsFile) {
  // The filter keeps the first 0.25 s of each of the four seconds, 1 s in all, plus the last 0.25
  // s. That last piece puts the sound's end at 4 s, so the stated lengths match in spite of the
  // gaps.
  testing::run_ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -f lavfi -i sine=d=4 "
                      "-filter:a \"aselect='lt(mod(t\\,1)\\,0.25)+gte(t\\,3.75)'\" -c:v libx264 "
                      "-preset ultrafast -c:a aac " + testing::shell_quoted(dir_ / "gappy.mp4"));
  // The fault must not be visible in the stated lengths. If the streams were uneven already, the
  // refusals below could come from that and would not show that the written file is checked.
  const Result<MediaFacts> facts = probe_media_facts(resolve_ffprobe(), dir_ / "gappy.mp4");
  ASSERT_TRUE(facts.ok());
  ASSERT_TRUE(has_even_streams(*facts));
  jobs::JobRequest avi =
      request_of("video_convert", {dir_ / "gappy.mp4"}, {{"output_format", "avi"}});
  avi.preset = "avi_balanced";
  // Such an AVI states 4 s of sound and holds 1.3 s; its edit is an AVI again.
  testing::run_ffmpeg("-i " + testing::shell_quoted(dir_ / "gappy.mp4") +
                      " -c:v copy -c:a libmp3lame " + testing::shell_quoted(dir_ / "gappy.avi"));
  const jobs::JobRequest louder = request_of("video_edit", {dir_ / "gappy.avi"},
                                             {{"operations", R"([{"kind":"normalize_audio"}])"}});
  // One request converts the MP4 to AVI and the other edits a file that is already an AVI. Both
  // must end in the same refusal, naming their own input.
  for (const jobs::JobRequest& request : {avi, louder}) {
    const std::string name = request.inputs[0].filename().string();
    SCOPED_TRACE(name);
    const jobs::RunResult result = run(request);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{name});
    ASSERT_EQ(result.skipped_file_reasons.size(), 1U);
    const std::string& reason = result.skipped_file_reasons[0];
    // The decimal is left open because packets of sound do not end exactly at the filter's cuts;
    // about 1.25 s is expected.
    EXPECT_TRUE(text::starts_with(reason, "Only 1.")) << reason;
    EXPECT_TRUE(text::ends_with(reason, " of the 4 s of sound in '" + name + "' can be read."))
        << reason;
    // A refused output must not stay behind, whether or not the folder was made.
    EXPECT_FALSE(fs::exists(out_) && !testing::file_names_in(out_).empty());
  }

  // An MP4 keeps the gaps where they are: the same sound comes out as long as the picture.
  jobs::JobRequest request = request_of("video_convert", {dir_ / "gappy.mp4"});
  // The same input succeeds here, so the refusal depends on what the output holds and not on the
  // gaps in the source.
  request.preset = "mp4_small_file";
  const jobs::RunResult kept = run(request);
  ASSERT_TRUE(kept.ok) << kept.message;
  EXPECT_EQ(kept.file_names, std::vector<std::string>{"gappy-converted.mp4"});
}

// Frames at uneven times (a still stretch of a screen recording): AVI keeps them in place
// with empty ticks, which reordered frames leave out.
TEST_F(MediaChecksReal, AClipOfUnevenFramesKeepsItsLengthInAnAvi) {
  // Frames 0 to 4, 30 to 60, 110 and 125 are kept at their original times. The last one starts at
  // 125 / 30 = 4.17 s and lasts one thirtieth of a second, which gives the 4.2 s checked below.
  testing::run_ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=30:duration=4.3 -vf "
                      "\"select='lt(n\\,5)+between(n\\,30\\,60)+eq(n\\,110)+eq(n\\,125)'\" "
                      "-fps_mode vfr -c:v libvpx " + testing::shell_quoted(dir_ / "uneven.webm"));
  for (const char* preset : {"avi_balanced", "avi_small_file"}) {
    SCOPED_TRACE(preset);
    // Both presets write the same name, so the first result is removed lest it be measured in
    // place of the second.
    fs::remove_all(out_);
    jobs::JobRequest request =
        request_of("video_convert", {dir_ / "uneven.webm"}, {{"output_format", "avi"}});
    request.preset = preset;
    const jobs::RunResult result = run(request);
    ASSERT_TRUE(result.ok) << result.message << " "
                           << (result.skipped_file_reasons.empty()
                                   ? ""
                                   : result.skipped_file_reasons[0]);
    // Had the empty ticks been lost, the 38 frames at 30 a second would last about 1.3 s. A length
    // that cannot be read becomes 0 and fails as well.
    EXPECT_NEAR(probe_clip_duration(resolve_ffprobe(), out_ / "uneven-converted.avi").value_or(0),
                4.2, 0.1);
  }
}

TEST_F(MediaChecksReal, APictureThatCannotBeDecodedIsRefusedBeforeTheJob) {
  testing::make_clip(dir_ / "clip.mp4", {.seconds = 0.5});
  testing::make_tone(dir_ / "talk.wav", 0.5);
  testing::write_file(dir_ / "letter.png", "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n");
  // The first picture has a PNG's opening bytes and the second is PDF text under a .png name, so
  // neither the name nor the signature can be what decides.
  for (const fs::path& picture : {broken_picture("broken.png"), dir_ / "letter.png"}) {
    SCOPED_TRACE(picture.filename().string());
    const jobs::RunResult watermarked = run(request_of(
        "video_edit", {dir_ / "clip.mp4"},
        {{"operations", R"([{"kind":"watermark","image_path":)" +
                            Json(picture.string()).dump() + "}]"}}));
    EXPECT_FALSE(watermarked.ok);
    // The refusal is the job's own message and not a skipped file's reason: the picture serves the
    // whole job, so no input could succeed with it. A watermark is reported by its role, a video's
    // picture by its file name.
    EXPECT_EQ(watermarked.message, "The watermark picture cannot be read.");

    jobs::JobRequest request = request_of("video_from_audio", {dir_ / "talk.wav"});
    request.visual_inputs = {picture};
    const jobs::RunResult visual = run(request);
    EXPECT_FALSE(visual.ok);
    EXPECT_EQ(visual.message,
              "The picture '" + picture.filename().string() + "' cannot be read.");
    // The folder may be missing or empty, but no output may be in it.
    EXPECT_FALSE(fs::exists(out_) && !testing::file_names_in(out_).empty());
  }
}

// The watermark's graph names the clip's sound, which a silent clip does not have.
TEST_F(MediaChecksReal, ASilentClipIsEditedWithoutSound) {
  // The two operations both touch on sound: the watermark joins pictures in a graph that would
  // carry the sound along, and the fade asks for it by also_fade_audio. Each has to leave it out
  // here.
  testing::make_clip(dir_ / "silent.mp4", {.seconds = 1.0, .has_sound = false});
  testing::run_ffmpeg("-f lavfi -i color=c=blue:s=32x24 -frames:v 1 " +
                      testing::shell_quoted(dir_ / "logo.png"));
  const jobs::RunResult result = run(request_of(
      "video_edit", {dir_ / "silent.mp4"},
      {{"operations", R"([{"kind":"watermark","image_path":)" +
                          Json((dir_ / "logo.png").string()).dump() +
                          R"(},{"kind":"fade","fade_out_seconds":0.5,"also_fade_audio":true}])"}}));
  ASSERT_TRUE(result.ok) << result.message;
  // ffprobe prints one line for each stream, so the exact text shows that the picture is there and
  // that no sound track was added.
  const testing::ShellRun streams = testing::run_shell(
      "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " +
      testing::shell_quoted(out_ / "silent.mp4"));
  EXPECT_EQ(streams.output, "video\n");
}

// Unlike a batch, a combine cannot skip a clip and go on, since the result would lack a part. One
// unreadable clip fails the job, and its name and reason are joined to the general message.
TEST_F(MediaChecksReal, CombineVideosNamesAClipItCannotRead) {
  testing::make_clip(dir_ / "a.mp4", {.seconds = 0.5});
  testing::write_file(dir_ / "b.mp4", "not a video");
  jobs::JobRequest request = request_of("video_merge", {dir_ / "a.mp4", dir_ / "b.mp4"});
  request.output = out_ / "joined.mp4";
  const jobs::RunResult result = run(request);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "Could not combine the selected videos. 'b.mp4' is damaged or not a media file.");
  // The readable first clip must not be left under the output name as if it were the joined video.
  EXPECT_FALSE(fs::exists(out_ / "joined.mp4"));
}

// A cut file whose header still names its whole length: the fade is placed by the length its
// streams have, and the joined video and sound end together.
TEST_F(MediaChecksReal, CombineVideosPlacesTransitionsByTheMeasuredLength) {
  testing::make_clip(dir_ / "a.mp4", {.seconds = 1.0});
  testing::make_clip(dir_ / "whole.mkv", {.seconds = 3.0});
  const std::string whole = testing::read_file(dir_ / "whole.mkv");
  // Matroska states its length near the start, so half the bytes still claim 3 s while the packets
  // stop much earlier.
  testing::write_file(dir_ / "cut.mkv", whole.substr(0, whole.size() / 2));
  const auto ffprobe = resolve_ffprobe();
  const auto header = probe_clip_duration(ffprobe, dir_ / "cut.mkv");
  const auto measured = measure_media_length(dir_ / "cut.mkv", ffprobe, runtime::CancelFlag{});
  ASSERT_TRUE(header && measured);
  // The two lengths must lie further apart than the tolerance of the checks below, or a fade
  // placed by the header could pass.
  ASSERT_GT(*header - *measured, 0.5);

  // Two clips have one gap, so there is one transition and one duration. The clips overlap during
  // the fade, which shortens the result by 0.5 s.
  jobs::JobRequest request = request_of("video_merge", {dir_ / "a.mp4", dir_ / "cut.mkv"},
                                        {{"gap_transitions", "fade"}, {"gap_durations", "0.5"}});
  request.output = out_ / "joined.mp4";
  const jobs::RunResult result = run(request);
  ASSERT_TRUE(result.ok) << result.message;
  const fs::path joined = result.output_path;
  // The loop prints the length of the first video stream and then of the first sound stream, one
  // to a line. The order matters to the indexes below.
  const testing::ShellRun lengths = testing::run_shell(
      "for s in v a; do ffprobe -v error -select_streams $s:0 -show_entries stream=duration "
      "-of csv=p=0 " + testing::shell_quoted(joined) + "; done");
  const std::vector<std::string_view> lines = text::split_lines(lengths.output);
  ASSERT_EQ(lines.size(), 2U) << lengths.output;
  const double video = std::stod(std::string(lines[0]));
  const double sound = std::stod(std::string(lines[1]));
  // If 1.5 s of the cut clip were readable, the result would be 1.0 + 1.5 - 0.5 = 2.0 s; going by
  // the header's 3 s would give 3.5 s.
  EXPECT_NEAR(video, 1.0 + *measured - 0.5, 0.1);
  // The streams are also compared with each other, because a length placed wrongly for one kind
  // alone would leave a picture without sound, or the reverse, at the end.
  EXPECT_NEAR(video, sound, 0.1);
}

}  // namespace
}  // namespace corvanthel::tools
