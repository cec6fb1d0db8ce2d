// "video_convert" presets: every row's argument list, the scale and frame-rate variants, the
// id and format-word lookups and the facts that set the rows apart.
#include "core/tools/media/video_convert_presets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace corvanthel::tools {
namespace {

// Splits an expected command line at blanks; none of these arguments holds one.
std::vector<std::string> words(std::string_view line) {
  // The extraction skips runs of blanks, so an empty part in the middle of a line leaves no empty
  // element: "copy  -f" gives "copy" and "-f". The lossless copy test joins its optional arguments
  // in this way.
  std::vector<std::string> out;
  std::istringstream stream{std::string(line)};
  for (std::string word; stream >> word;) {
    out.push_back(word);
  }
  return out;
}

// Builds the list for a preset looked up by id, with the plain words IN and OUT as paths. A helper
// that returns a value cannot use ASSERT, so an unknown id records a failure and gives an empty
// list, which then fails the caller's comparison too, and the empty optional is not read.
std::vector<std::string> args_of(std::string_view id, std::string_view scale = "",
                                 std::string_view fps = "") {
  const auto preset = video_convert_presets(id);
  EXPECT_TRUE(preset.has_value()) << id;
  return preset ? video_convert_args(*preset, scale, fps, "IN", "OUT")
                : std::vector<std::string>{};
}

// Each row is compared as a whole ordered list, so a moved, missing or extra argument fails as
// surely as a wrong value. A new preset needs a row here and a new count at the end.
TEST(VideoConvertArgs, EveryPresetWithoutScaleOrFps) {
  struct Case {
    const char* id;
    const char* expected;
  };
  // The libx264 and libx265 rows round each side down to an even number: a width of 333 gives
  // trunc(333/2)*2 = 332. The GIF and audio rows carry no "-f", so there ffmpeg picks the
  // container from the output's extension.
  const Case cases[] = {
      {"mp4_small_file", "-y -i IN -c:v libx264 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 29 -preset fast -movflags +faststart -c:a aac -b:a 96k -f mp4 OUT"},
      {"mp4_balanced", "-y -i IN -c:v libx264 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 24 -preset medium -movflags +faststart -c:a aac -b:a 128k -f mp4 OUT"},
      {"mp4_high_quality", "-y -i IN -c:v libx264 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 21 -preset medium -movflags +faststart -c:a aac -b:a 160k -f mp4 OUT"},
      {"mp4_best_quality", "-y -i IN -c:v libx264 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 18 -preset slow -movflags +faststart -c:a aac -b:a 192k -f mp4 OUT"},
      {"mkv_efficient", "-y -i IN -c:v libx265 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 27 -preset medium -x265-params log-level=error -c:a aac -b:a 128k -f matroska OUT"},
      {"mkv_high_quality", "-y -i IN -c:v libx265 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 22 -preset medium -x265-params log-level=error -c:a aac -b:a 160k -f matroska OUT"},
      {"mkv_best_quality", "-y -i IN -c:v libx265 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 18 -preset slow -x265-params log-level=error -c:a aac -b:a 192k -f matroska OUT"},
      {"mkv_lossless_archive", "-y -fflags +genpts -i IN -c copy -f matroska OUT"},
      {"mov_balanced", "-y -i IN -c:v libx264 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 24 -preset medium -movflags +faststart -c:a aac -b:a 128k -f mov OUT"},
      {"mov_high_quality", "-y -i IN -c:v libx264 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 20 -preset medium -movflags +faststart -c:a aac -b:a 160k -f mov OUT"},
      {"mov_best_quality", "-y -i IN -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -movflags +faststart -c:a pcm_s16le -f mov OUT"},
      {"webm_small_fast", "-y -i IN -c:v libvpx-vp9 -b:v 0 -crf 36 -c:a libopus -b:a 96k -f webm OUT"},
      {"webm_balanced", "-y -i IN -c:v libvpx-vp9 -b:v 0 -crf 30 -c:a libopus -b:a 128k -f webm OUT"},
      {"webm_best_quality", "-y -i IN -c:v libvpx-vp9 -b:v 0 -crf 23 -c:a libopus -b:a 160k -f webm OUT"},
      {"avi_small_file", "-y -i IN -c:v libx264 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 28 -preset fast -bf 0 -c:a libmp3lame -b:a 96k -f avi OUT"},
      {"avi_balanced", "-y -i IN -c:v libx264 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 23 -preset medium -bf 0 -c:a libmp3lame -b:a 128k -f avi OUT"},
      {"avi_high_compatibility", "-y -i IN -c:v mjpeg -pix_fmt yuvj420p -b:v 12M -c:a pcm_s16le -f avi OUT"},
      {"gif_tiny", "-y -i IN -an -vf fps=10,scale=w='min(320,iw)':h='min(320,ih)':force_original_aspect_ratio=decrease:flags=lanczos,split[s0][s1];[s0]palettegen=max_colors=64[p];[s1][p]paletteuse -loop 0 OUT"},
      {"gif_small_fast", "-y -i IN -an -vf fps=10,scale=w='min(480,iw)':h='min(480,ih)':force_original_aspect_ratio=decrease:flags=lanczos,split[s0][s1];[s0]palettegen=max_colors=128[p];[s1][p]paletteuse -loop 0 OUT"},
      {"gif_balanced", "-y -i IN -an -vf fps=18,scale=w='min(720,iw)':h='min(720,ih)':force_original_aspect_ratio=decrease:flags=lanczos,split[s0][s1];[s0]palettegen=max_colors=192[p];[s1][p]paletteuse -loop 0 OUT"},
      {"gif_best_quality", "-y -i IN -an -vf fps=30,scale=w='min(1280,iw)':h='min(1280,ih)':force_original_aspect_ratio=decrease:flags=lanczos,split[s0][s1];[s0]palettegen=max_colors=256[p];[s1][p]paletteuse -loop 0 OUT"},
      {"audio_only_small_file", "-y -i IN -vn -c:a aac -b:a 96k -movflags +faststart OUT"},
      {"audio_only_balanced", "-y -i IN -vn -c:a aac -b:a 192k -movflags +faststart OUT"},
      {"audio_only_high_quality", "-y -i IN -vn -c:a aac -b:a 320k -movflags +faststart OUT"},
  };
  // Holds views of the ids in the table above, which are string literals and so outlive the set.
  std::set<std::string_view> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(args_of(c.id), words(c.expected));
    covered.insert(c.id);
  }
  const auto ids = video_convert_preset_ids();
  // Comparing sets catches a preset without a row as well as a row without a preset. A set hides
  // an id that is listed twice, which the count of 24 on the next line would show.
  EXPECT_EQ(covered, std::set<std::string_view>(ids.begin(), ids.end()));
  EXPECT_EQ(ids.size(), 24U);
}

// Channels without a layout get "-ac" after the sound's bitrate where the preset encodes the
// sound with aac; every other preset, and every sound with a layout, keeps its list.
TEST(VideoConvertArgs, ChannelCountOnlyForAacAndSoundWithoutALayout) {
  // The two formats differ in the unknown-layout flag alone, so a difference between their
  // argument lists can come from nothing else.
  const AudioFormat unnamed{.sample_rate = 16000, .channels = 1, .is_layout_unknown = true};
  const AudioFormat named{.sample_rate = 16000, .channels = 1};
  std::size_t stated = 0;
  for (std::string_view id : video_convert_preset_ids()) {
    SCOPED_TRACE(id);
    const VideoConvertPreset preset = *video_convert_presets(id);
    const std::vector<std::string> plain = video_convert_args(preset, "", "", "IN", "OUT");
    EXPECT_EQ(video_convert_args(preset, "", "", "IN", "OUT", named), plain);
    std::vector<std::string> expected = plain;
    const std::string_view encoder = video_convert_audio_encoder(preset);
    if (encoder == "aac") {
      // The expected list is made from the preset's own plain list, so this test checks only where
      // the channel count goes and leaves the other arguments to the table above.
      const auto bitrate = std::find(expected.begin(), expected.end(), "-b:a");
      ASSERT_NE(bitrate, expected.end());
      // Two steps on from "-b:a" is the place after its value: "-b:a 96k" becomes "-b:a 96k -ac
      // 1". The insertion may move the vector's storage, so the iterator must not be used after
      // it.
      expected.insert(bitrate + 2, {"-ac", "1"});
      ++stated;
    }
    EXPECT_EQ(video_convert_args(preset, "", "", "IN", "OUT", unnamed), expected);
    const bool keeps_sound = !preset.drop_audio && !preset.stream_copy;
    // No encoder is named where the sound is dropped (the four GIF rows) or copied (the lossless
    // archive). The other rows must name one.
    EXPECT_EQ(encoder.empty(), !keeps_sound);
  }
  // The twelve are four MP4 rows, three encoding MKV rows, two MOV rows and three audio-only rows.
  // The count also keeps the test from passing with the aac branch never entered.
  EXPECT_EQ(stated, 12U);
}

// The page's size choices fit the picture within their box, turned for a portrait picture.
constexpr const char* kFit720 =
    "w='if(gte(iw,ih),min(1280,iw),min(720,iw))':h='if(gte(iw,ih),min(720,ih),min(1280,ih))'"
    ":force_original_aspect_ratio=decrease:force_divisible_by=2";
// A square picture counts as landscape, by gte. A 360x640 picture takes the portrait side of each
// choice, min(480,360) by min(854,640), and stays as it is. A 1280x720 one is limited to 854x480,
// where its shape gives 853.3 by 480, and the even rule brings that to 852x480.
constexpr const char* kFit480 =
    "w='if(gte(iw,ih),min(854,iw),min(480,iw))':h='if(gte(iw,ih),min(480,ih),min(854,ih))'"
    ":force_original_aspect_ratio=decrease:force_divisible_by=2";

// The whole text decides: "854:-2" becomes a box while "854:-1" passes through unchanged, as does
// an empty text. A typed size may therefore enlarge a picture, which a box does not.
TEST(VideoConvertArgs, SizeChoicesAreBoxesOtherSizesStayAsTyped) {
  struct Case {
    const char* scale;
    std::string expected;
  };
  const Case cases[] = {
      {"1920:-2",
       "w='if(gte(iw,ih),min(1920,iw),min(1080,iw))':h='if(gte(iw,ih),min(1080,ih),min(1920,ih))'"
       ":force_original_aspect_ratio=decrease:force_divisible_by=2"},
      {"1280:-2", kFit720},
      {"854:-2", kFit480},
      {"854:-1", "854:-1"},
      {"1280:720", "1280:720"},
      {"-1:720", "-1:720"},
      {"320:-1", "320:-1"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    EXPECT_EQ(video_scale_term(c.scale), c.expected);
  }
}

// With a scale, the frame rate goes into the filter graph ahead of it, so frames that are dropped
// need no scaling. Without one it becomes "-r", except in a GIF row, whose graph has a rate of its
// own to replace.
TEST(VideoConvertArgs, ScaleAndFpsVariants) {
  struct Case {
    const char* name;
    const char* id;
    const char* scale;
    const char* fps;
    std::string expected;
  };
  // A typed size for libx264 is followed by the rounding to even sides, as 640:-1 or the like
  // could give an odd one; a box brings its own force_divisible_by=2 and needs no second scale. In
  // a GIF row a given rate or size replaces only its own default: "96:-2" on gif_balanced keeps
  // fps=18 and the lanczos flag.
  const Case cases[] = {
      {"scale with fps", "mp4_small_file", "1280:-2", "30",
       "-y -i IN -c:v libx264 -vf fps=30,scale=" + std::string(kFit720) + " -crf 29 -preset fast -movflags +faststart -c:a aac -b:a 96k -f mp4 OUT"},
      {"fps alone is -r", "mkv_best_quality", "", "24",
       "-y -i IN -c:v libx265 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -r 24 -crf 18 -preset slow -x265-params log-level=error -c:a aac -b:a 192k -f matroska OUT"},
      {"scale alone", "avi_balanced", "640:-2", "",
       "-y -i IN -c:v libx264 -vf scale=640:-2,scale=trunc(iw/2)*2:trunc(ih/2)*2 -crf 23 -preset medium -bf 0 -c:a libmp3lame -b:a 128k -f avi OUT"},
      {"scale after profile and pixel format", "mov_best_quality", "854:-2", "",
       "-y -i IN -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -vf scale=" + std::string(kFit480) + " -movflags +faststart -c:a pcm_s16le -f mov OUT"},
      {"webm keeps its crf beside a scale", "webm_balanced", "1280:-2", "60",
       "-y -i IN -c:v libvpx-vp9 -vf fps=60,scale=" + std::string(kFit720) + " -b:v 0 -crf 30 -c:a libopus -b:a 128k -f webm OUT"},
      {"a GIF of a size choice", "gif_tiny", "854:-2", "",
       "-y -i IN -an -vf fps=10,scale=" + std::string(kFit480) + ":flags=lanczos,split[s0][s1];[s0]palettegen=max_colors=64[p];[s1][p]paletteuse -loop 0 OUT"},
      {"gif with a user fps keeps its scale", "gif_tiny", "", "15",
       "-y -i IN -an -vf fps=15,scale=w='min(320,iw)':h='min(320,ih)':force_original_aspect_ratio=decrease:flags=lanczos,split[s0][s1];[s0]palettegen=max_colors=64[p];[s1][p]paletteuse -loop 0 OUT"},
      {"gif with a user scale keeps its fps", "gif_balanced", "96:-2", "",
       "-y -i IN -an -vf fps=18,scale=96:-2:flags=lanczos,split[s0][s1];[s0]palettegen=max_colors=192[p];[s1][p]paletteuse -loop 0 OUT"},
      {"audio only ignores both", "audio_only_balanced", "1280:-2", "30",
       "-y -i IN -vn -c:a aac -b:a 192k -movflags +faststart OUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(args_of(c.id, c.scale, c.fps), words(c.expected));
  }
}

// What a copy into Matroska changes, read from ffprobe's stream lines, and the arguments and
// line it gives.
TEST(VideoConvertArgs, TheLosslessCopyChangesOnlyWhatMatroskaCannotHold) {
  // Lays out one stream as key=value lines, the codec's name before its type. Lines passed in the
  // last argument need their own line end, or the next stream's first key would run into them.
  const auto stream = [](std::string codec, std::string type, std::string more = "") {
    return "codec_name=" + codec + "\ncodec_type=" + type + "\n" + more;
  };
  const std::string picture = stream("h264", "video");
  const std::string sound = stream("aac", "audio");
  struct Case {
    const char* name;
    std::string probe;
    StreamCopyFit fit;
    const char* args;  // after "-y -fflags +genpts -i IN -c copy", before "-f matroska OUT"
  };
  // A turn of 360 degrees shows the picture as stored, so it costs no re-encoding, and only the
  // first picture's turn counts. MP4 text alone is converted, and picture subtitles alone are
  // copied. The two together give "-sn", which leaves out every subtitle.
  const Case cases[] = {
      {"plain", picture + sound, {}, ""},
      {"turned by its matrix", stream("h264", "video", "rotation=-90\n") + sound,
       {.turns_picture_upright = true}, "-c:v ffv1 -level 3"},
      {"turned by its tag", stream("hevc", "video", "TAG:rotate=180\n"),
       {.turns_picture_upright = true}, "-c:v ffv1 -level 3"},
      {"a full turn is none", stream("h264", "video", "rotation=360\n"), {}, ""},
      {"a later picture's turn is not the copy's",
       picture + stream("mjpeg", "video", "rotation=90\n"), {}, ""},
      {"MP4 text subtitles", picture + stream("mov_text", "subtitle"),
       {.converts_subtitles = true}, "-c:s srt"},
      {"subtitles Matroska holds", picture + stream("subrip", "subtitle") +
                                       stream("dvd_subtitle", "subtitle"),
       {}, ""},
      {"text behind a picture subtitle", picture + stream("dvd_subtitle", "subtitle") +
                                             stream("mov_text", "subtitle"),
       {.drops_subtitles = true}, "-sn"},
  };
  const VideoConvertPreset preset = *video_convert_presets("mkv_lossless_archive");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fit read from the probe text is what goes on into the arguments and the note, so each
    // row checks the whole path and not three separate answers.
    const StreamCopyFit fit = read_stream_copy_fit(c.probe);
    EXPECT_EQ(fit.turns_picture_upright, c.fit.turns_picture_upright);
    EXPECT_EQ(fit.converts_subtitles, c.fit.converts_subtitles);
    EXPECT_EQ(fit.drops_subtitles, c.fit.drops_subtitles);
    EXPECT_EQ(video_convert_args(preset, "", "", "IN", "OUT", {}, fit),
              words("-y -fflags +genpts -i IN -c copy " + std::string(c.args) + " -f matroska OUT"));
    // A note is due exactly when the copy gained arguments, so a plain copy must stay silent and a
    // changed one must say so.
    EXPECT_EQ(stream_copy_note(fit).empty(), std::string(c.args).empty());
  }
  EXPECT_EQ(stream_copy_note({.drops_subtitles = true}),
            "The subtitles were left out: MKV cannot hold them.");
}

// The expected list is written out element by element, as the helper that splits at blanks would
// break "my clip.mov" in two.
TEST(VideoConvertArgs, PathsWithBlanksStayOneElement) {
  const auto preset = video_convert_presets("mkv_lossless_archive");
  ASSERT_TRUE(preset);
  EXPECT_EQ(video_convert_args(*preset, "", "", "/v/my clip.mov", "/o/my clip-converted.mkv"),
            (std::vector<std::string>{"-y", "-fflags", "+genpts", "-i", "/v/my clip.mov", "-c",
                                      "copy", "-f", "matroska", "/o/my clip-converted.mkv"}));
}

// The lookup folds ASCII capitals but trims nothing, while the normaliser trims as well and falls
// back to mp4_balanced. " MP4_Small_File " is therefore not found as it stands, yet normalises to
// an id that is.
TEST(VideoConvertPresets, LookupAndNormaliser) {
  struct Case {
    const char* name;
    std::string_view id;
    bool found;
    const char* normalized;
  };
  // The blanks in the Unicode row are U+3000 and U+00A0, so trimming has to know more than ASCII
  // blanks. In the last row the two escaped bytes are one UTF-8 letter; the "v" after them is no
  // hex digit and so ends the escape.
  const Case cases[] = {
      {"exact", "gif_tiny", true, "gif_tiny"},
      {"capitals", "GIF_TINY", true, "gif_tiny"},
      {"mixed case with blanks", " MP4_Small_File ", false, "mp4_small_file"},
      {"leading blank", " gif_tiny", false, "gif_tiny"},
      {"unicode blanks trimmed", "\u3000mov_best_quality\u00a0", false, "mov_best_quality"},
      {"container word only", "mp4", false, "mp4_balanced"},
      {"empty", "", false, "mp4_balanced"},
      {"inner blank", "gif tiny", false, "mp4_balanced"},
      {"unknown", "fancy", false, "mp4_balanced"},
      {"non-ASCII letters are not folded", "m\xC3\x84v_balanced", false, "mp4_balanced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(video_convert_presets(c.id).has_value(), c.found);
    EXPECT_EQ(normalize_video_preset_id(c.id), c.normalized);
  }
}

// Capitals are folded but blanks are not trimmed, so " mkv" falls to MP4 like any unknown word.
// Sound alone has three spellings: "audio", "audio_only" and "audio-only"; a blank between the
// words is not one of them.
TEST(VideoConvertPresets, OutputFormatWords) {
  using enum VideoContainerKind;
  struct Case {
    std::string_view word;
    VideoContainerKind expected;
  };
  const Case cases[] = {
      {"mkv", mkv},        {"MOV", mov},         {"WebM", webm},       {"avi", avi},
      {"GIF", gif},        {"audio", audio_only}, {"Audio_Only", audio_only},
      {"AUDIO-ONLY", audio_only}, {"mp4", mp4},  {"", mp4},            {" mkv", mp4},
      {"mpeg4", mp4},      {"audio only", mp4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(parse_video_output_format(c.word), c.expected);
  }
}

TEST(VideoConvertPresets, KindExtensionsAndLabels) {
  using enum VideoContainerKind;
  struct Case {
    VideoContainerKind kind;
    const char* extension;
    const char* label;
  };
  const Case cases[] = {
      {mp4, "mp4", "MP4"}, {mkv, "mkv", "MKV"}, {mov, "mov", "MOV"},
      {webm, "webm", "WebM"}, {avi, "avi", "AVI"}, {gif, "gif", "GIF"},
      {audio_only, "m4a", "Audio only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(video_kind_extension(c.kind), c.extension);
    EXPECT_EQ(video_kind_label(c.kind), c.label);
  }
  // The same mapping reached through a preset's own kind, as a caller holding only an id would do
  // it.
  EXPECT_EQ(video_kind_extension(video_convert_presets("mkv_lossless_archive")->kind), "mkv");
  EXPECT_EQ(video_kind_extension(video_convert_presets("audio_only_small_file")->kind), "m4a");
}

// Each row's id names its container, and only the rows named here set these flags.
TEST(VideoConvertPresets, RowFacts) {
  using enum VideoContainerKind;
  for (std::string_view id : video_convert_preset_ids()) {
    SCOPED_TRACE(id);
    const VideoConvertPreset preset = *video_convert_presets(id);
    const std::string_view extension = video_kind_extension(preset.kind);
    const bool audio_row = id.starts_with("audio_only_");
    // The audio rows cannot be checked by prefix, since their ids start with "audio_only_" and
    // their extension is m4a. For the others the extension itself must open the id, as "webm" does
    // in "webm_balanced".
    EXPECT_TRUE(audio_row ? preset.kind == audio_only : id.starts_with(extension));
    EXPECT_EQ(preset.stream_copy, id == "mkv_lossless_archive");
    // Zero stands for no profile: the one row with 3 is also the one whose argument list holds
    // "-profile:v 3".
    EXPECT_EQ(preset.profile, id == "mov_best_quality" ? 3 : 0);
    EXPECT_EQ(preset.drop_audio, preset.kind == gif);
    EXPECT_EQ(preset.faststart,
              preset.kind == mp4 || preset.kind == mov || preset.kind == audio_only);
    // A default size and rate belong to the GIF rows alone, so an empty default must go with every
    // other kind.
    EXPECT_EQ(preset.default_scale.empty(), preset.kind != gif);
    EXPECT_EQ(preset.default_fps.empty(), preset.kind != gif);
    if (preset.kind != gif) {
      // Rows that build no palette keep 256; the GIF rows choose their own number, from 64 to 256,
      // and are checked through their argument lists.
      EXPECT_EQ(preset.palette_colors, 256U);
    }
  }
}

}  // namespace
}  // namespace corvanthel::tools
