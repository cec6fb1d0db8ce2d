// "audio_convert": preset lookup and argument lists, options, planning on real folders, and
// conversions by the real ffmpeg, through the job runner and the headless host.
// real_helpers: AudioConvertRun AudioConvertRunPreset
#include "core/tools/media/audio_convert.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>

#include "core/app/cli_mode.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/tools/tool_table.hpp"
#include "core/text.hpp"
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
using testing::relative_texts;
using testing::touch;

// Called like a function by the tests below, with the inputs and, where needed, the options and
// the preset; it fills in this tool's id.
const testing::ToolRequest convert_request("audio_convert");

// Runs the two steps a job goes through before any conversion: reading the request into options,
// then planning the files. A refusal by the reader is handed on unchanged, so tests can check
// either step's message through one call.
Result<AudioConvertPlan> plan_request(const jobs::JobRequest& request) {
  auto options = read_audio_convert_options(request);
  if (!options) {
    return std::move(options).take_error();
  }
  return plan_audio_convert(*options);
}

TEST(AudioConvertPresets, IdLookup) {
  struct Case {
    const char* id;
    std::optional<std::uint8_t> expected;
  };
  // Letter case is ignored, but nothing else is forgiven: a space at either end or a hyphen gives
  // no match. "music_mp3_3" is there because it extends one id and is the beginning of another, so
  // a lookup by prefix would accept it.
  const Case cases[] = {
      {"voice_notes_mp3", 0},   {"VOICE_NOTES_MP3", 0},    {"Music_OGG", 10},
      {"music_mp3", 2},         {"music_mp3_320", 3},      {"studio_wav", 14},
      {"voice_notes_mp3 ", std::nullopt}, {" music_ogg", std::nullopt},
      {"music-ogg", std::nullopt},        {"mp3", std::nullopt},
      {"music_mp3_3", std::nullopt},      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(audio_preset_index(c.id), c.expected);
  }
}

TEST(AudioConvertPresets, EveryArgumentList) {
  // The order of the rows is the order of the preset indexes, so a preset inserted in the middle
  // moves all later rows. Row 7 has no "-ar": that preset keeps the source's sample rate.
  const std::vector<std::vector<std::string>> expected = {
      {"-c:a", "libmp3lame", "-b:a", "96k", "-ar", "44100", "-ac", "1"},
      {"-c:a", "libmp3lame", "-b:a", "128k", "-ar", "44100", "-ac", "1"},
      {"-c:a", "libmp3lame", "-b:a", "192k", "-ar", "44100", "-ac", "2"},
      {"-c:a", "libmp3lame", "-b:a", "320k", "-ar", "44100", "-ac", "2"},
      {"-c:a", "aac", "-b:a", "96k", "-ar", "44100", "-ac", "1", "-f", "adts"},
      {"-c:a", "aac", "-b:a", "128k", "-ar", "44100", "-ac", "2", "-f", "adts"},
      {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-f", "adts"},
      {"-c:a", "flac", "-ac", "2", "-f", "flac"},
      {"-c:a", "flac", "-ar", "48000", "-ac", "2", "-f", "flac"},
      {"-c:a", "libvorbis", "-b:a", "96k", "-ar", "44100", "-ac", "1", "-f", "ogg"},
      {"-c:a", "libvorbis", "-b:a", "160k", "-ar", "44100", "-ac", "2", "-f", "ogg"},
      {"-c:a", "libvorbis", "-b:a", "128k", "-ar", "44100", "-ac", "2", "-f", "ogg"},
      {"-c:a", "pcm_u8", "-ar", "44100", "-ac", "1", "-map_metadata", "-1", "-f", "wav"},
      {"-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2", "-f", "wav"},
      {"-c:a", "pcm_s24le", "-ar", "48000", "-ac", "2", "-f", "wav"},
  };
  for (std::uint8_t index = 0; index < 15; ++index) {
    SCOPED_TRACE(std::string(audio_preset_id(index)));
    // The paths are separate arguments and not shell text, so the space in the name needs no
    // quoting. "-vn" leaves out a picture, such as a video track or cover art.
    std::vector<std::string> args = {"-y", "-i", "/in/song one.wav", "-vn"};
    args.insert(args.end(), expected[index].begin(), expected[index].end());
    // The same output name serves all presets, as the builder passes it through and does not
    // derive the format from it.
    args.push_back("/out/song one-converted.mp3");
    EXPECT_EQ(build_audio_convert_args("/in/song one.wav", "/out/song one-converted.mp3",
                                       audio_convert_preset(index)),
              args);
    // The index stored in the preset must match its place in the table, since options carry the
    // index and look the preset up by it.
    EXPECT_EQ(audio_convert_preset(index).index, index);
  }
}

TEST(AudioConvertOptions, ReaderTextsAndDefaults) {
  // The input is valid here, so the tool id is the one thing left to refuse.
  jobs::JobRequest other = convert_request({"a.wav"});
  other.tool_id = "audio_edit";
  EXPECT_EQ(read_audio_convert_options(other).error(), "Unsupported audio tool 'audio_edit'.");
  EXPECT_EQ(read_audio_convert_options(convert_request({})).error(),
            "Choose at least one audio file or folder.");

  struct Case {
    const char* name;
    std::optional<std::string> preset;
    std::uint8_t expected;
  };
  // A missing or unknown preset is not an error; both give index 2, which is "music_mp3".
  const Case cases[] = {
      {"no preset", std::nullopt, 2},
      {"unknown preset", "loud", 2},
      {"capitals", "ARCHIVE_FLAC", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = read_audio_convert_options(convert_request({"a.wav"}, {}, c.preset));
    ASSERT_TRUE(options.ok());
    EXPECT_EQ(options->preset, c.expected);
  }
  // The mode's short name is accepted in capitals. Overwriting switches unique names off, yet the
  // marker is still set, because two inputs of one job may meet on the same output name.
  auto options = read_audio_convert_options(convert_request(
      {"a.wav"}, {{"destination_mode", "DIRECTORY"}, {"conflict_mode", "overwrite"}}));
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(options->destination.mode, runtime::DestinationMode::output_directory);
  EXPECT_FALSE(options->destination.unique_names);
  EXPECT_EQ(options->destination.suffix, "-converted");
  EXPECT_EQ(options->destination.unique_marker, "cvnl");
}

TEST(AudioConvertPlan, NamesAndPlaces) {
  TempDir dir;
  // The tree has files at the top and in two subfolders, plus a loose file with its extension in
  // capitals. Files come out sorted by their bytes, where capitals precede small letters, so
  // "Live" and "Rock" are listed before "a.wav".
  const fs::path music = dir / "Music";
  touch(music / "a.wav");
  touch(music / "Live/b.flac");
  touch(music / "Rock/c.mp3");
  touch(dir / "loose/song.WAV");
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::map<std::string, std::string> options;
    std::optional<std::string> preset;
    std::vector<std::string> expected_outputs;  // relative to dir
    const char* expected_summary;
  };
  // The cases differ in what becomes of subfolders. For "Live/b.flac", in place keeps it in
  // "Music/Live", an output folder repeats "Live" below "Out", and a new folder puts it straight
  // into "Music/conv". A loose file has no picked folder above it, so its new folder is made
  // beside it.
  const Case cases[] = {
      {.name = "in place: a folder's files sit next to their inputs",
       .inputs = {music},
       .expected_outputs = {"Music/Live/b-converted.mp3", "Music/Rock/c-converted.mp3",
                            "Music/a-converted.mp3"},
       .expected_summary = "Convert 3 audio file(s) to MP3 with preset music_mp3."},
      {.name = "an empty suffix is the default one; unknown presets are music_mp3",
       .inputs = {dir / "loose/song.WAV"},
       .options = {{"destination_suffix", ""}},
       .preset = "nope",
       .expected_outputs = {"loose/song-converted.mp3"},
       .expected_summary = "Convert 1 audio file(s) to MP3 with preset music_mp3."},
      {.name = "WAV to WAV never touches the input",
       .inputs = {dir / "loose/song.WAV"},
       .preset = "editing_wav",
       .expected_outputs = {"loose/song-converted.wav"},
       .expected_summary = "Convert 1 audio file(s) to WAV with preset editing_wav."},
      {.name = "output folder mirrors the subfolders below a picked folder",
       .inputs = {music, dir / "loose/song.WAV"},
       .options = {{"destination_mode", "output_directory"}, {"destination_suffix", "_x"}},
       .preset = "spoken_aac",
       .expected_outputs = {"Out/Live/b_x.aac", "Out/Rock/c_x.aac", "Out/a_x.aac",
                            "Out/song_x.aac"},
       .expected_summary = "Convert 4 audio file(s) to AAC with preset spoken_aac."},
      {.name = "new folder: one folder per picked folder, no subfolders",
       .inputs = {music, dir / "loose/song.WAV"},
       .options = {{"destination_mode", "new_folder"}, {"new_folder_name", "conv"}},
       .preset = "archive_flac",
       .expected_outputs = {"Music/conv/b-converted.flac", "Music/conv/c-converted.flac",
                            "Music/conv/a-converted.flac", "loose/conv/song-converted.flac"},
       .expected_summary = "Convert 4 audio file(s) to FLAC with preset archive_flac."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs::JobRequest request = convert_request(c.inputs, c.options, c.preset);
    // The output folder is set in every case, also for the modes that must ignore it. The expected
    // paths would show it if they did not.
    request.output_dir = dir / "Out";
    auto plan = plan_request(request);
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(relative_texts(plan->outputs, dir.path()), c.expected_outputs);
    EXPECT_EQ(plan->summary, c.expected_summary);
  }
}

TEST(AudioConvertPlan, RefusalsInOrder) {
  TempDir dir;
  touch(dir / "a.wav");
  touch(dir / "pics/a.png");
  touch(dir / "notes.txt");
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::map<std::string, std::string> options;
    std::string expected;
    // Left empty, the request names no folder at all. A case can also give an empty path, which is
    // a value that is present and must be refused just the same.
    std::optional<fs::path> output_dir = {};
  };
  // The first case has two faults, no output folder and no audio among the inputs. The expected
  // message shows that the destination is checked before the inputs are searched.
  const Case cases[] = {
      {"output folder mode without a folder", {dir / "pics"},
       {{"destination_mode", "directory"}},
       "Choose the folder where the converted audio files should be saved."},
      // Not the working folder of the process, where nobody chose to write.
      {"an output folder of empty text", {dir / "a.wav"}, {{"destination_mode", "directory"}},
       "Choose the folder where the converted audio files should be saved.", fs::path()},
      {"a folder of pictures", {dir / "pics"}, {},
       "No supported audio files were found in the selected items."},
      {"a text file and a missing folder", {dir / "notes.txt", dir / "gone"}, {},
       "No supported audio files were found in the selected items."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs::JobRequest request = convert_request(c.inputs, c.options);
    request.output_dir = c.output_dir;
    auto plan = plan_request(request);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), c.expected);
  }
}

TEST(AudioConvertPlan, SecondWalkAddsVideosEndsOnLinkCyclesAndFailsOnUnreadableFolders) {
  TempDir dir;
  const fs::path folder = dir / "mix";
  touch(folder / "clip.MP4");
  touch(folder / "song.mp3");
  touch(folder / "sub/deeper/film.mkv");
  // The link leads back to the top folder, so a walk that followed it without keeping track would
  // not end, or would list the same files again.
  fs::create_directory_symlink(folder, folder / "sub/loop");
  // The FIFO has a video's extension but is no regular file. It must be missing from the inputs,
  // as reading from it would wait for a writer.
  ASSERT_EQ(::mkfifo((folder / "sub/pipe.mp4").c_str(), 0600), 0);
  auto plan = plan_request(convert_request({folder}));
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(relative_texts(plan->inputs, folder),
            (std::vector<std::string>{"clip.MP4", "song.mp3", "sub/deeper/film.mkv"}));

  // A subfolder refusing access is skipped by the audio walk but ends the video walk.
  const fs::path locked = folder / "sub/deeper";
  // The refusal is injected, since removing the permission on disk has no effect when the tests
  // run as root. Just the listing of this one folder fails with EACCES; an error number of 0 lets
  // every other operation through.
  platform::set_file_fault([&](platform::FileOperation operation, const fs::path& path) {
    const bool is_refused = operation == platform::FileOperation::list && path == locked;
    return platform::FileFault{.error_number = is_refused ? EACCES : 0};
  });
  auto refused = plan_request(convert_request({folder}));
  // The hook is removed before anything is checked. A failed fatal assertion would otherwise leave
  // it in place for later tests, holding references to locals that no longer exist.
  platform::set_file_fault(nullptr);
  ASSERT_FALSE(refused.ok());
  // The message names the folder the user picked and not the subfolder that refused.
  EXPECT_EQ(refused.error(), "Failed to inspect input directory '" + folder.string() +
                                 "': " + platform::system_error_text(EACCES));
}

TEST(AudioConvertPlan, SameNamesAndTheFilesOfTheJob) {
  TempDir dir;
  touch(dir / "a.mp3");
  touch(dir / "a.wav");
  touch(dir / "a.flac");
  touch(dir / "song.mp3");
  // The link has exactly the name the conversion of "song.mp3" would write to, so opening that
  // output for writing would destroy the input.
  fs::create_symlink(dir / "song.mp3", dir / "song-converted.mp3");
  ASSERT_EQ(::mkfifo((dir / "x.mp3").c_str(), 0600), 0);

  // Unique names: the second of two inputs meeting on one name moves on.
  auto unique = plan_request(convert_request({dir / "a.wav", dir / "a.mp3"}));
  ASSERT_TRUE(unique.ok()) << unique.error();
  ASSERT_EQ(unique->outputs.size(), 2U);
  EXPECT_EQ(unique->outputs[0], dir / "a-converted.mp3");
  // Just the beginning is compared, since this test does not fix what follows the marker.
  EXPECT_TRUE(text::starts_with(unique->outputs[1].filename().string(), "a-converted-cvnl-"));

  // Overwrite mode still makes two files of two inputs.
  const std::map<std::string, std::string> overwrite = {{"conflict_mode", "overwrite"}};
  auto two = plan_request(convert_request({dir / "a.wav", dir / "a.flac"}, overwrite));
  ASSERT_TRUE(two.ok()) << two.error();
  ASSERT_EQ(two->outputs.size(), 2U);
  EXPECT_EQ(two->outputs[0], dir / "a-converted.mp3");
  EXPECT_TRUE(text::starts_with(two->outputs[1].filename().string(), "a-converted-cvnl-"));

  // An output that is a link to the input is refused in overwrite mode, and a FIFO is skipped.
  auto linked = plan_request(convert_request({dir / "song.mp3", dir / "x.mp3"}, overwrite));
  // The check has to look at the file behind the link, because the two paths differ as text. One
  // such output refuses the whole job before anything is converted.
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), "Output path '" + (dir / "song-converted.mp3").string() +
                                "' would overwrite the input file.");
  // With the FIFO as the sole input nothing is left after skipping it, so the answer is the same
  // as for a folder without audio.
  auto fifo_only = plan_request(convert_request({dir / "x.mp3"}));
  EXPECT_EQ(fifo_only.error(), "No supported audio files were found in the selected items.");
}

TEST(AudioConvertPlan, OutputRootByMode) {
  TempDir dir;
  touch(dir / "Music/a.wav");
  touch(dir / "other/b.wav");
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    const char* mode;
    std::string expected;
  };
  // The root is the one folder that holds the results. A job that writes into two new folders has
  // no such place, so the last case gives an empty text.
  const Case cases[] = {
      {"in place", {dir / "other/b.wav"}, "in_place_suffix", (dir / "other").string()},
      {"output folder", {dir / "Music"}, "output_directory", (dir / "Out").string()},
      {"new folder of one picked folder", {dir / "Music"}, "new_folder",
       (dir / "Music/converted").string()},
      {"new folder of a folder and a loose file", {dir / "Music", dir / "other/b.wav"},
       "new_folder", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs::JobRequest request = convert_request(c.inputs, {{"destination_mode", c.mode}});
    // The trailing slash is deliberate: the expected root is written without it.
    request.output_dir = dir / "Out/";
    // The options are read separately here because the root is worked out from both the options
    // and the plan.
    auto options = read_audio_convert_options(request);
    ASSERT_TRUE(options.ok());
    auto plan = plan_audio_convert(*options);
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(audio_convert_output_root(*options, *plan), c.expected);
  }
}

// Fake ffmpeg runs pass over the pass that measures an input's length, which has no output.
constexpr const char* kPassTheLengthPass = "case \"$*\" in *'-f null'*) exit 0;; esac\n";

TEST(AudioConvertProgress, EachFileOpensWhereTheLastEnded) {
  TempDir dir;
  testing::FakeHelpers fakes;
  testing::add_media_ffprobe(fakes);
  // The shell loop runs through all arguments and leaves the last one, the output path, in its
  // variable. One byte written there is enough to stand for a finished conversion.
  fakes.add_script("ffmpeg", std::string(kPassTheLengthPass) +
                                 "for last; do :; done\nprintf x > \"$last\"\n");
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    touch(dir / name);
  }
  auto options = read_audio_convert_options(
      convert_request({dir / "a.wav", dir / "b.wav", dir / "c.wav"}));
  ASSERT_TRUE(options.ok());
  std::vector<jobs::JobProgress> updates;
  jobs::JobContext context;
  // The callback stores into a local list, which lives longer than the run that calls it.
  context.progress = [&](const jobs::JobProgress& update) { updates.push_back(update); };
  const jobs::RunResult result = run_audio_convert(*options, context);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Finished converting 3 audio file(s) to MP3.");
  EXPECT_EQ(result.summary, "Convert 3 audio file(s) to MP3 with preset music_mp3.");
  EXPECT_EQ(result.output_root, dir.path().string());
  struct Expected {
    const char* message;
    float progress;
    std::uint32_t completed;
    std::optional<float> file_progress;
  };
  // The bar runs from 0.05 to 0.95, so three files take 0.3 each: 0.05, 0.35, 0.65 and 0.95. Each
  // file reports once at its start and once at its end, and its start repeats the value at which
  // the file before it ended, so the bar does not jump. The file progress is the share of finished
  // files, 1/3 after the first.
  const Expected expected[] = {
      {"Getting your audio task ready.", 0.05F, 0, std::nullopt},
      {"Converting a.wav", 0.05F, 0, 0.0F},
      {"Converting a.wav", 0.35F, 1, 1.0F / 3},
      {"Converting b.wav", 0.35F, 1, 1.0F / 3},
      {"Converting b.wav", 0.65F, 2, 2.0F / 3},
      {"Converting c.wav", 0.65F, 2, 2.0F / 3},
      {"Converting c.wav", 0.95F, 3, 1.0F},
  };
  // The sizes must match before the loop, which uses one index for both lists.
  ASSERT_EQ(updates.size(), std::size(expected));
  for (std::size_t i = 0; i < updates.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(updates[i].message, expected[i].message);
    // The overall value is a sum of fractions and is compared with a small tolerance; the file
    // progress below is compared exactly.
    EXPECT_FLOAT_EQ(updates[i].progress, expected[i].progress);
    EXPECT_EQ(updates[i].completed_files, expected[i].completed);
    EXPECT_EQ(updates[i].total_files, 3U);
    EXPECT_EQ(updates[i].current_file_progress, expected[i].file_progress);
    EXPECT_FALSE(updates[i].bytes_saved);
  }
}

// The input's probe runs beside ffmpeg, for the length the written file must have; when the
// run fails, the input's reason stands for ffmpeg's.
TEST(AudioConvertProgress, AFailedRunGivesItsInputsReason) {
  TempDir dir;
  testing::FakeHelpers fakes;
  // The fake ffprobe adds each path it is asked about to this log, which shows afterwards which
  // files were probed.
  const fs::path probed = fakes.dir() / "probed.txt";
  // Every file holds sound, except one named "silent": it holds picture only.
  fakes.add_script("ffprobe",
                   "for last; do :; done\necho \"$last\" >> " + testing::shell_quoted(probed) +
                       "\ncase \"$last\" in *silent*) printf 'codec_type=video\\n'; exit 0 ;; "
                       "esac\nprintf 'codec_type=audio\\nsample_rate=44100\\nnb_read_packets=9\\n"
                       "format_name=mp3\\nduration=1.0\\n'\n");
  // The input follows the quiet arguments, "-y" and "-i": the seventh.
  fakes.add_script("ffmpeg", std::string(kPassTheLengthPass) +
                                 "for last; do :; done\ncase \"$7\" in *silent*) echo 'Output "
                                 "file does not contain any stream' >&2; exit 1 ;; esac\n"
                                 "printf x > \"$last\"\n");
  touch(dir / "a.wav");
  touch(dir / "b-silent.wav");
  auto options = read_audio_convert_options(convert_request({dir / "a.wav", dir / "b-silent.wav"}));
  ASSERT_TRUE(options.ok());
  const jobs::RunResult result = run_audio_convert(*options, jobs::JobContext{});
  // One good file is enough for the job to succeed. The other is reported through the skipped
  // names and reasons.
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"a-converted.mp3"});
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"b-silent.wav"});
  // The text ffmpeg printed about its output is replaced by a reason that speaks about the user's
  // own file.
  EXPECT_EQ(result.skipped_file_reasons,
            std::vector<std::string>{"This file has no audio track."});
  const std::string log = testing::read_file(probed);
  EXPECT_NE(log.find((dir / "a.wav").string()), std::string::npos) << log;
  EXPECT_NE(log.find((dir / "b-silent.wav").string()), std::string::npos) << log;
  // The result is probed too, while it still has its working name, so a bad result can be refused
  // before it takes the final name.
  EXPECT_NE(log.find(".corvanthel-partial-"), std::string::npos) << log;
}

// Runs with the real ffmpeg; CORVANTHEL_TOOLS_DIR is cleared so the system helpers serve.
class AudioConvertRun : public ::testing::Test {
 protected:
  // The setting is restored when the test ends, and each test gets its own folder below.
  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
  TempDir dir_;
};

// One preset on a one-second 22050 Hz mono tone and the codec, channels and rate it must give.
// Each preset is its own test, so the real runs spread over the test processes.
struct PresetCase {
  const char* preset;
  const char* codec;
  int channels;
  int rate;
};

// The case's name in the test listing and in failures.
void PrintTo(const PresetCase& c, std::ostream* out) { *out << c.preset; }

// The rates are those the arguments ask for, with one exception: "archive_flac" sets none and so
// keeps the tone's 22050 Hz. The channel count comes from the preset in all rows, so one channel
// becomes two where the preset says so.
const PresetCase kPresetCases[] = {
    {"voice_notes_mp3", "mp3", 1, 44100},  {"podcast_mp3", "mp3", 1, 44100},
    {"music_mp3", "mp3", 2, 44100},        {"music_mp3_320", "mp3", 2, 44100},
    {"spoken_aac", "aac", 1, 44100},       {"balanced_aac", "aac", 2, 44100},
    {"high_quality_aac", "aac", 2, 48000}, {"archive_flac", "flac", 2, 22050},
    {"music_master_flac", "flac", 2, 48000}, {"spoken_ogg", "vorbis", 1, 44100},
    {"music_ogg", "vorbis", 2, 44100},     {"sharing_ogg", "vorbis", 2, 44100},
    {"elevator_wav", "pcm_u8", 1, 44100},  {"editing_wav", "pcm_s16le", 2, 48000},
    {"studio_wav", "pcm_s24le", 2, 48000},
};

class AudioConvertRunPreset : public AudioConvertRun,
                              public ::testing::WithParamInterface<PresetCase> {};

TEST_P(AudioConvertRunPreset, MakesItsFormat) {
  const PresetCase& c = GetParam();
  const fs::path tone = dir_.path() / "tone.wav";
  // The low rate and single channel differ from what most presets produce, so an argument that had
  // no effect would show in the probed result.
  testing::make_tone(tone, 1.0, 22050, 1);
  const fs::path out = dir_.path() / "out";
  jobs::JobRequest request =
      convert_request({tone}, {{"destination_mode", "output_directory"}}, c.preset);
  request.output_dir = out;
  auto options = read_audio_convert_options(request);
  ASSERT_TRUE(options.ok());
  const jobs::RunResult result = run_audio_convert(*options, jobs::JobContext{});
  ASSERT_TRUE(result.ok) << result.message;
  // This must be fatal, as the first name is used right after it.
  ASSERT_EQ(result.file_names.size(), 1U);
  const testing::AudioFacts facts = testing::probe_audio(out / result.file_names[0]);
  EXPECT_EQ(facts.codec, c.codec);
  EXPECT_EQ(facts.channels, c.channels);
  EXPECT_EQ(facts.sample_rate, c.rate);
}

// The preset id becomes the test's name. GoogleTest accepts letters, digits and underscores there
// and needs each name to be unique, which a new preset's row has to respect.
INSTANTIATE_TEST_SUITE_P(EveryPreset, AudioConvertRunPreset, ::testing::ValuesIn(kPresetCases),
                         [](const ::testing::TestParamInfo<PresetCase>& info) {
                           return std::string(info.param.preset);
                         });

// The preset that keeps the source's rate keeps it up to 192 kHz: a DSD recording, which
// decodes at 705600 Hz, is archived at 192 kHz; every other rate keeps its arguments.
TEST_F(AudioConvertRun, ArchiveOfADsdRecording) {
  const AudioConvertPreset& archive = audio_convert_preset(*audio_preset_index("archive_flac"));
  using Args = std::vector<std::string>;
  // These are the arguments without a rate. They must stay the same for 96000 Hz, which lies below
  // the limit, and for a rate of 0.
  const Args kept = {"-y", "-i", "/in/a.wav", "-vn", "-c:a", "flac", "-ac", "2", "-f", "flac",
                     "/out/a.flac"};
  EXPECT_EQ(build_audio_convert_args("/in/a.wav", "/out/a.flac", archive, 96000), kept);
  EXPECT_EQ(build_audio_convert_args("/in/a.wav", "/out/a.flac", archive, 0), kept);
  // Above the limit the rate is inserted between the codec and the channel count, in the same
  // place where the other presets have theirs.
  EXPECT_EQ(build_audio_convert_args("/in/a.wav", "/out/a.flac", archive, 705600),
            (Args{"-y", "-i", "/in/a.wav", "-vn", "-c:a", "flac", "-ar", "192000", "-ac", "2",
                  "-f", "flac", "/out/a.flac"}));

  const fs::path dsd = dir_.path() / "take.wav";
  testing::make_dsd_media(dsd);
  auto options = read_audio_convert_options(convert_request({dsd}, {}, "archive_flac"));
  ASSERT_TRUE(options.ok());
  // The checks above pass the rate in by hand. Here the run has to find the recording's rate
  // itself and hand it to the argument builder.
  const jobs::RunResult result = run_audio_convert(*options, jobs::JobContext{});
  ASSERT_TRUE(result.ok) << result.message;
  ASSERT_EQ(result.file_names, std::vector<std::string>{"take-converted.flac"});
  const testing::AudioFacts facts = testing::probe_audio(dir_.path() / "take-converted.flac");
  EXPECT_EQ(facts.codec, "flac");
  EXPECT_EQ(facts.sample_rate, 192000);
}

TEST_F(AudioConvertRun, OddNamesKeepTheirBytes) {
  const fs::path odd = dir_.path() / "caf\xe9.wav";  // Latin-1, not UTF-8
  testing::make_tone(odd, 0.3);
  testing::make_tone(dir_.path() / "-x.mp3", 0.3);
  const fs::path saved_cwd = fs::current_path();
  // The inputs must be given as bare names, because "-x.mp3" could be taken for an option by
  // ffmpeg, which a full path would hide. That requires changing the working folder of the whole
  // process.
  fs::current_path(dir_.path());
  auto options = read_audio_convert_options(
      convert_request({"caf\xe9.wav", "-x.mp3"}, {}, "podcast_mp3"));
  ASSERT_TRUE(options.ok());
  const jobs::RunResult result = run_audio_convert(*options, jobs::JobContext{});
  // The working folder is restored before the first fatal check, so a failure cannot leave later
  // tests running in a folder that is about to be deleted.
  fs::current_path(saved_cwd);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.output_count, 2);
  EXPECT_EQ(testing::probe_audio(dir_.path() / "caf\xe9-converted.mp3").codec, "mp3");
  EXPECT_EQ(testing::probe_audio(dir_.path() / "-x-converted.mp3").codec, "mp3");
  // The results are sorted by name and not by the order of the request: "-" comes before "c".
  EXPECT_EQ(result.file_names[0], "-x-converted.mp3");
  // Two forms of the name are checked. The file on disk keeps the byte 0xE9, while the reported
  // name must be valid UTF-8 and shows the replacement character instead.
  EXPECT_EQ(result.file_names[1], "caf\xef\xbf\xbd-converted.mp3");
}

// A tone cut short by a full disk is refused with the disk's reason; nothing is left there.
TEST_F(AudioConvertRun, AFullDiskFailsTheFileAndLeavesNothing) {
  const fs::path full = dir_.path() / "full";
  // The small file system fills up for real, so the error comes from the system itself. Where
  // mounting is not allowed the test is skipped, with the refusal as its reason.
  const testing::ScopedMount mount = testing::ScopedMount::tmpfs(full, "48k");
  if (!mount.is_mounted()) {
    GTEST_SKIP() << mount.refusal();
  }
  const fs::path tone = dir_.path() / "tone.wav";
  // The tone lies outside the small disk and is long enough to overflow it. As WAV with 48000
  // samples a second, two channels and two bytes each, it needs 192000 bytes a second, about 11.5
  // MB for the minute against 48 KiB of space.
  testing::make_tone(tone, 60.0);
  for (const char* preset : {"spoken_ogg", "editing_wav"}) {
    SCOPED_TRACE(preset);
    jobs::JobRequest request =
        convert_request({tone}, {{"destination_mode", "output_directory"}}, preset);
    request.output_dir = full;
    auto options = read_audio_convert_options(request);
    ASSERT_TRUE(options.ok());
    const jobs::RunResult result = run_audio_convert(*options, jobs::JobContext{});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              "None of the selected audio files could be converted. Check your files and try "
              "again.");
    // The comparison goes through a string view because comparing two character pointers would
    // compare addresses.
    const std::string extension = preset == std::string_view("spoken_ogg") ? "ogg" : "wav";
    // The reason names the file the user would have received and not the partial file that was
    // being written.
    EXPECT_EQ(result.skipped_file_reasons,
              std::vector<std::string>{"Could not write '" +
                                       (full / ("tone-converted." + extension)).string() +
                                       "': No space left on device."});
    // The partial file must be removed on failure. The second preset also depends on it, since it
    // starts on the same disk.
    EXPECT_TRUE(fs::is_empty(full));
  }
}

// The written file must be as long as the input's sound, not its container: a clip whose
// picture runs on past its sound converts.
TEST_F(AudioConvertRun, TheSoundsOwnLengthIsTheOneChecked) {
  const fs::path clip = dir_.path() / "clip.mkv";
  // The picture lasts 3 seconds and the sound 1 second, so the container reports about 3. A
  // correct result of about 1 second would look cut short if it were measured against that.
  testing::run_ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i "
                      "sine=duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a flac " +
                      testing::shell_quoted(clip));
  const fs::path mp4 = dir_.path() / "clip.mp4";
  // The same streams are put into an MP4 as well, so the sound's length has to be found in two
  // kinds of container.
  testing::run_ffmpeg("-i " + testing::shell_quoted(clip) + " -c:v copy -c:a aac " +
                      testing::shell_quoted(mp4));
  auto options = read_audio_convert_options(convert_request({clip, mp4}, {}, "podcast_mp3"));
  ASSERT_TRUE(options.ok());
  const jobs::RunResult result = run_audio_convert(*options, jobs::JobContext{});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.skipped_file_reasons, std::vector<std::string>{});
  EXPECT_EQ(result.output_count, 2);
}

TEST_F(AudioConvertRun, ThroughTheHeadlessHostAndTheCommandLineMode) {
  const fs::path tone = dir_.path() / "tone.flac";
  testing::make_tone(tone, 0.5);
  // The request gives no destination, so the default applies and the result appears beside the
  // input.
  const Json snapshot = testing::start_job_and_wait(
      {{"tool_id", "audio_convert"},
       {"inputs", Json::array({tone.string()})},
       {"urls", Json::array()},
       {"dry_run", false},
       {"preset", "spoken_ogg"}});
  EXPECT_EQ(snapshot["state"], "finished") << snapshot.dump();
  EXPECT_EQ(testing::probe_audio(dir_.path() / "tone-converted.ogg").codec, "vorbis");

  // The command line names the tool in two parts, the group and the action. The input is the same
  // as before, but the other format gives another extension, so the two results do not meet.
  auto ran = app::run_cli(
      {"mode=cli", "tool=audio", "action=convert", "preset=editing_wav", tone.string()},
      tool_table());
  ASSERT_TRUE(ran.ok()) << ran.error();
  // There are two levels of success: the check above says that the command line was understood and
  // run, this one that the conversion itself worked.
  EXPECT_TRUE(ran->ok) << ran->message;
  EXPECT_EQ(ran->message, "Finished converting 1 audio file(s) to WAV.");
  EXPECT_EQ(testing::probe_audio(dir_.path() / "tone-converted.wav").codec, "pcm_s16le");
}

}  // namespace
}  // namespace corvanthel::tools
