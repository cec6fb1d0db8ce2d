// What the media tools ask about a file before they work on it: ffprobe's entries, a clip's
// length as ffprobe reports it, and a length measured by reading the whole file once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/runtime/cancel_flag.hpp"

namespace corvanthel::tools {

// One "key=value" line of ffprobe's default output, the line trimmed and split at its first "=";
// none for a line without one.
struct ProbeEntry {
  std::string_view key;
  std::string_view value;
};
std::optional<ProbeEntry> probe_entry(std::string_view line);

// ffprobe's location for one run: the ready helper under default_bundle_root, else none.
// Resolved once by each run before it probes.
std::optional<std::filesystem::path> resolve_ffprobe();

// ffprobe "-v error -show_entries ENTRIES -of default=noprint_wrappers=1 MEDIA": its standard
// output, or none (no ffprobe, not a regular file, no start, a time-out, an exit other than 0).
std::optional<std::string> query_clip_entries(const std::optional<std::filesystem::path>& ffprobe,
                                              const std::filesystem::path& media,
                                              std::string_view entries);

// "format=duration" in seconds, asked once more when the first answer does not read.
std::optional<double> probe_clip_duration(const std::optional<std::filesystem::path>& ffprobe,
                                          const std::filesystem::path& media);

struct AudioFormat {
  int sample_rate = 0;
  int channels = 0;
  // ffprobe counts the channels but names no layout for them ("channel_layout=unknown"), as for
  // Speex and for many WAV files.
  bool is_layout_unknown = false;
  // ffprobe's name of the layout ("5.1(side)"); empty where not told.
  std::string channel_layout;
};

// The audio encoder refuses a sound whose channels have no layout: aac does; libvorbis,
// libopus, libmp3lame, wmav2, flac and PCM take it as it is.
bool refuses_unknown_layout(std::string_view audio_codec);

// libopus refuses a named layout outside its own (mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1).
bool refuses_layout(std::string_view audio_codec, const AudioFormat& audio);

// The audio encoder may refuse some sound's channels as they are: one of the two above.
bool may_refuse_channels(std::string_view audio_codec);

// "-ac" and the channel count where `audio_codec` refuses `audio` as it is (ffmpeg then gives
// the sound the usual layout of that count, the one it guesses for a sound whose decoder keeps
// it); "-channel_layout" and libopus's layout of that many channels (7.1 above eight) where
// libopus refuses the sound's layout; nothing otherwise, so that every other sound keeps its
// arguments.
std::vector<std::string> channel_layout_args(std::string_view audio_codec,
                                             const AudioFormat& audio);

// No output is written at a rate above this.
inline constexpr int kHighestOutputSampleRate = 192000;

// The highest rate `audio_codec` is given: 48 kHz for wmav2, which refuses more, else
// kHighestOutputSampleRate; 0 for the encoders that list their rates, which ffmpeg itself
// brings a sound to (aac, libmp3lame, libopus, none above 96 kHz).
int highest_sample_rate(std::string_view audio_codec);

// "-ar" and highest_sample_rate where a sound of `sample_rate` (0: unknown) is above it; nothing
// otherwise, so that every other sound keeps its rate and its arguments.
std::vector<std::string> sample_rate_args(std::string_view audio_codec, int sample_rate);

// The first audio stream's sample rate and channel count; none without both.
std::optional<AudioFormat> probe_audio_format(const std::optional<std::filesystem::path>& ffprobe,
                                              const std::filesystem::path& media);

// The length in seconds from a demux-only ffmpeg pass over the whole file (its last
// "out_time_us"), which a stop ends. A pass that tells no length, or one short of the header's
// (`header_seconds`, else ffprobe's format=duration), is checked by a pass that decodes the
// file's end; the header's length only when neither pass answers. None when stopped or when
// nothing answers a length above 0.
std::optional<double> measure_media_length(const std::filesystem::path& media,
                                           const std::optional<std::filesystem::path>& ffprobe,
                                           const runtime::CancelFlag& cancel,
                                           std::optional<double> header_seconds = std::nullopt);

// The arguments of that pass, without the program.
std::vector<std::string> media_length_pass_args(const std::filesystem::path& media);

// The arguments of the decoding pass over the sound and pictures from `from_seconds` (from the
// start at 0) to the end, without the program; its "out_time_us" counts from there.
std::vector<std::string> media_decode_pass_args(const std::filesystem::path& media,
                                                double from_seconds);

// The length to place things by: the measured one when it and the header's `probed` disagree
// (a header that lies, a raw stream without an index), else `probed`.
std::optional<double> trusted_media_length(std::optional<double> probed,
                                           std::optional<double> measured);

inline constexpr const char* kDamagedMediaText = "This file is damaged or not a media file.";
inline constexpr const char* kNoAudioTrackText = "This file has no audio track.";
inline constexpr const char* kNoVideoTrackText = "This file has no video track.";
inline constexpr const char* kUnreadableMediaText =
    "This file holds no sound or video that can be read.";
inline constexpr const char* kStillPictureOnlyText =
    "This file's only picture is a still one (a cover or thumbnail): it holds no video.";

inline constexpr const char* kInputGoneText =
    "This file is no longer there: it was moved or deleted.";
inline constexpr const char* kInputRefusedText =
    "This file cannot be read: this user account is not allowed to open it.";

// Nothing when the input is a regular file this user may open, links followed; else
// kInputGoneText, kInputRefusedText, or kDamagedMediaText for anything else (a FIFO, a device).
Result<void> check_media_input_file(const std::filesystem::path& media);

// The kinds of stream a file holds; both taken as there when there is no ffprobe to ask. A
// stream whose codec ffprobe cannot name has no decoder and counts as neither.
struct MediaStreams {
  bool audio = false;
  bool video = false;
  bool has_unreadable = false;  // a sound or picture stream of such a codec
  bool subtitles = false;       // a subtitle stream, of any codec
  // Every picture stream is an attached picture (a cover, a thumbnail), which is no video.
  bool has_only_still_pictures = false;
};

// One ffprobe of an input's streams; kDamagedMediaText when ffprobe cannot read it or finds none,
// kUnreadableMediaText when none it finds can be decoded, kStillPictureOnlyText when it holds
// attached pictures alone.
Result<MediaStreams> probe_media_streams(const std::optional<std::filesystem::path>& ffprobe,
                                         const std::filesystem::path& media);

// The input's streams when it holds the kind a tool works on, else the reason it is skipped
// (kDamagedMediaText, kNoAudioTrackText, kNoVideoTrackText, kStillPictureOnlyText where a
// video is wanted and the only pictures are attached ones).
Result<MediaStreams> check_media_input(const std::optional<std::filesystem::path>& ffprobe,
                                       const std::filesystem::path& media, bool needs_audio,
                                       bool needs_video);

// What one ffprobe tells of an input: its kinds of stream, the first audio stream's format, the
// container's length, and whether that length holds without reading the file through.
struct MediaFacts {
  MediaStreams streams;
  std::optional<double> seconds;
  AudioFormat audio;  // 0 where ffprobe does not tell
  bool is_length_confirmed = false;
  // The first sound's and the first picture's own lengths, where ffprobe states them.
  std::optional<double> audio_seconds;
  std::optional<double> video_seconds;
};

// The arguments of that ffprobe, without the file; `more_stream` and `more_format` (comma lists)
// ask for further entries of the streams and the container.
std::vector<std::string> media_facts_args(std::string_view more_stream = {},
                                          std::string_view more_format = {});

// Reads its standard output and error. The length is confirmed when ffprobe warned of nothing
// (a length estimated from the bitrate, a file shorter than its header), the longest stream
// agrees with it and every stream states a bitrate whose bytes the file holds.
MediaFacts read_media_facts(std::string_view probe_output, std::string_view probe_warnings);

// One ffprobe of `media`; kDamagedMediaText when ffprobe cannot read it. Without ffprobe: both
// kinds, nothing else known.
Result<MediaFacts> probe_media_facts(const std::optional<std::filesystem::path>& ffprobe,
                                     const std::filesystem::path& media);

// The facts and ffprobe's standard output, for a caller that asks for further entries and reads
// them itself; the output is none when there is no ffprobe to ask.
struct MediaFactsAnswer {
  MediaFacts facts;
  std::optional<std::string> output;
};

// probe_media_facts asking for `more_stream` and `more_format` entries too, in the same run.
Result<MediaFactsAnswer> probe_media_facts_with(const std::optional<std::filesystem::path>& ffprobe,
                                                const std::filesystem::path& media,
                                                std::string_view more_stream,
                                                std::string_view more_format);

// Those facts when the input holds the kind a tool works on, else the reason it is skipped, as
// check_media_input gives it (kDamagedMediaText or kUnreadableMediaText also for neither sound
// nor picture).
Result<MediaFacts> check_media_facts(const std::optional<std::filesystem::path>& ffprobe,
                                     const std::filesystem::path& media, bool needs_audio,
                                     bool needs_video);

// The length to place things by: the header's where the facts confirm it, else the measuring
// pass's (measure_media_length), which a stop ends.
std::optional<double> media_length_to_place(const MediaFacts& facts,
                                            const std::filesystem::path& media,
                                            const std::optional<std::filesystem::path>& ffprobe,
                                            const runtime::CancelFlag& cancel);

// The picture decodes: ffprobe counts a frame of it, within the probe time limit. `refusal` is
// the failure text otherwise; without ffprobe nothing is checked.
Result<void> check_picture_decodes(const std::optional<std::filesystem::path>& ffprobe,
                                   const std::filesystem::path& picture, std::string_view refusal);

inline constexpr const char* kNoReadableSoundText = "This file holds no sound that can be read.";

// The first audio stream decodes: ffprobe counts a frame of it among its first eight packets.
// kNoReadableSoundText otherwise; without ffprobe nothing is checked.
Result<void> check_sound_decodes(const std::optional<std::filesystem::path>& ffprobe,
                                 const std::filesystem::path& media);

inline constexpr const char* kNoReadablePictureText =
    "This file holds no picture that can be read.";

// The same for the first video stream; kNoReadablePictureText otherwise.
Result<void> check_video_decodes(const std::optional<std::filesystem::path>& ffprobe,
                                 const std::filesystem::path& media);

}  // namespace corvanthel::tools
