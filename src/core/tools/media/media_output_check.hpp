// What a written media file must hold before it takes the output's name: the streams the
// operation makes, each with packets in it, and a length above 0 that fits the one expected.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/runtime/cancel_flag.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/tools/media/media_probe.hpp"

namespace corvanthel::tools {

struct ExpectedMedia {
  bool audio = false;
  bool video = false;
  // The length the operation implies, when it is known.
  std::optional<double> seconds;
  // The reason given when a wanted stream came out empty, or the file so empty that it cannot
  // be read back; a general one when blank.
  std::string empty_reason;
  // The reason given when the run wrote no file at all; empty_reason's when blank.
  std::string unwritten_reason;
  // Sound and picture must each last `seconds`, not only the file: the input states as much of
  // its own streams, or the operation makes them so.
  bool is_each_stream_timed = false;
  // The input the sound or the picture comes from, named when that stream comes out short;
  // blank where the stream is made here.
  std::string audio_source;
  std::string video_source;
};

// What one ffprobe tells of a written file.
struct WrittenMedia {
  long long audio_packets = 0;
  long long video_packets = 0;
  bool has_audio = false;
  bool has_video = false;
  int sample_rate = 0;  // of the first audio stream
  std::string format_name;
  std::optional<double> seconds;  // the container's length
  // Where the last packet of each kind ends, where the check asked.
  std::optional<double> audio_end_seconds;
  std::optional<double> video_end_seconds;
};

// Packets the first look at a written file counts: enough for each stream to show some.
inline constexpr int kLeadingPackets = 64;

// The "-count_packets" ffprobe arguments, without the file: over the whole file, or over its
// first kLeadingPackets packets only.
std::vector<std::string> written_media_probe_args(bool whole_file);

// One such ffprobe of `file`; none when ffprobe is missing or cannot read it.
std::optional<WrittenMedia> probe_written_media(const std::optional<std::filesystem::path>& ffprobe,
                                                const std::filesystem::path& file,
                                                bool whole_file);

// What the check reads of `file`: its first packets and the container's length, and the whole
// file only where those cannot tell (a raw ADTS stream, named ".aac" or found to be one, or a
// stream `expected` wants that has no packet among the first).
std::optional<WrittenMedia> probe_written_media_for(
    const std::optional<std::filesystem::path>& ffprobe, const std::filesystem::path& file,
    const ExpectedMedia& expected);

// Reads that ffprobe's "key=value" lines.
WrittenMedia read_written_media(std::string_view probe_output);

// The file is a raw ADTS stream, whose header only estimates a length.
bool is_adts(const WrittenMedia& media);

// The file's length: from its audio packets for a raw ADTS stream, whose header only estimates
// one, else the container's.
std::optional<double> written_media_seconds(const WrittenMedia& media);

// `actual` is within max(0.5 s, 5 %) of `expected`.
bool media_length_fits(double actual, double expected);

// The input states a sound and a picture of its own length (media_length_fits).
bool has_even_streams(const MediaFacts& facts);

// The ffprobe arguments, without the file, listing the packets from `from_seconds` on (all of
// them from 0) and the streams' kinds.
std::vector<std::string> stream_ends_probe_args(double from_seconds);

// The ffprobe arguments, without the file, of both looks in one run: the first
// kLeadingPackets packets and those from `from_seconds` on (the whole file from 0) counted
// and listed, the streams' kinds and rates, the container's format and length.
std::vector<std::string> timed_media_probe_args(double from_seconds);

// Where the packets of each kind end in that ffprobe's output, into `media`; none for a kind
// without a timed packet.
void read_stream_ends(std::string_view probe_output, WrittenMedia& media);

// The verdict on a file ffprobe cannot read back and for which the operation names no reason.
inline constexpr const char* kNotReadBackText = "The new file could not be read back.";

// The verdict on a written file, none meaning it could not be read back.
Result<void> judge_written_media(const std::optional<WrittenMedia>& media,
                                 const ExpectedMedia& expected);

// A length as the reasons tell it: to a tenth of a second, "3.8 s".
std::string seconds_text(double seconds);

// The reason for a run that exited 0 and wrote nothing.
std::string nothing_written_reason(const ExpectedMedia& expected);

// `reason` is a verdict of a file with nothing in it: unreadable, without packets of a wanted
// kind, or of no length.
bool is_empty_output_reason(std::string_view reason, const ExpectedMedia& expected);

// The length the conversion of `media` must come out at when it keeps the kinds of stream
// named: the length to place things by (media_length_to_place) when it keeps every kind the
// input holds, else the longest kept stream's as ffprobe states it; none when that is not
// stated or there is no ffprobe. A stop ends the measuring.
std::optional<double> kept_streams_length(const MediaFacts& facts,
                                          const std::filesystem::path& media,
                                          const std::optional<std::filesystem::path>& ffprobe,
                                          bool keeps_audio, bool keeps_video,
                                          const runtime::CancelFlag& cancel);

// The longest stream of the kinds named, from ffprobe's "codec_type" and "duration" lines of
// its streams; none when no such stream states a length.
std::optional<double> longest_stream_seconds(std::string_view probe_output, bool of_audio,
                                             bool of_video);

// The check of a partial file: nothing is probed when no stream is expected.
runtime::OutputCheck media_output_check(const std::optional<std::filesystem::path>& ffprobe,
                                        const ExpectedMedia& expected);

}  // namespace corvanthel::tools
