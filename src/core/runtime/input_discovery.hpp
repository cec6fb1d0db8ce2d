// Which files a tool takes from a picked file or folder: input kinds and their extensions, the
// bounded folder walk, the orderings, the optional ffprobe check of media files, the folder
// messages, and the work of scan_tool_input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace corvanthel::runtime {

enum class InputKind : std::uint8_t {
  pdf = 0,
  pdf_and_images = 1,
  video = 2,
  audio = 3,
  audio_and_video = 4,
  visuals = 5,
};

// Links are followed only for the media kinds.
inline bool is_media_kind(InputKind kind) { return static_cast<std::uint8_t>(kind) > 1; }

// The extension (after the last ".", the name's first character never starting one) is one of
// the kind's list, ASCII case ignored, and the name is no partial output's.
bool is_supported_input_file(const std::filesystem::path& path, InputKind kind);

// The kind's extensions, lower case, in the order the page's file dialog offers them.
std::span<const std::string_view> input_extensions(InputKind kind);


// A picked input a tool may open: a regular file or a folder (links followed), or nothing at
// all, which the tool reports itself. Anything else (a named pipe, a device, a socket) would
// hold the job in its first read or feed it without end: the reason it is refused. Looked at
// without opening it, so the check itself never blocks.
std::optional<std::string> special_input_refusal(const std::filesystem::path& path);

struct InputScanLimits {
  std::uint64_t max_files = 0;
  std::uint64_t max_entries = 0;
};

inline constexpr InputScanLimits kScanToolInputLimits{.max_files = 2500,
                                                      .max_entries = 1'000'000};

struct InputScan {
  std::vector<std::filesystem::path> files;  // path order
  bool matched_cap_hit = false;
  bool walk_budget_hit = false;
};

struct FolderFailure {
  std::string message;
  bool permission_denied = false;
};

// Exactly one of the two is set.
struct InputScanOrFailure {
  std::optional<InputScan> scan;
  std::optional<FolderFailure> failure;
};

// Walks the folder for the kind's files. Only regular files count (after following a link where
// the kind follows links), partial outputs never; a folder already on the walk (same device and
// inode) is not entered again; a folder on another device is treated like a link; an entry
// that vanishes while the walk runs is skipped; a subfolder refusing access is skipped; any
// other unreadable folder fails the walk.
InputScanOrFailure collect_input_files(const std::filesystem::path& root, InputKind kind,
                                       const InputScanLimits& limits);

// Component-wise byte order; a prefix comes first. Stable.
bool path_order_less(const std::filesystem::path& a, const std::filesystem::path& b);
void sort_in_path_order(std::vector<std::filesystem::path>& paths);

// "filename_desc": path order reversed; "modified_desc" / "modified_asc": newest / oldest first
// by whole seconds (unreadable as 0), ties in path order; anything else: path order. Exact
// names only. Stable.
void sort_by_file_ordering(std::vector<std::filesystem::path>& paths, std::string_view ordering);

// ffprobe's standard output for `args` followed by the file's absolute path. Only a regular file
// (links followed) is probed, and within kHelperProbeTimeLimit; none without ffprobe, for any
// other file, or when the run cannot start, times out or ends other than with exit code 0.
std::optional<std::string> run_media_probe(const std::optional<std::filesystem::path>& ffprobe,
                                           const std::filesystem::path& file,
                                           const std::vector<std::string>& args);

// ffprobe's "codec_type=" lines for the file; none without ffprobe or when the probe fails.
std::optional<std::string> probe_stream_types(
    const std::optional<std::filesystem::path>& ffprobe, const std::filesystem::path& file);
bool has_video_stream(const std::optional<std::filesystem::path>& ffprobe,
                      const std::filesystem::path& file);

struct KeptInputs {
  std::vector<std::filesystem::path> accepted;
  std::vector<std::filesystem::path> rejected;
};
KeptInputs keep_audio_inputs(const std::vector<std::filesystem::path>& files,
                             const std::optional<std::filesystem::path>& ffprobe, bool probe);
KeptInputs keep_video_inputs(const std::vector<std::filesystem::path>& files,
                             const std::optional<std::filesystem::path>& ffprobe, bool probe);
KeptInputs keep_visual_inputs(const std::vector<std::filesystem::path>& files,
                              const std::optional<std::filesystem::path>& ffprobe, bool probe);

enum class FolderAccess : std::uint8_t {
  readable = 0,
  permission_refused = 1,
  not_a_folder = 2,
  not_found = 3,
  other_failure = 4,
};

FolderAccess probe_folder_access(const std::filesystem::path& folder);
std::optional<FolderFailure> check_folder_readable(const std::filesystem::path& folder);
// A refused permission (errno EACCES/EPERM) gives the permission message; anything else the
// general one with the system's description.
FolderFailure folder_read_error(const std::filesystem::path& folder, int error_number);
std::string permission_denied_message(const std::filesystem::path& folder);

struct ScanToolInputResult {
  std::string root_path;
  bool is_directory = false;
  std::vector<std::string> accepted_paths;
  std::vector<std::string> rejected_paths;
  bool matched_cap_hit = false;
  bool walk_budget_hit = false;
  std::optional<std::string> error;
  bool permission_denied = false;
};

Json to_json(const ScanToolInputResult& result);

// The work of scan_tool_input. ffprobe is always the program's own resolution under
// default_bundle_root; a bundle root sent by the page never picks the program that runs.
// `kind` is what the tool takes (none: the tool has no file discovery).
ScanToolInputResult scan_path_for_tool(std::optional<InputKind> kind, std::string_view path_text,
                                       std::string_view ordering);

}  // namespace corvanthel::runtime
