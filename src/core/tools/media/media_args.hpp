// What every media tool writes into ffmpeg's arguments and checks while planning: number texts,
// the strict decimal rule of typed numbers, file paths as arguments, output names kept apart,
// and the identities of a job's inputs that no output may overwrite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/platform/file_status.hpp"
#include "core/platform/private_files.hpp"
#include "core/result.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"

namespace corvanthel::tools {

// Refusals more than one media tool gives.
inline constexpr const char* kNoAudioInputsText = "Choose at least one audio file or folder.";
inline constexpr const char* kNoAudioFilesFoundText =
    "No supported audio files were found in the selected items.";
inline constexpr const char* kNoVideoFilesFoundText =
    "No supported video files were found in the selected items.";
inline constexpr const char* kDuplicateOutputPathsText =
    "The chosen output folder would create duplicate output paths.";
inline constexpr const char* kNoEditOperationsText = "Add at least one edit operation.";
inline constexpr const char* kTrimLengthText = "Trim length must be greater than 0 seconds.";
inline constexpr const char* kNoFadeText = "Add a fade in, a fade out, or both.";
// Followed by the tool id and "'.".
inline constexpr const char* kUnsupportedAudioToolStart = "Unsupported audio tool '";

// The shortest decimal text that reads back as the same value, never in exponent form, "-" on
// negatives, no fraction part for whole values: 2.0 gives "2", 0.0000001 stays "0.0000001".
std::string number_text(double value);
// The same for a 32-bit value, shortest as a 32-bit value (0.1F gives "0.1").
std::string number_text(float value);

// A whole finite decimal: optional sign, digits with an optional fraction (".5" and "5." too),
// optional exponent. Nothing else: no blanks, "inf", "nan", hex, "," or quotes.
std::optional<double> parse_strict_decimal(std::string_view text);

// A typed number for a filter graph: the text as typed when it is `[+-]?[0-9]+(\.[0-9]*)?`
// ("1.50" stays "1.50"), else the number text of its value (".5" gives "0.5", "2e1" gives "20").
// `typed` must pass parse_strict_decimal.
std::string typed_number_text(std::string_view typed);

// A text placed unquoted as one filter option value in a filter graph: a backslash before
// "\", "'", ":" and blanks for the filter's option parser, then before "\", "'", "[", "]",
// ",", ";" and blanks for the graph parser, so the filter receives the text as typed and the
// text cannot end its filter or add another. A NUL, which no argument can carry, is dropped.
std::string escape_filter_text(std::string_view text);

// A path as one ffmpeg or ffprobe argument: its own bytes, made absolute.
std::string media_path_arg(const std::filesystem::path& path);

// The inputs of one job, known by their lexically normal absolute paths and, for those that
// exist, by device and inode (links followed).
class InputIdentities {
 public:
  explicit InputIdentities(const std::vector<std::filesystem::path>& inputs);

  // The path names one of the inputs, by its normal form or as the same file.
  bool contains(const std::filesystem::path& path) const;

 private:
  std::unordered_set<std::string> normal_paths_;
  std::unordered_set<platform::FileIdentity, platform::FileIdentityHash> files_;
};

// "Output path '{}' would overwrite the input file.".
std::string overwrites_input_text(const std::filesystem::path& output);

// That text when the output names any input of the job.
Result<void> check_output_spares_inputs(const std::filesystem::path& output,
                                        const InputIdentities& inputs);

// A picked path that exists but is not a regular file (a FIFO, a device), links followed.
bool is_special_file(const std::filesystem::path& path);

// A file a job works on: found in a picked folder (`root` that folder) or picked itself (`root`
// the folder holding it, "." for a bare name).
struct PickedMediaFile {
  std::filesystem::path file;
  std::filesystem::path root;
  bool from_folder = false;
};

// The files of `kind` the picks name, in pick order: a picked folder's as the input scan lists
// them (a scan that fails refuses with its message), a picked file when it has a supported
// extension and is no special file; anything else is passed over.
Result<std::vector<PickedMediaFile>> gather_picked_media(
    const std::vector<std::filesystem::path>& picked, runtime::InputKind kind);

// A file handed to ffmpeg as named (an edit's music, captions or picture, a clip to combine):
// a regular file, links followed, checked before ffmpeg starts, since a FIFO or a device would
// hold the run until it is stopped. "{role} '{}' does not exist." when nothing is there, else
// "{role} '{}' is not a regular file.".
Result<void> check_named_media_file(const std::filesystem::path& path, std::string_view role);

// The output's final name: with unique names the unique-name rule; without, the wanted path
// unless an earlier output of this plan holds it, which then takes the unique-name rule too.
// The answer joins `planned`. `timestamp` is taken on first need and then kept for the whole
// plan.
std::filesystem::path place_distinct_output(const std::filesystem::path& wanted, bool unique_names,
                                            runtime::PlannedOutputs& planned,
                                            std::string& timestamp, const std::string& marker);

// A size term for the scale filter as typed: width:height, each -1, -2 or 1 to 99999;
// "Enter the resolution as width:height, such as 1280:-2." otherwise.
Result<void> check_scale_text(std::string_view scale);

// A frame rate as typed: a decimal above 0 or N/D of positive integers; "Enter the frame rate
// as a number, such as 30 or 30000/1001." otherwise.
Result<void> check_frame_rate_text(std::string_view fps);

// Brings input {i}'s video to a 1280x720 frame at 30 frames a second starting at 0, labelled
// [v{i}]; "{i}" stands for the input's index.
inline constexpr std::string_view kTimedFrameChain =
    "[{i}:v]scale=1280:720:force_original_aspect_ratio=decrease,"
    "pad=1280:720:(ow-iw)/2:(oh-ih)/2,format=yuv420p,setsar=1,fps=30,settb=AVTB,"
    "setpts=PTS-STARTPTS[v{i}]";

// The longest filter graph passed as one argument; Linux refuses a single argument over 128 KiB.
inline constexpr std::size_t kFilterGraphArgLimit = 32 * 1024;

// A filter graph as ffmpeg arguments: "-filter_complex" and the graph while it is at most
// `limit` bytes, else "-filter_complex_script" and a file holding it inside `script_dir`, which
// must outlive the run.
struct FilterGraphArgs {
  std::vector<std::string> args;
  platform::PrivateTempDir script_dir;
};
Result<FilterGraphArgs> filter_graph_args(const std::string& graph,
                                          std::size_t limit = kFilterGraphArgLimit);

}  // namespace corvanthel::tools
