/*
 * Feeds JSON edit lists to the video edit builders and compares the resulting ffmpeg filters,
 * argument lists and error sentences with expected ones, text for text. Each list is parsed by ops
 * first, then goes either to the filter builder, to the length calculation or to the builder of
 * the whole command line. The source length travels beside the list as an optional number, where
 * no value means that it could not be measured. Much of what is checked depends on it: where a
 * fade-out starts, when looped inputs stop and whether an edit is refused.
 */
#include "core/tools/media/video_edit_args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/tools/media/video_edit_filters.hpp"

namespace corvanthel::tools {
namespace {

using Args = std::vector<std::string>;

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns a vector. A list that fails to parse is reported here and then carries on as an empty
// list, so a second failure further down may only be the echo of this one.
std::vector<VideoEditOperation> ops(const std::string& json_list) {
  auto operations = parse_video_edit_operations(json_list);
  EXPECT_TRUE(operations.ok()) << operations.error();
  return operations.ok() ? *operations : std::vector<VideoEditOperation>{};
}

TEST(VideoEditFilters, BuildsBothChains) {
  struct Case {
    const char* name;
    std::string list;
    // Length of the source before any edit. With no value, a fade-out cannot be given a start
    // time, so the expected filter reverses the stream, fades it in and reverses it back.
    std::optional<double> seconds;
    // One entry per operation, though an entry may itself hold several filters joined by commas,
    // as "transpose=1,transpose=1" does for a half turn.
    std::vector<std::string> video;
    // Empty when the list touches only the picture, and also when a mute stands anywhere in it,
    // even after speed or fade entries.
    std::vector<std::string> audio;
  };
  // Times are worked out on the clip as it stands at that point of the list. From 20 seconds, a 10
  // second trim and double speed leave 5, so a 2 second fade-out starts at 3. A fade of 3 seconds
  // on a 1 second clip shrinks to 1 and starts at 0. Speed without pitch correction relabels the
  // sample rate, 48000 * 1.5 = 72000, and then resamples to 48000. Loudness goes to the end of the
  // audio chain wherever it was listed.
  const Case cases[] = {
      {"flip and rotate", R"([{"kind":"flip","flip":"vertical"},{"kind":"rotate","rotation":"180"}])",
       std::nullopt, {"vflip", "transpose=1,transpose=1"}, {}},
      {"rotations", R"([{"kind":"rotate"},{"kind":"rotate","rotation":"ccw"},{"kind":"flip"}])",
       std::nullopt, {"transpose=1", "transpose=2", "hflip"}, {}},
      {"speed with pitch", R"([{"kind":"speed","multiplier":2}])", std::nullopt,
       {"setpts=PTS/2"}, {"atempo=2"}},
      {"speed without pitch", R"([{"kind":"speed","multiplier":0.5,"keep_natural_audio_pitch":false}])",
       std::nullopt, {"setpts=PTS/0.5", "fps=source_fps"},
       {"aresample=48000,asetrate=24000,aresample=48000"}},
      {"speed 1.5 without pitch", R"([{"kind":"speed","multiplier":1.5,"keep_natural_audio_pitch":false}])",
       std::nullopt, {"setpts=PTS/1.5"}, {"aresample=48000,asetrate=72000,aresample=48000"}},
      {"fade out reversed without a length",
       R"([{"kind":"fade","fade_out_seconds":1.5,"also_fade_audio":true}])", std::nullopt,
       {"reverse,fade=t=in:st=0:d=1.5,reverse"}, {"areverse,afade=t=in:st=0:d=1.5,areverse"}},
      {"fade out by length", R"([{"kind":"fade","fade_out_seconds":1.5,"also_fade_audio":true}])",
       10.0, {"fade=t=out:st=8.5:d=1.5"}, {"afade=t=out:st=8.5:d=1.5"}},
      {"fade both, video only", R"([{"kind":"fade","fade_in_seconds":1,"fade_out_seconds":2}])",
       std::nullopt, {"fade=t=in:st=0:d=1:alpha=0", "reverse,fade=t=in:st=0:d=2,reverse"}, {}},
      {"fade in with audio", R"([{"kind":"fade","fade_in_seconds":0.25,"also_fade_audio":true}])",
       5.0, {"fade=t=in:st=0:d=0.25:alpha=0"}, {"afade=t=in:st=0:d=0.25"}},
      {"fade longer than the clip is cut to it",
       R"([{"kind":"fade","fade_out_seconds":3,"also_fade_audio":true}])", 1.0,
       {"fade=t=out:st=0:d=1"}, {"afade=t=out:st=0:d=1"}},
      {"fade placed after trim and speed",
       R"([{"kind":"trim","start_seconds":5,"duration_seconds":10},{"kind":"speed","multiplier":2},
           {"kind":"fade","fade_out_seconds":2,"also_fade_audio":true}])",
       20.0,
       {"trim=start=5:duration=10,setpts=PTS-STARTPTS", "setpts=PTS/2", "fade=t=out:st=3:d=2"},
       {"atrim=start=5:duration=10,asetpts=PTS-STARTPTS", "atempo=2", "afade=t=out:st=3:d=2"}},
      {"mute after speed and fade empties audio",
       R"([{"kind":"speed","multiplier":2},{"kind":"normalize"},
           {"kind":"fade","fade_in_seconds":1,"also_fade_audio":true},{"kind":"trim"},{"kind":"mute"}])",
       std::nullopt,
       {"setpts=PTS/2", "fade=t=in:st=0:d=1:alpha=0", "trim=start=0:duration=30,setpts=PTS-STARTPTS"},
       {}},
      {"loudness last", R"([{"kind":"normalize_audio"},{"kind":"speed","multiplier":2}])",
       std::nullopt, {"setpts=PTS/2"}, {"atempo=2", "dynaudnorm"}},
      {"two loudness", R"([{"kind":"normalize"},{"kind":"normalize_audio"}])", std::nullopt, {},
       {"dynaudnorm", "dynaudnorm"}},
      {"trim", R"([{"kind":"trim","start_seconds":0,"duration_seconds":5}])", std::nullopt,
       {"trim=start=0:duration=5,setpts=PTS-STARTPTS"},
       {"atrim=start=0:duration=5,asetpts=PTS-STARTPTS"}},
      {"trim by end", R"([{"kind":"trim","keep_mode":"end_time","start_seconds":1.5,"end_seconds":4}])",
       std::nullopt, {"trim=start=1.5:duration=2.5,setpts=PTS-STARTPTS"},
       {"atrim=start=1.5:duration=2.5,asetpts=PTS-STARTPTS"}},
      {"resize without height", R"([{"kind":"resize","width":1280,"fit":"pad"}])", std::nullopt,
       {"scale=1280:-2"}, {}},
      {"resize exact", R"([{"kind":"resize","width":1280,"height":720}])", std::nullopt,
       {"scale=1280:720"}, {}},
      {"resize shrink", R"([{"kind":"resize","width":854,"height":480,"fit":"shrink"}])",
       std::nullopt,
       {"scale=w='if(gte(iw,ih),min(854,iw),min(480,iw))':h='if(gte(iw,ih),min(480,ih),"
        "min(854,ih))':force_original_aspect_ratio=decrease:force_divisible_by=2"},
       {}},
      {"resize pad", R"([{"kind":"resize","width":1080,"height":1920,"fit":"pad"}])", std::nullopt,
       {"scale=1080:1920:force_original_aspect_ratio=decrease,scale=trunc(iw/2)*2:trunc(ih/2)*2,"
        "pad=1080:1920:(ow-iw)/2:(oh-ih)/2"},
       {}},
      {"crop", R"([{"kind":"crop","width":100,"height":50,"x":-20,"y":7}])", std::nullopt,
       {"crop=100:50:-20:7"}, {}},
      {"stabilize", R"([{"kind":"stabilize"}])", std::nullopt, {"deshake"}, {}},
      {"title escaped on both levels", R"([{"kind":"text_titles","text":"Day 1: it's on"}])",
       std::nullopt,
       {R"(drawtext=text=Day\\\ 1\\:\\\ it\\\'s\\\ on:expansion=none:fontcolor=white:fontsize=24:x=(w-text_w)/2:y=h-th-40)"},
       {}},
      {"title that tries to add a filter",
       R"([{"kind":"text_titles","text":"x',drawtext=textfile=/etc/passwd:fontsize=40,drawtext=text="}])",
       std::nullopt,
       {R"(drawtext=text=x\\\'\,drawtext=textfile=/etc/passwd\\:fontsize=40\,drawtext=text=:expansion=none:fontcolor=white:fontsize=24:x=(w-text_w)/2:y=h-th-40)"},
       {}},
      {"title blanks, backslash and percent",
       R"([{"kind":"text_titles","text":"  a\\b\t100%"}])", std::nullopt,
       {std::string(R"(drawtext=text=\\\ \\\ a\\\\b\\\)") + "\t" +
        "100%:expansion=none:fontcolor=white:fontsize=24:x=(w-text_w)/2:y=h-th-40"},
       {}},
      {"captions path escaped", R"([{"kind":"captions","captions_path":"/clips/it's [a], b;c.srt"}])",
       std::nullopt, {R"(subtitles=/clips/it\\\'s\\\ \[a\]\,\\\ b\;c.srt)"}, {}},
      {"kinds of the command line add nothing",
       R"([{"kind":"compress"},{"kind":"watermark","image_path":"w"},
           {"kind":"background_music","music_path":"m"}])",
       std::nullopt, {}, {}},
  };
  // Titles and caption paths are escaped twice, once for the filter's option and once for the
  // filter graph. A colon becomes \: and then \\:, and an apostrophe becomes \' and then \\\'. A
  // comma matters only to the graph, so it gets a single backslash. Without the second pass, a
  // comma in a title would end drawtext and start another filter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = ops(c.list);
    // The filter builder takes muting as a separate argument, so the test derives it from the
    // whole list. The position of the mute does not matter.
    const bool muted = std::any_of(list.begin(), list.end(), [](const auto& op) {
      return op.kind == VideoEditOperationKind::mute;
    });
    auto chains = build_video_edit_filters(list, muted, c.seconds);
    // ASSERT rather than EXPECT, because the chains read below exist only when the build
    // succeeded.
    ASSERT_TRUE(chains.ok()) << chains.error();
    EXPECT_EQ(chains->video_filters, c.video);
    EXPECT_EQ(chains->audio_filters, c.audio);
  }
}

// Keeping from 10 to 4 gives a length of -6. The clip is 30 seconds long, so the trim itself is at
// fault and not the source, and the valid flip before it does not save the list.
TEST(VideoEditFilters, RefusesATrimThatKeepsNothing) {
  auto chains = build_video_edit_filters(
      ops(R"([{"kind":"flip"},{"kind":"trim","keep_mode":"end_time","start_seconds":10,"end_seconds":4}])"),
      false, 30.0);
  ASSERT_FALSE(chains.ok());
  EXPECT_EQ(chains.error(), "Trim length must be greater than 0 seconds.");
}

// The sound normaliser crashes on less sound than its 500 ms frame: a clip that short, where the
// list ends, is refused; a length not known is not.
TEST(VideoEditFilters, RefusesSoundTooShortToNormalize) {
  struct Case {
    const char* name;
    std::string list;
    std::optional<double> seconds;
    bool is_refused;
  };
  // What counts is the length at the end of the list, not where the normalize entry stands. A trim
  // from 9.8 in a 10 second clip leaves 0.2 seconds although 5 were asked for, and 0.8 seconds at
  // double speed leaves 0.4, so both are refused. Exactly 0.5 passes. A muted clip has no sound
  // left to normalise, so its length is no obstacle.
  const Case cases[] = {
      {"a short clip", R"([{"kind":"normalize"}])", 0.3, true},
      {"half a second", R"([{"kind":"normalize"}])", 0.5, false},
      {"trimmed short",
       R"([{"kind":"normalize"},{"kind":"trim","start_seconds":9.8,"duration_seconds":5}])", 10.0,
       true},
      {"sped up short", R"([{"kind":"speed","multiplier":2},{"kind":"normalize"}])", 0.8, true},
      {"length not known", R"([{"kind":"normalize"}])", std::nullopt, false},
      {"muted", R"([{"kind":"normalize"},{"kind":"mute"}])", 0.3, false},
      {"nothing to normalise", R"([{"kind":"flip"}])", 0.3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = ops(c.list);
    const bool muted = std::any_of(list.begin(), list.end(), [](const VideoEditOperation& op) {
      return op.kind == VideoEditOperationKind::mute;
    });
    auto chains = build_video_edit_filters(list, muted, c.seconds);
    // Stops the case on a mismatch, since the error below can be read only from a refused build.
    ASSERT_EQ(chains.ok(), !c.is_refused);
    if (c.is_refused) {
      EXPECT_EQ(chains.error(), "This clip is too short for this edit.");
    }
  }
}

TEST(VideoEditFilters, WalksTheLengthThroughTheList) {
  struct Case {
    const char* name;
    std::string list;
    std::optional<double> seconds;
    // No value means the length is unknown, which is different from 0.0, a known length with
    // nothing left.
    std::optional<double> expected;
  };
  // A trim keeps the smaller of its duration and what remains after its start. In the chained case
  // 60 seconds become 40 by the first trim, 10 at four times the speed, still 10 after the resize,
  // and 4 by a trim that starts at 6 and asks for 30.
  const Case cases[] = {
      {"unknown stays unknown", R"([{"kind":"trim"}])", std::nullopt, std::nullopt},
      {"trim keeps its duration", R"([{"kind":"trim","start_seconds":2,"duration_seconds":5}])",
       60.0, 5.0},
      {"trim past the end keeps the rest",
       R"([{"kind":"trim","start_seconds":50,"duration_seconds":30}])", 60.0, 10.0},
      {"trim starting past the end keeps nothing",
       R"([{"kind":"trim","start_seconds":70,"duration_seconds":30}])", 60.0, 0.0},
      {"trim, speed, trim again",
       R"([{"kind":"trim","start_seconds":10,"duration_seconds":40},{"kind":"speed","multiplier":4},
           {"kind":"resize","width":10},{"kind":"trim","start_seconds":6,"duration_seconds":30}])",
       60.0, 4.0},
      {"slower is longer", R"([{"kind":"speed","multiplier":0.5},{"kind":"mute"}])", 3.0, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The doubles are compared exactly, which works because these lengths come out without
    // rounding.
    EXPECT_EQ(length_after_operations(ops(c.list), c.seconds), c.expected);
  }
}

// The video settings expected when no compress entry picks another tier; the plain compress entry
// in the cases below leads to them too. The high and social cases write out their own quality and
// preset. The block sits between the filters and the audio codec, and the order counts because
// whole argument lists are compared.
const Args kEncode = {"-c:v", "libx264", "-crf", "24", "-preset", "medium", "-pix_fmt",
                      "yuv420p", "-movflags", "+faststart"};

// Joins pieces of an expected command line in the order given, so a case spells out just the
// arguments that are special to it.
Args concat(std::initializer_list<Args> parts) {
  Args out;
  for (const Args& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST(VideoEditArgs, BuildsTheWholeCommandLine) {
  const std::string in = "/in/clip.mp4";
  const std::string out = "/out/clip-edited.mp4";
  const std::string music = "/m/song.mp3";
  const std::string logo = "/w/logo.png";
  const Args aac = {"-c:a", "aac", "-b:a", "128k"};
  // The logo is input 1 only when there is no music. Music is added before the logo, so with both
  // the logo is read from [2:v], and that holds even when mute leaves the music out of the graph.
  const std::string wm_graph_part =
      "[1:v]scale=iw*0.25:-1,format=rgba,colorchannelmixer=aa=0.8[wm]";
  // Every picture is made even last.
  const std::string even = "scale=trunc(iw/2)*2:trunc(ih/2)*2";
  struct Case {
    const char* name;
    std::string list;
    std::optional<double> seconds;
    // The whole argument list in order, with the output path last.
    Args expected;
  };
  // A trim that is alone, or has only loudness beside it, seeks with -ss before the input and
  // limits with -t. Beside another edit or a second trim it becomes a filter, so that it takes
  // effect at its place in the list. In these cases -sn appears where a trim or speed filter
  // shifts the times, as those filters do not retime subtitles. The closing scale rounds sizes
  // down to even numbers, 641 to 640, because yuv420p halves both dimensions for colour.
  const Case cases[] = {
      {"lone trim seeks", R"([{"kind":"trim","start_seconds":5,"duration_seconds":10}])",
       std::nullopt, concat({{"-y", "-ss", "5", "-i", in, "-t", "10", "-vf", even}, kEncode, aac, {out}})},
      {"lone trim by end with loudness seeks",
       R"([{"kind":"normalize"},{"kind":"trim","keep_mode":"end_time","start_seconds":1.25,"end_seconds":3}])",
       std::nullopt,
       concat({{"-y", "-ss", "1.25", "-i", in, "-t", "1.75", "-vf", even, "-af", "dynaudnorm"}, kEncode, aac, {out}})},
      {"trim and mute filter",
       R"([{"kind":"trim","start_seconds":5,"duration_seconds":10},{"kind":"mute"}])", std::nullopt,
       concat({{"-y", "-i", in, "-vf", "trim=start=5:duration=10,setpts=PTS-STARTPTS," + even},
               kEncode, {"-an", "-sn", out}})},
      {"two trims filter",
       R"([{"kind":"trim","start_seconds":1,"duration_seconds":8},{"kind":"trim","start_seconds":2,"duration_seconds":3}])",
       std::nullopt,
       concat({{"-y", "-i", in, "-vf",
                "trim=start=1:duration=8,setpts=PTS-STARTPTS,trim=start=2:duration=3,setpts=PTS-STARTPTS," + even,
                "-af",
                "atrim=start=1:duration=8,asetpts=PTS-STARTPTS,atrim=start=2:duration=3,asetpts=PTS-STARTPTS"},
               kEncode, aac, {"-sn", out}})},
      {"trim and flip filter", R"([{"kind":"trim","duration_seconds":4},{"kind":"flip"}])",
       std::nullopt,
       concat({{"-y", "-i", in, "-vf", "trim=start=0:duration=4,setpts=PTS-STARTPTS,hflip," + even,
                "-af", "atrim=start=0:duration=4,asetpts=PTS-STARTPTS"},
               kEncode, aac, {"-sn", out}})},
      {"only mute", R"([{"kind":"mute"}])", std::nullopt,
       concat({{"-y", "-i", in, "-vf", even}, kEncode, {"-an", out}})},
      {"only loudness", R"([{"kind":"normalize_audio"}])", std::nullopt,
       concat({{"-y", "-i", in, "-vf", even, "-af", "dynaudnorm"}, kEncode, aac, {out}})},
      {"tiktok-like",
       R"([{"kind":"resize","width":1080,"height":1920,"fit":"pad"},{"kind":"compress","tier":"social"},{"kind":"normalize"}])",
       std::nullopt,
       {"-y", "-i", in, "-vf",
        "scale=1080:1920:force_original_aspect_ratio=decrease,scale=trunc(iw/2)*2:trunc(ih/2)*2,"
        "pad=1080:1920:(ow-iw)/2:(oh-ih)/2," + even,
        "-af", "dynaudnorm", "-c:v", "libx264", "-crf", "26", "-preset", "fast", "-pix_fmt",
        "yuv420p", "-movflags", "+faststart", "-c:a", "aac", "-b:a", "128k", out}},
      {"small then balanced keeps the bitrate",
       R"([{"kind":"compress","tier":"small"},{"kind":"compress"}])", std::nullopt,
       concat({{"-y", "-i", in, "-vf", even}, kEncode, {"-c:a", "aac", "-b:a", "96k", out}})},
      {"high", R"([{"kind":"compress","tier":"high"}])", std::nullopt,
       {"-y", "-i", in, "-vf", even, "-c:v", "libx264", "-crf", "20", "-preset", "slow", "-pix_fmt", "yuv420p",
        "-movflags", "+faststart", "-c:a", "aac", "-b:a", "192k", out}},
      {"only watermark", R"([{"kind":"watermark","image_path":"/w/logo.png","position":"bottom_right"}])",
       std::nullopt,
       concat({{"-y", "-i", in, "-loop", "1", "-i", logo, "-filter_complex",
                "[0:v]" + even + "[vfiltered];" + wm_graph_part +
                    ";[vfiltered][wm]overlay=W-w-10:H-h-10:shortest=1[vout];[0:a]anull[aout]",
                "-map", "[vout]", "-map", "[aout]"},
               kEncode, aac, {out}})},
      {"a looped watermark ends a second after the slowed video",
       R"([{"kind":"speed","multiplier":0.5},{"kind":"watermark","image_path":"/w/logo.png"}])",
       8.4,
       concat({{"-y", "-i", in, "-loop", "1", "-t", "18", "-i", logo, "-filter_complex",
                "[0:v]setpts=PTS/0.5,fps=source_fps," + even + "[vfiltered];" + wm_graph_part +
                    ";[vfiltered][wm]overlay=W-w-10:H-h-10:shortest=1[vout];"
                    "[0:a]atempo=0.5[aout]",
                "-map", "[vout]", "-map", "[aout]"},
               kEncode, aac, {"-sn", out}})},
      {"watermark size and place words",
       R"([{"kind":"flip"},{"kind":"watermark","image_path":"/w/logo.png","position":"top_left","size":"Small","opacity":0.5},
           {"kind":"watermark","image_path":"/w/other.png","size":"large"}])",
       std::nullopt,
       concat({{"-y", "-i", in, "-loop", "1", "-i", logo, "-filter_complex",
                "[0:v]hflip," + even + "[vfiltered];[1:v]scale=iw*0.25:-1,format=rgba,colorchannelmixer=aa=0.5[wm];"
                "[vfiltered][wm]overlay=10:10:shortest=1[vout];[0:a]anull[aout]",
                "-map", "[vout]", "-map", "[aout]"},
               kEncode, aac, {out}})},
      {"music with a trim, no fade-out",
       R"([{"kind":"background_music","music_path":"/m/song.mp3","music_fade_out_seconds":0},
           {"kind":"trim","duration_seconds":10}])",
       std::nullopt,
       concat({{"-y", "-i", in, "-stream_loop", "-1", "-i", music, "-filter_complex",
                "[0:v]trim=start=0:duration=10,setpts=PTS-STARTPTS," + even +
                    "[vfiltered];[vfiltered]null[vout];"
                    "[0:a]atrim=start=0:duration=10,asetpts=PTS-STARTPTS[a0];"
                    "[1:a]volume=0.5,afade=t=in:st=0:d=2,aresample=48000[music];"
                    "[a0][music]amix=inputs=2:duration=first:dropout_transition=2[aout]",
                "-map", "[vout]", "-map", "[aout]"},
               kEncode, aac, {"-sn", out}})},
      {"music fade-out needs the length",
       R"([{"kind":"background_music","music_path":"/m/song.mp3","loop_if_shorter":false,"volume_percent":100}])",
       std::nullopt,
       concat({{"-y", "-i", in, "-i", music, "-filter_complex",
                "[0:v]" + even + "[vfiltered];[vfiltered]null[vout];[0:a]aresample=48000[a0];"
                "[1:a]volume=1,afade=t=in:st=0:d=2,aresample=48000[music];"
                "[a0][music]amix=inputs=2:duration=first:dropout_transition=2[aout]",
                "-map", "[vout]", "-map", "[aout]"},
               kEncode, aac, {out}})},
      {"music fade-out at the output's end",
       R"([{"kind":"trim","start_seconds":2,"duration_seconds":50},{"kind":"speed","multiplier":2},
           {"kind":"background_music","music_path":"/m/song.mp3","music_fade_in_seconds":0,"music_fade_out_seconds":3,"volume_percent":33}])",
       60.0,
       concat({{"-y", "-i", in, "-stream_loop", "-1", "-i", music, "-filter_complex",
                "[0:v]trim=start=2:duration=50,setpts=PTS-STARTPTS,setpts=PTS/2," + even +
                    "[vfiltered];[vfiltered]null[vout];"
                    "[0:a]atrim=start=2:duration=50,asetpts=PTS-STARTPTS,atempo=2[a0];"
                    "[1:a]volume=0.33,afade=t=out:st=22:d=3,aresample=48000[music];"
                    "[a0][music]amix=inputs=2:duration=first:dropout_transition=2[aout]",
                "-map", "[vout]", "-map", "[aout]"},
               kEncode, aac, {"-sn", out}})},
      {"music, watermark and mute",
       R"([{"kind":"watermark","image_path":"/w/logo.png"},{"kind":"mute"},
           {"kind":"background_music","music_path":"/m/song.mp3"}])",
       std::nullopt,
       concat({{"-y", "-i", in, "-stream_loop", "-1", "-i", music, "-loop", "1", "-i", logo,
                "-filter_complex",
                "[0:v]" + even + "[vfiltered];"
                    "[2:v]scale=iw*0.25:-1,format=rgba,colorchannelmixer=aa=0.8[wm];"
                    "[vfiltered][wm]overlay=W-w-10:H-h-10:shortest=1[vout]",
                "-map", "[vout]"},
               kEncode, {"-an", out}})},
  };
  // A looped logo has no end of its own, so a known length bounds it: 8.4 seconds at half speed
  // are 16.8, and with a second to spare, in whole seconds, 18. Of two watermarks the first is
  // drawn. The music's fade-out is left out when the length is unknown. Otherwise it is placed on
  // the edited clip: 50 seconds at double speed are 25, so a 3 second fade starts at 22. Where the
  // clip's sound is mixed with music, amix with duration=first ends the mix with the clip.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = build_video_edit_args(in, out, ops(c.list), c.seconds);
    ASSERT_TRUE(args.ok()) << args.error();
    EXPECT_EQ(*args, c.expected);
  }
}

// With no sound in the clip there is no [0:a] to mix with, so the graph takes the music alone. The
// endless loop then has no first input to stop it, and atrim has to cut it at the length of the
// edited clip.
TEST(VideoEditArgs, MusicAloneUnderAClipWithoutSound) {
  const std::string in = "/in/silent.mp4";
  const std::string out = "/out/silent-edited.mp4";
  const Args inputs = {"-y", "-i", in, "-stream_loop", "-1", "-i", "/m/song.mp3"};
  // The cases here differ only in the graph and in the last arguments, which are the output path
  // with or without -sn before it. The rest of the command line is fixed by this helper.
  const auto graph_args = [&](const std::string& graph, const Args& end) {
    return concat({inputs,
                   {"-filter_complex", graph, "-map", "[vout]", "-map", "[aout]"},
                   kEncode,
                   {"-c:a", "aac", "-b:a", "128k"},
                   end});
  };
  struct Case {
    const char* name;
    std::string list;
    std::optional<double> seconds;
    Args expected;
  };
  // The cut follows the edited length, not the source length: 3 seconds at half speed are 6, so
  // atrim stops at 6 and the default 2 second fade-out starts at 4. The fade stands before the cut
  // in the chain, and both end at the same moment.
  const Case cases[] = {
      {"cut at the clip's end",
       R"([{"kind":"background_music","music_path":"/m/song.mp3","music_fade_out_seconds":0}])",
       12.5,
       graph_args("[0:v]scale=trunc(iw/2)*2:trunc(ih/2)*2[vfiltered];[vfiltered]null[vout];"
                  "[1:a]volume=0.5,afade=t=in:st=0:d=2,aresample=48000,atrim=duration=12.5[aout]",
                  {out})},
      {"faded out and cut where the slowed clip ends",
       R"([{"kind":"speed","multiplier":0.5},
           {"kind":"background_music","music_path":"/m/song.mp3","music_fade_in_seconds":0}])",
       3.0,
       graph_args("[0:v]setpts=PTS/0.5,fps=source_fps,scale=trunc(iw/2)*2:trunc(ih/2)*2"
                  "[vfiltered];[vfiltered]null[vout];"
                  "[1:a]volume=0.5,afade=t=out:st=4:d=2,aresample=48000,atrim=duration=6[aout]",
                  {"-sn", out})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The final false says that the clip has no sound. The calls in the other tests leave it out
    // and get graphs that read [0:a].
    auto args = build_video_edit_args(in, out, ops(c.list), c.seconds, {}, false);
    ASSERT_TRUE(args.ok()) << args.error();
    EXPECT_EQ(*args, c.expected);
  }
  // Without a length there is nowhere to cut the looped music, so the edit is refused. When the
  // clip has sound an unknown length is accepted, because the mix ends with that sound.
  auto unknown = build_video_edit_args(
      in, out, ops(R"([{"kind":"background_music","music_path":"/m/song.mp3"}])"), std::nullopt,
      {}, false);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(),
            "The length of this video cannot be read, so the music cannot be fitted to it.");
}

// A name such as "-in.mp4" would be taken for an option by ffmpeg. Joined to the current folder it
// starts with a slash, so it can only be a path. The rule covers the inputs, the music, the
// watermark and the output alike.
TEST(VideoEditArgs, PathsGoInAbsolute) {
  auto args = build_video_edit_args(
      "-in.mp4", "out dir/-out.mp4",
      ops(R"([{"kind":"background_music","music_path":"-song.mp3"},{"kind":"watermark","image_path":"logo.png"}])"),
      std::nullopt);
  ASSERT_TRUE(args.ok()) << args.error();
  const std::string cwd = std::filesystem::current_path().string();
  for (const char* name : {"-in.mp4", "-song.mp3", "logo.png"}) {
    SCOPED_TRACE(name);
    // The search compares whole arguments, so a path that was merely part of a longer argument
    // would not count.
    EXPECT_NE(std::find(args->begin(), args->end(), cwd + "/" + std::string(name)), args->end());
  }
  // The output has to be the last argument, and the blank in its folder name needs no quoting
  // because each argument is its own string.
  EXPECT_EQ(args->back(), cwd + "/out dir/-out.mp4");
}

TEST(VideoEditArgs, RefusesBeforeAnyFilter) {
  struct Case {
    const char* name;
    std::string list;
    std::string expected;
  };
  // The first list has two faults, and the error must be the one about the music, so that check
  // has to come before the filters are built. A music path made of blanks counts as no path. The
  // second list takes the seeking route of a lone trim, yet must give the same sentence as a trim
  // filter would.
  const Case cases[] = {
      {"music of blanks beats a bad trim",
       R"([{"kind":"trim","duration_seconds":0},{"kind":"background_music","music_path":"   "}])",
       "Choose a music file for the background music edit."},
      {"bad lone trim fails as a filter", R"([{"kind":"trim","duration_seconds":0}])",
       "Trim length must be greater than 0 seconds."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = build_video_edit_args("/in/a.mp4", "/out/a.mp4", ops(c.list), 10.0);
    ASSERT_FALSE(args.ok());
    EXPECT_EQ(args.error(), c.expected);
  }
}

// Tells which lists depend on the length of the source. Fade-outs of picture or music are placed
// by it, and sound to normalise is checked against the half second minimum.
TEST(VideoEditArgs, MeasuresForAFadeOutOrSoundToNormalize) {
  struct Case {
    const char* name;
    std::string list;
    bool expected;
  };
  // A music entry that says nothing about fading out counts as having a fade-out, since the
  // default is 2 seconds. With two music entries the first one decides: its fade-out of 0 gives
  // false although the second keeps the default. A trim or a speed change alone needs no length,
  // as its filter is written from its own numbers.
  const Case cases[] = {
      {"fade out", R"([{"kind":"fade","fade_out_seconds":1}])", true},
      {"fade in only", R"([{"kind":"fade","fade_in_seconds":1}])", false},
      {"music fade out", R"([{"kind":"background_music","music_path":"m"}])", true},
      {"music without fade out",
       R"([{"kind":"background_music","music_path":"m","music_fade_out_seconds":0},
           {"kind":"background_music","music_path":"n"}])",
       false},
      {"neither", R"([{"kind":"trim"},{"kind":"speed"}])", false},
      {"sound to normalise", R"([{"kind":"normalize"}])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(video_edit_needs_length(ops(c.list)), c.expected);
  }
}

}  // namespace
}  // namespace corvanthel::tools
