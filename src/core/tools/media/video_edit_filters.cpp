// The video editor's filter chains.
#include "core/tools/media/video_edit_filters.hpp"

#include <algorithm>
#include <filesystem>

#include "core/tools/media/frame_size.hpp"
#include "core/tools/media/media_args.hpp"

namespace corvanthel::tools {

namespace {

using Kind = VideoEditOperationKind;

// Two overloads let the filter builders pass seconds and pixel counts alike; whole numbers go
// through to_string, so a width of 854 can't gain a decimal part.
std::string num(double value) { return number_text(value); }
std::string num(std::int32_t value) { return std::to_string(value); }

std::string resize_filter(const VideoResizeSettings& resize) {
  const std::string w = num(resize.width);
  const std::string h = num(resize.height);
  // A height below 1 means "follow the width": width 1280 with height 0 gives scale=1280:-2, where
  // ffmpeg works out the height from the picture's proportions and keeps it divisible by two. The
  // fit is then not looked at.
  if (resize.height < 1) {
    return "scale=" + w + ":-2";
  }
  switch (resize.fit) {
    case ResizeFit::shrink:
      // The box is passed as a long and a short side, so its orientation doesn't matter: 854x480
      // and 480x854 give the same term.
      return "scale=" + fit_frame_term({.long_side = std::max(resize.width, resize.height),
                                        .short_side = std::min(resize.width, resize.height)},
                                       true);
    case ResizeFit::pad:
      // The picture is first scaled to fit inside the box, then centred on a canvas of exactly
      // that size. For a 1080x1920 box, a 1920x1080 picture shrinks to about 1080x608 and gets
      // bars of about 656 pixels above and below.
      return "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease," +
             std::string(kEvenFrameFilter) + ",pad=" + w + ":" + h + ":(ow-iw)/2:(oh-ih)/2";
    case ResizeFit::exact:
    default:
      return "scale=" + w + ":" + h;
  }
}

// A half turn is made of two clockwise quarter turns, as transpose turns by 90 degrees only. A
// value outside the named cases turns clockwise.
std::string rotate_filter(RotationTurn rotation) {
  switch (rotation) {
    case RotationTurn::counter_clockwise_90:
      return "transpose=2";
    case RotationTurn::upside_down:
      return "transpose=1,transpose=1";
    case RotationTurn::clockwise_90:
    default:
      return "transpose=1";
  }
}

// "{prefix}fade=t=out:st=S:d=D" when the length is known, the fade cut to it so that it still
// ends dark and silent; else the reversed fade-in.
std::string fade_out_filter(const char* prefix, double seconds, std::optional<double> length) {
  const std::string d = num(seconds);
  // With a 10 s clip, a 3 s fade gives st=7 and d=3; with a 2 s clip it gives st=0 and d=2, so the
  // start can't go negative. An unknown or zero length takes the reversing path below.
  if (length && *length > 0) {
    return std::string(prefix) + "fade=t=out:st=" + num(std::max(*length - seconds, 0.0)) +
           ":d=" + num(std::min(seconds, *length));
  }
  // The prefix is "a" for sound and "" for the picture; reading prefix[0] of the empty one gives
  // the terminating zero, so it picks "reverse". Reversing makes ffmpeg hold the whole stream in
  // memory, which is why a known length is preferred.
  const std::string reverse = prefix[0] == 'a' ? "areverse" : "reverse";
  return reverse + "," + prefix + "fade=t=in:st=0:d=" + d + "," + reverse;
}

}  // namespace

// For a 10 s clip, a trim from 4 s asking for 8 s gives min(8, 6) = 6, and a start past the end
// gives 0. Speed 2 turns 10 s into 5 s; the multiplier must not be zero here, which
// validate_video_edit_operation ensures for operations that pass it.
double length_after_operation(const VideoEditOperation& operation, double seconds) {
  switch (operation.kind) {
    case Kind::trim:
      return std::min(trim_kept_seconds(operation.trim),
                      std::max(seconds - std::max(operation.trim.start_seconds, 0.0), 0.0));
    case Kind::speed:
      return seconds / operation.speed.multiplier;
    default:
      return seconds;
  }
}

// Each operation works on the length the one before it left, so order counts: from 10 s, keeping
// the first 8 s and then doubling the speed gives 4 s, while the other order gives 5 s.
std::optional<double> length_after_operations(const std::vector<VideoEditOperation>& operations,
                                              std::optional<double> seconds) {
  if (!seconds) {
    return std::nullopt;
  }
  double length = *seconds;
  for (const VideoEditOperation& operation : operations) {
    length = length_after_operation(operation, length);
  }
  return length;
}

namespace {

Result<void> push_trim_filters(const VideoTrimSettings& trim, bool muted, VideoEditFilters& chains) {
  const double kept = trim_kept_seconds(trim);
  // Written as a negated comparison so that a NaN length is refused along with zero.
  if (!(kept > 0)) {
    return make_error(kTrimLengthText);
  }
  const std::string range =
      "start=" + num(std::max(trim.start_seconds, 0.0)) + ":duration=" + num(kept);
  // trim leaves the kept frames with their old timestamps; setpts moves the first to zero, which
  // later fades rely on when they count from the clip's start. The sound gets the same range and
  // reset so that it stays in step.
  chains.video_filters.push_back("trim=" + range + ",setpts=PTS-STARTPTS");
  if (!muted) {
    chains.audio_filters.push_back("atrim=" + range + ",asetpts=PTS-STARTPTS");
  }
  return ok_result();
}

void push_speed_filters(const VideoEditOperation& operation, bool muted,
                        VideoEditFilters& chains) {
  const double m = operation.speed.multiplier;
  // Dividing timestamps by the multiplier shortens the clip: at 2, the frame at 6 s is shown at 3
  // s.
  chains.video_filters.push_back("setpts=PTS/" + num(m));
  // Slowed down, the last frame keeps its own length: held at the source's rate, the
  // picture lasts to the stream's end, so a clip of few frames is as long as asked.
  if (m < 1) {
    chains.video_filters.push_back("fps=source_fps");
  }
  if (!muted) {
    // atempo changes the pace and keeps the pitch. The other way relabels 48000 Hz samples as
    // 48000 * m, so at 2 they play at 96000 Hz, twice as fast and an octave higher. The first
    // aresample is needed because the sum assumes 48000 Hz input; the last restores a normal rate.
    chains.audio_filters.push_back(operation.speed.keep_natural_audio_pitch
                                       ? "atempo=" + num(m)
                                       : "aresample=48000,asetrate=" + num(48000 * m) +
                                             ",aresample=48000");
  }
}

// Picture and sound get the same seconds and the same length, so their fades run together. A fade
// of zero or less adds no filter.
void push_fade_filters(const VideoFadeSettings& fade, bool muted, std::optional<double> length,
                       VideoEditFilters& chains) {
  if (fade.fade_in_seconds > 0) {
    chains.video_filters.push_back("fade=t=in:st=0:d=" + num(fade.fade_in_seconds) + ":alpha=0");
  }
  if (fade.fade_out_seconds > 0) {
    chains.video_filters.push_back(fade_out_filter("", fade.fade_out_seconds, length));
  }
  if (!muted && fade.also_fade_audio) {
    if (fade.fade_in_seconds > 0) {
      chains.audio_filters.push_back("afade=t=in:st=0:d=" + num(fade.fade_in_seconds));
    }
    if (fade.fade_out_seconds > 0) {
      chains.audio_filters.push_back(fade_out_filter("a", fade.fade_out_seconds, length));
    }
  }
}

}  // namespace

Result<VideoEditFilters> build_video_edit_filters(const std::vector<VideoEditOperation>& operations,
                                                  bool muted,
                                                  std::optional<double> input_seconds) {
  VideoEditFilters chains;
  auto& video = chains.video_filters;
  auto& audio = chains.audio_filters;
  // The running length, brought up to date after each operation. For a 60 s input trimmed to 20 s,
  // a following 2 s fade-out therefore starts at 18 s, not 58.
  std::optional<double> length = input_seconds;
  std::size_t normalize_count = 0;

  for (const VideoEditOperation& operation : operations) {
    switch (operation.kind) {
      case Kind::trim:
        // A trim that keeps nothing ends the build, and the chains gathered so far are dropped.
        if (auto trimmed = push_trim_filters(operation.trim, muted, chains); !trimmed) {
          return std::move(trimmed).take_error();
        }
        break;
      case Kind::resize:
        video.push_back(resize_filter(operation.resize));
        break;
      case Kind::crop:
        video.push_back("crop=" + num(operation.crop.width) + ":" + num(operation.crop.height) +
                        ":" + num(operation.crop.x) + ":" + num(operation.crop.y));
        break;
      case Kind::rotate:
        video.push_back(rotate_filter(operation.rotation));
        break;
      case Kind::flip:
        video.push_back(operation.flip == FlipDirection::vertical ? "vflip" : "hflip");
        break;
      case Kind::stabilize:
        video.push_back("deshake");
        break;
      case Kind::speed:
        push_speed_filters(operation, muted, chains);
        break;
      case Kind::fade:
        push_fade_filters(operation.fade, muted, length, chains);
        break;
      case Kind::captions:
        // The path goes inside a filter description, where characters such as colons and quotes
        // have a meaning of their own, hence the escaping.
        video.push_back("subtitles=" + escape_filter_text(
            media_path_arg(std::filesystem::path(operation.captions_path))));
        break;
      case Kind::text_titles:
        // expansion=none makes drawtext show percent signs and backslashes as typed instead of
        // expanding them. The title is centred, with its lower edge 40 pixels above the bottom.
        video.push_back("drawtext=text=" + escape_filter_text(operation.title_text) +
                        ":expansion=none:fontcolor=white:fontsize=24:x=(w-text_w)/2:y=h-th-40");
        break;
      case Kind::normalize_audio:
        ++normalize_count;
        break;
      // The remaining kinds, such as mute, compress, music and watermark, add nothing to these two
      // chains.
      default:
        break;
    }
    if (length) {
      length = length_after_operation(operation, *length);
    }
  }
  // dynaudnorm crashes on less sound than its 500 ms frame.
  constexpr double kShortestNormalizedSeconds = 0.5;
  // Judged on the length after the whole list: a 0.8 s clip at double speed lasts 0.4 s and is
  // refused, while exactly 0.5 s passes. An unknown length isn't refused.
  if (!muted && normalize_count > 0 && length && *length < kShortestNormalizedSeconds) {
    return make_error("This clip is too short for this edit.");
  }
  if (!muted) {
    // Normalising was only counted in the loop, so it comes after every trim, speed change and
    // fade wherever it stood in the list, once for each time it was asked for.
    audio.insert(audio.end(), normalize_count, "dynaudnorm");
  }
  return chains;
}

}  // namespace corvanthel::tools
