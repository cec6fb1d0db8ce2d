// Sound the encoders refuse as it is still makes an output in every tool that encodes it: a rate
// at which libvorbis cannot reach 192k, and channels without a layout, which aac refuses (a
// 16 kHz mono Speex tone has both).
// real_helpers: MediaSoundFitReal
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "core/jobs/job_runner.hpp"
#include "core/tools/tool_table.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// One tool's request on Speex files it makes in `dir`, writing into `dir` / "out", and the
// first sound of the output it must give.
struct SoundCase {
  // Also the suffix of the test's name, so it may hold only letters, digits and underscores, and
  // no two cases may share one.
  const char* name;
  // Called inside the test body, not while the table is built: it writes the input files into that
  // test's own folder and then returns the request that names them.
  std::function<jobs::JobRequest(const fs::path& dir)> request;
  const char* expected_codec;
  int expected_sample_rate;  // 0: not checked
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as the raw bytes of the struct, the std::function included.
void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }

// Outputs go to "out", apart from the inputs in `dir`, so the test can count what the tool wrote
// without sorting out the sources first.
jobs::JobRequest folder_request(const char* tool_id, std::vector<fs::path> inputs,
                                const fs::path& dir) {
  jobs::JobRequest request;
  request.tool_id = tool_id;
  request.inputs = std::move(inputs);
  request.output_dir = dir / "out";
  request.options = {{"destination_mode", "output_directory"}};
  return request;
}

jobs::JobRequest audio_edit_request(const fs::path& input, const fs::path& dir,
                                    const char* operations) {
  jobs::JobRequest request = folder_request("audio_edit", {input}, dir);
  request.options["operations"] = operations;
  return request;
}

// Makes the clip as well as the request, so a case needs no other set-up. The preset and the
// output format have to agree, as both are handed to the tool as they are.
jobs::JobRequest convert_request(const fs::path& dir, const char* preset, const char* format) {
  testing::make_speex_media(dir / "clip.mkv", 1.0, true);
  jobs::JobRequest request = folder_request("video_convert", {dir / "clip.mkv"}, dir);
  request.preset = preset;
  request.options["output_format"] = format;
  return request;
}

// The Vorbis cases expect 44100 Hz from a 16 kHz source, so the rate must have been raised on the
// way. The aac cases leave the rate open and are held to the codec and the single channel.
const SoundCase kSoundCases[] = {
    {"audio_edit_louder_into_ogg",
     [](const fs::path& dir) {
       testing::make_speex_media(dir / "voice.ogg");
       return audio_edit_request(
           dir / "voice.ogg", dir,
           R"([{"kind":"volume","volume_percent":125},{"kind":"normalize"}])");
     },
     "vorbis", 44100},
    {"audio_edit_fade_into_ogg",
     [](const fs::path& dir) {
       testing::make_speex_media(dir / "voice.ogg");
       return audio_edit_request(
           dir / "voice.ogg", dir,
           R"([{"kind":"fade","fade_in_seconds":0.2,"fade_out_seconds":0.2}])");
     },
     "vorbis", 44100},
    {"audio_edit_combine_into_ogg",
     [](const fs::path& dir) {
       // The two sources sit in a folder of their own and that folder is the one input. The merge
       // must then leave a single file in "out", which the count in the test relies on.
       testing::make_speex_media(dir / "in/a.ogg");
       testing::make_speex_media(dir / "in/b.ogg");
       return audio_edit_request(dir / "in", dir, R"([{"kind":"merge"},{"kind":"normalize"}])");
     },
     "vorbis", 44100},
    {"audio_edit_speed_into_m4a",
     [](const fs::path& dir) {
       testing::make_speex_media(dir / "voice.m4a");
       return audio_edit_request(dir / "voice.m4a", dir,
                                 R"([{"kind":"speed","speed_multiplier":1.25}])");
     },
     "aac", 0},
    {"video_from_audio",
     [](const fs::path& dir) {
       testing::make_speex_media(dir / "voice.ogg", 1.5);
       // One 64x64 frame of plain red is enough of a picture: the case is about the sound track,
       // and the picture is there because the request names a visual input.
       testing::run_ffmpeg("-f lavfi -i color=red:s=64x64:d=1 -frames:v 1 " +
                           testing::shell_quoted(dir / "cover.png"));
       jobs::JobRequest request = folder_request("video_from_audio", {dir / "voice.ogg"}, dir);
       request.visual_inputs = {dir / "cover.png"};
       return request;
     },
     "aac", 0},
    {"video_convert_mp4",
     [](const fs::path& dir) { return convert_request(dir, "mp4_balanced", "mp4"); }, "aac", 0},
    {"video_convert_audio_only",
     [](const fs::path& dir) { return convert_request(dir, "audio_only_balanced", "audio_only"); },
     "aac", 0},
    {"video_edit_filters",
     [](const fs::path& dir) {
       testing::make_speex_media(dir / "clip.mkv", 1.0, true);
       jobs::JobRequest request = folder_request("video_edit", {dir / "clip.mkv"}, dir);
       request.options["operations"] = R"([{"kind":"fade","fade_in_seconds":0.2,)"
                                       R"("fade_out_seconds":0.2,"also_fade_audio":true}])";
       return request;
     },
     "aac", 0},
    {"video_edit_music_mix",
     [](const fs::path& dir) {
       testing::make_speex_media(dir / "clip.mkv", 1.0, true);
       // The music is made with other settings than the clip's Speex sound, yet the test still
       // expects one channel: the mix has to come out in the clip's mono form.
       testing::make_tone(dir / "music.wav", 1.0, 44100, 2);
       jobs::JobRequest request = folder_request("video_edit", {dir / "clip.mkv"}, dir);
       // The path is pasted into the JSON text without escaping, so it must hold no quote or
       // backslash.
       request.options["operations"] =
           R"([{"kind":"background_music","music_path":")" + (dir / "music.wav").string() +
           R"("}])";
       return request;
     },
     "aac", 0},
};

// Runs with the real ffmpeg and ffprobe; CORVANTHEL_TOOLS_DIR is cleared so the system helpers
// serve.
class MediaSoundFitReal : public ::testing::TestWithParam<SoundCase> {
 protected:
  testing::ScopedEnv tools_{"CORVANTHEL_TOOLS_DIR", std::nullopt};
};

TEST_P(MediaSoundFitReal, MakesTheOutput) {
  const SoundCase& c = GetParam();
  TempDir dir;
  // The folder has to exist before this call, which writes the sources into it, and to outlive the
  // probing of the output below.
  const jobs::JobRequest request = c.request(dir.path());
  const jobs::RunResult result = jobs::run_job(request, jobs::JobContext{}, tool_table());
  ASSERT_TRUE(result.ok) << result.message;
  // Checked apart from `ok`, so that a run which reports success but lists a skipped input still
  // fails here.
  EXPECT_TRUE(result.skipped_file_names.empty());
  const std::vector<std::string> written = testing::file_names_in(dir / "out");
  // Fatal, because the next line indexes the first name and would read past an empty list.
  ASSERT_EQ(written.size(), 1U);
  const testing::AudioFacts sound = testing::probe_audio(dir / "out" / written[0]);
  EXPECT_EQ(sound.codec, c.expected_codec);
  EXPECT_EQ(sound.channels, 1);
  if (c.expected_sample_rate != 0) {
    EXPECT_EQ(sound.sample_rate, c.expected_sample_rate);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEncodingTool, MediaSoundFitReal, ::testing::ValuesIn(kSoundCases),
                         [](const ::testing::TestParamInfo<SoundCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvanthel::tools
