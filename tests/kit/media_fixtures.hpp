// Tiny media files made by the real ffmpeg for the media tool tests, and what ffprobe and ffmpeg
// tell about a result: its stream facts, its length and the loudness of a stretch of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvanthel::testing {

class FakeHelpers;

// A fake ffprobe for runs whose fake ffmpeg writes no real media: every file holds a video and an
// audio stream with packets and lasts one second.
void add_media_ffprobe(FakeHelpers& fakes);

// A sine tone (lavfi) of `seconds`, written with ffmpeg's default encoder for the extension.
// Fails the current test when ffmpeg fails.
void make_tone(const std::filesystem::path& path, double seconds = 1.0, int sample_rate = 44100,
               int channels = 1);

struct ClipSpec {
  int width = 160;
  int height = 120;
  int rate = 25;
  double seconds = 1.0;
  bool has_sound = true;  // a 44100 Hz mono tone
};

// A test-pattern clip (lavfi), H.264 with AAC sound in the extension's container. Fails the
// current test when ffmpeg fails.
void make_clip(const std::filesystem::path& path, const ClipSpec& spec = {});

// A 16 kHz mono Speex tone (lavfi) of `seconds`, with a test-pattern picture (H.264) when
// `has_picture`, in the extension's container (an .m4a is written as QuickTime): sound whose
// channels ffprobe names no layout for. Fails the current test when ffmpeg fails.
void make_speex_media(const std::filesystem::path& path, double seconds = 1.0,
                      bool has_picture = false);

// A DSD128 recording (a DSF file of DSD silence, stereo) of about `seconds`, written byte by byte:
// ffmpeg decodes it at 705600 Hz.
void make_dsd_media(const std::filesystem::path& path, double seconds = 0.2);

// A 3 s AAC tone in an M4A, or with a test picture (H.264) in an MP4 when `has_picture`, cut
// short just past the start of its streams: its header reads, its sound and picture do not
// decode. `whole` is where the uncut file is written first.
void make_cut_media(const std::filesystem::path& path, const std::filesystem::path& whole,
                    bool has_picture = false);

// Runs ffmpeg with `args` after "-v error -y" and fails the current test when it fails.
void run_ffmpeg(const std::string& args);

struct AudioFacts {
  std::string codec;
  int channels = 0;
  int sample_rate = 0;
};

// The first audio stream's codec, channels and rate; empty facts when ffprobe fails.
AudioFacts probe_audio(const std::filesystem::path& path);

// The decoded length in seconds (every sample counted); none when ffmpeg fails.
std::optional<double> decoded_seconds(const std::filesystem::path& path);

// The mean volume in dB of the stretch [start, start + seconds); none when ffmpeg fails.
std::optional<double> mean_volume_db(const std::filesystem::path& path, double start,
                                     double seconds);

}  // namespace corvanthel::testing
