// Input discovery: extension tests, the bounded folder walk, orderings and media checks.
#include "core/runtime/input_discovery.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include "core/platform/file_names.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/runtime/cancel_flag.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"

namespace corvanthel::runtime {
namespace {

namespace fs = std::filesystem;

// In the order the page's file dialog offers them.
constexpr std::array<std::string_view, 1> kPdf = {"pdf"};
// Entries in these lists are lower-case and without the dot, because extension_of_name returns
// that form and the comparison is exact. The array size has to match too: a larger one would
// compile and pad the list with empty entries.
constexpr std::array<std::string_view, 6> kPdfAndImages = {"pdf", "png", "jpg",
                                                           "jpeg", "webp", "tiff"};
constexpr std::array<std::string_view, 11> kVideo = {"mp4", "mov", "avi", "mkv", "webm", "wmv",
                                                     "flv", "m4v", "mpg", "mpeg", "vob"};
constexpr std::array<std::string_view, 10> kAudio = {"aac", "aif", "aiff", "flac", "m4a",
                                                     "mp3", "ogg", "opus", "wav", "wma"};
// Holds the ten extensions of kAudio and nine of kVideo's eleven: "flv" and "vob" are not in it,
// so a folder scan of this kind passes them by.
constexpr std::array<std::string_view, 19> kAudioAndVideo = {
    "aac", "aif", "aiff", "flac", "m4a", "mp3", "ogg", "opus", "wav", "wma",
    "mp4", "m4v", "mkv", "mov", "webm", "avi", "mpeg", "mpg", "wmv"};
// The four of kStillPictures and the eleven of kVideo. keep_visual_inputs decides by those two
// lists when it does not probe, so an extension added here alone would be found by the walk and
// then rejected.
constexpr std::array<std::string_view, 15> kVisuals = {"png", "jpg", "jpeg", "webp", "mp4",
                                                       "mov", "avi", "mkv", "wmv", "flv",
                                                       "m4v", "mpg", "vob", "webm", "mpeg"};
constexpr std::array<std::string_view, 4> kStillPictures = {"png", "jpg", "jpeg", "webp"};

// Each probe is a helper run of its own that may take up to kHelperProbeTimeLimit, so larger sets
// are not probed at all.
constexpr size_t kMostProbedFiles = 120;

template <size_t N>
bool has_one_of(std::string_view extension, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), extension) != list.end();
}

// The lower-cased extension of a file name; empty when it has none (or is not valid text).
std::string extension_of_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  // "a.tar.gz" gives "gz" and "Song.MP3" gives "mp3", while ".pdf" (a hidden file's name) and
  // "report." give nothing.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return {};
  }
  const std::string_view extension = name.substr(dot + 1);
  // The extension alone is tested: a name with invalid bytes before the dot still has its
  // extension recognised.
  if (!text::is_valid_utf8(extension)) {
    return {};
  }
  return text::ascii_lower(extension);
}

bool extension_matches(std::string_view extension, InputKind kind) {
  if (extension.empty()) {
    return false;
  }
  const std::span<const std::string_view> list = input_extensions(kind);
  return std::find(list.begin(), list.end(), extension) != list.end();
}

// One state is passed by reference through the whole recursion, so the limits, the counters and
// the visited folders apply to the tree and not to each folder.
struct WalkState {
  InputKind kind = InputKind::pdf;
  InputScanLimits limits;
  bool follows_links = false;
  InputScan scan;
  // Counts every listed entry that is reached, including those then skipped, so a tree full of
  // unsuitable files also runs into max_entries.
  std::uint64_t entries = 0;
  // Folders already on the walk, by (device, inode), so link cycles end.
  std::set<platform::FileIdentity> visited;

  // After a limit is hit deep in the tree, the folders above see this at their next entry and
  // return as well, which unwinds the recursion.
  bool should_stop() const { return scan.matched_cap_hit || scan.walk_budget_hit; }
};

// Adds a matching file; false when the cap stops the walk.
bool take_file(WalkState& state, const fs::path& folder, const std::string& name) {
  // A name that does not fit is no reason to stop, so it answers true and leaves the file count
  // alone.
  if (is_partial_output_name(name) || !extension_matches(extension_of_name(name), state.kind)) {
    return true;
  }
  // Tested before adding, so the flag means that a further match exists. With max_files 3, three
  // matches leave it clear and the fourth sets it without being added.
  if (state.scan.files.size() >= state.limits.max_files) {
    state.scan.matched_cap_hit = true;
    return false;
  }
  state.scan.files.push_back(folder / name);
  return true;
}

// Walks depth first. A failure ends the whole scan, while an empty answer means either that the
// folder is done or that a limit stopped the walk; the flags in `state.scan` tell which. `device`
// is the device of `folder` itself, against which its subfolders are compared.
std::optional<FolderFailure> walk_input_folder(const fs::path& folder, WalkState& state,
                                               bool is_root, std::uint64_t device) {
  const platform::DirectoryListing listing = platform::list_directory(folder);
  if (!listing.is_ok()) {
    const int error = listing.error_number;
    // A subfolder that refuses access, or that vanished since it was listed, is skipped.
    if (!is_root && (platform::is_permission_error(error) || error == ENOENT)) {
      return std::nullopt;
    }
    // Reached by the root with any error, and by a subfolder with an error other than the two
    // above. The scan then fails as a whole instead of passing off a partial list as complete.
    return folder_read_error(folder, error);
  }
  for (const platform::DirectoryEntry& entry : listing.entries) {
    // Asked before each entry and not once per folder, so that a cancel is noticed inside a very
    // large folder too.
    stop_if_job_cancelled();
    if (state.should_stop()) {
      return std::nullopt;
    }
    // Counted first and compared after: with max_entries 1000, a thousand entries are handled and
    // the next one sets the flag.
    if (++state.entries > state.limits.max_entries) {
      state.scan.walk_budget_hit = true;
      return std::nullopt;
    }
    // The listing can succeed while a single entry carries an error. A refused entry is skipped
    // like a refused subfolder; another error fails the scan.
    if (entry.error_number != 0) {
      if (platform::is_permission_error(entry.error_number)) {
        continue;
      }
      return folder_read_error(folder, entry.error_number);
    }
    platform::FileKind kind = entry.kind;
    platform::FileStatus target;
    // Folders need the status call for their device and identity, links for their target. A plain
    // file's kind is taken from the listing, which spares a call per file.
    if (kind == platform::FileKind::symlink || kind == platform::FileKind::directory) {
      if (kind == platform::FileKind::symlink && !state.follows_links) {
        continue;
      }
      target = platform::status_following(folder / entry.name);
      if (target.kind == platform::FileKind::none) {
        continue;  // dangling, or gone since the listing
      }
      // From here a link counts as what it points to, but take_file still sees the link's own
      // name: its extension decides, and its path goes into the result.
      kind = target.kind;
      // A folder on another device is a mount point: treated like a link.
      if (kind == platform::FileKind::directory && target.device != device &&
          !state.follows_links) {
        continue;
      }
    }
    if (kind == platform::FileKind::directory) {
      // The folder is recorded before the descent, so a link inside it that leads back is
      // recognised. It also means that a folder reachable by two routes is walked once, under the
      // route met first.
      if (!state.visited.insert(platform::identity_of(target)).second) {
        continue;
      }
      // Passes on the subfolder's own device, so beyond a followed mount point the comparison goes
      // on with the new device.
      if (auto failure = walk_input_folder(folder / entry.name, state, false, target.device)) {
        return failure;
      }
      continue;
    }
    // Only regular files count: a FIFO, socket or device never reaches a helper.
    if (kind == platform::FileKind::regular) {
      if (!take_file(state, folder, entry.name)) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// A file that has gone since it was found counts as modified at second 0, which places it before
// files with ordinary dates in "modified_asc" and after them in "modified_desc", instead of
// failing the sort.
std::int64_t modified_seconds_or_zero(const fs::path& path) {
  const platform::FileStatus status = platform::status_following(path);
  return status.kind == platform::FileKind::none ? 0 : status.modified_seconds;
}

// Compares the start of each line, so text after the codec type does no harm. No probe answer
// counts as no such stream.
bool has_codec_line(const std::optional<std::string>& probe, std::string_view codec_line) {
  if (!probe) {
    return false;
  }
  for (std::string_view line : text::split_lines(*probe)) {
    if (text::starts_with(line, codec_line)) {
      return true;
    }
  }
  return false;
}

KeptInputs keep_by_probe(const std::vector<fs::path>& files,
                         const std::optional<fs::path>& ffprobe, bool probe,
                         std::string_view codec_line) {
  KeptInputs kept;
  for (const fs::path& file : files) {
    stop_if_job_cancelled();
    // With `probe` false every file is accepted and no helper is run. With `probe` true, a file
    // whose probe gives no answer is rejected, which covers a missing ffprobe as well as a damaged
    // file.
    if (!probe || has_codec_line(probe_stream_types(ffprobe, file), codec_line)) {
      kept.accepted.push_back(file);
    } else {
      kept.rejected.push_back(file);
    }
  }
  return kept;
}

std::vector<std::string> to_texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const fs::path& path : paths) {
    texts.push_back(text::path_to_text(path));
  }
  return texts;
}

// Both path lists stay empty in an error result.
ScanToolInputResult scan_error(std::string root, bool is_directory, std::string message,
                               bool permission_denied = false) {
  ScanToolInputResult result;
  result.root_path = std::move(root);
  result.is_directory = is_directory;
  result.error = std::move(message);
  result.permission_denied = permission_denied;
  return result;
}

}  // namespace

std::span<const std::string_view> input_extensions(InputKind kind) {
  switch (kind) {
    case InputKind::pdf:
      return kPdf;
    case InputKind::pdf_and_images:
      return kPdfAndImages;
    case InputKind::video:
      return kVideo;
    case InputKind::audio:
      return kAudio;
    case InputKind::audio_and_video:
      return kAudioAndVideo;
    case InputKind::visuals:
      break;
  }
  // Also what a kind without a case above would get, so a new InputKind needs its own case.
  return kVisuals;
}

bool is_supported_input_file(const fs::path& path, InputKind kind) {
  // Applies the same two name tests as take_file, so a file picked by itself and one found in a
  // folder are judged alike.
  return !is_partial_output_name(path) &&
         extension_matches(extension_of_name(path.filename().string()), kind);
}

InputScanOrFailure collect_input_files(const fs::path& root, InputKind kind,
                                       const InputScanLimits& limits) {
  WalkState state;
  state.kind = kind;
  state.limits = limits;
  // Links and other devices are followed for media kinds; for the rest the walk stays among the
  // real folders of one device.
  state.follows_links = is_media_kind(kind);
  const platform::FileStatus root_status = platform::status_following(root);
  // The root is recorded like any other folder, so a link back to it is not walked again. A
  // missing root is not reported here: the listing inside walk_input_folder fails and supplies the
  // message.
  if (root_status.kind != platform::FileKind::none) {
    state.visited.insert(platform::identity_of(root_status));
  }
  if (auto failure = walk_input_folder(root, state, true, root_status.device)) {
    return {.scan = std::nullopt, .failure = std::move(failure)};
  }
  // Sorting comes after the limits, so it orders the files that were kept and has no say in which
  // ones those are.
  sort_in_path_order(state.scan.files);
  return {.scan = std::move(state.scan), .failure = std::nullopt};
}

// path::compare goes component by component, so "a/z" comes before "a-b" although "-" sorts before
// "/" as a character. A folder's files therefore stay together. Letter case counts.
bool path_order_less(const fs::path& a, const fs::path& b) { return a.compare(b) < 0; }

void sort_in_path_order(std::vector<fs::path>& paths) {
  std::stable_sort(paths.begin(), paths.end(), path_order_less);
}

void sort_by_file_ordering(std::vector<fs::path>& paths, std::string_view ordering) {
  if (ordering == "filename_desc") {
    // Swapping the arguments, rather than negating the result, keeps this a strict ordering: equal
    // paths must answer false both ways.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const fs::path& a, const fs::path& b) { return path_order_less(b, a); });
    return;
  }
  const bool newest_first = ordering == "modified_desc";
  // An ordering that is not recognised, the empty text included, means ascending path order.
  if (!newest_first && ordering != "modified_asc") {
    sort_in_path_order(paths);
    return;
  }
  // Each time is read once, before sorting. Reading it inside the comparison would repeat the call
  // many times, and a file changed meanwhile could give contradictory answers, which
  // std::stable_sort does not allow.
  std::vector<std::pair<std::int64_t, fs::path>> timed;
  timed.reserve(paths.size());
  for (fs::path& path : paths) {
    // Read in a statement of its own, since the path can no longer be used once it has been moved.
    const std::int64_t seconds = modified_seconds_or_zero(path);
    timed.emplace_back(seconds, std::move(path));
  }
  std::stable_sort(timed.begin(), timed.end(), [newest_first](const auto& a, const auto& b) {
    if (a.first != b.first) {
      return newest_first ? a.first > b.first : a.first < b.first;
    }
    // Files of the same second are in ascending path order in both directions; "modified_desc"
    // does not reverse them.
    return path_order_less(a.second, b.second);
  });
  paths.clear();
  for (auto& [seconds, path] : timed) {
    paths.push_back(std::move(path));
  }
}

std::optional<std::string> run_media_probe(const std::optional<fs::path>& ffprobe,
                                           const fs::path& file,
                                           const std::vector<std::string>& args) {
  // The regular-file test keeps ffprobe from opening a named pipe, where it could wait for a
  // writer until the time limit.
  if (!ffprobe || platform::status_following(file).kind != platform::FileKind::regular) {
    return std::nullopt;
  }
  HelperCommand command(*ffprobe);
  command.args = args;
  // The file goes last, after the caller's options, and in its absolute form, so that its name
  // cannot be taken for an option or a protocol.
  command.args.push_back(helper_absolute_path_arg(file));
  Result<HelperCapture> capture = run_helper_to_end(command, kHelperProbeTimeLimit);
  // Not started, timed out, ended by a signal and a non-zero exit all give the same empty answer.
  // exit_code is absent after a signal, so it has to be tested before it is read.
  if (!capture || capture->timed_out || !capture->exit_code || *capture->exit_code != 0) {
    return std::nullopt;
  }
  return std::move(capture->stdout_text);
}

// "noprint_wrappers=1" drops the section marks around each stream, which leaves one
// "codec_type=..." line per stream. A film with sound gives "codec_type=video" and
// "codec_type=audio", which has_codec_line can match from the start of a line.
std::optional<std::string> probe_stream_types(const std::optional<fs::path>& ffprobe,
                                              const fs::path& file) {
  return run_media_probe(ffprobe, file,
                         {"-v", "error", "-show_entries", "stream=codec_type", "-of",
                          "default=noprint_wrappers=1"});
}

bool has_video_stream(const std::optional<fs::path>& ffprobe, const fs::path& file) {
  return has_codec_line(probe_stream_types(ffprobe, file), "codec_type=video");
}

KeptInputs keep_audio_inputs(const std::vector<fs::path>& files,
                             const std::optional<fs::path>& ffprobe, bool probe) {
  return keep_by_probe(files, ffprobe, probe, "codec_type=audio");
}

KeptInputs keep_video_inputs(const std::vector<fs::path>& files,
                             const std::optional<fs::path>& ffprobe, bool probe) {
  return keep_by_probe(files, ffprobe, probe, "codec_type=video");
}

KeptInputs keep_visual_inputs(const std::vector<fs::path>& files,
                              const std::optional<fs::path>& ffprobe, bool probe) {
  KeptInputs kept;
  for (const fs::path& file : files) {
    stop_if_job_cancelled();
    const std::string extension = extension_of_name(file.filename().string());
    bool is_accepted = false;
    // Still pictures pass on their extension whether or not probing is on, so they are accepted
    // even without ffprobe.
    if (has_one_of(extension, kStillPictures)) {
      is_accepted = true;
    } else if (probe) {
      is_accepted = has_video_stream(ffprobe, file);
    } else {
      // Without probing the extension is tested against the video list, unlike keep_by_probe,
      // which then accepts everything.
      is_accepted = extension_matches(extension, InputKind::video);
    }
    (is_accepted ? kept.accepted : kept.rejected).push_back(file);
  }
  return kept;
}

std::optional<std::string> special_input_refusal(const fs::path& path) {
  // Links are followed, so a link to a named pipe is refused as well. A missing path or a folder
  // gives no refusal here and is left to the caller's other checks.
  const platform::FileKind kind = platform::status_following(path).kind;
  if (kind != platform::FileKind::other) {
    return std::nullopt;
  }
  return "'" + text::path_to_text(path) +
         "' is not a regular file: a named pipe, a device or a socket cannot be used as an input.";
}

FolderAccess probe_folder_access(const fs::path& folder) {
  // A name no folder can have is none, whatever its text cut short would name.
  const int error =
      platform::can_name_file(folder.native()) ? platform::directory_open_error(folder) : ENOENT;
  if (error == 0) {
    return FolderAccess::readable;
  }
  if (platform::is_permission_error(error)) {
    return FolderAccess::permission_refused;
  }
  if (error == ENOTDIR) {
    return FolderAccess::not_a_folder;
  }
  if (error == ENOENT) {
    return FolderAccess::not_found;
  }
  return FolderAccess::other_failure;
}

// The refused case alone sets the flag in FolderFailure; scan_path_for_tool hands it on as
// permission_denied, so the page can tell it from other failures without reading the message.
std::optional<FolderFailure> check_folder_readable(const fs::path& folder) {
  const std::string shown = text::path_to_text(folder);
  switch (probe_folder_access(folder)) {
    case FolderAccess::readable:
      return std::nullopt;
    case FolderAccess::permission_refused:
      return FolderFailure{permission_denied_message(folder), true};
    case FolderAccess::not_a_folder:
      return FolderFailure{"'" + shown + "' is not a folder.", false};
    case FolderAccess::not_found:
      return FolderFailure{
          "The folder '" + shown + "' could not be found. It may have been moved or deleted.",
          false};
    case FolderAccess::other_failure:
      break;
  }
  return FolderFailure{
      "Could not read the folder '" + shown + "'. Try again, or pick a different folder.", false};
}

// Takes the error number from the walk. A refusal gets the same message and flag as in
// check_folder_readable, and other errors carry the system's own text in brackets so that they can
// be told apart.
FolderFailure folder_read_error(const fs::path& folder, int error_number) {
  if (platform::is_permission_error(error_number)) {
    return {permission_denied_message(folder), true};
  }
  return {"We could not read that folder. Check that you can open it in your file browser, then "
          "try again. (" +
              platform::system_error_text(error_number) + ")",
          false};
}

std::string permission_denied_message(const fs::path& folder) {
  return "Could not read '" + text::path_to_text(folder) +
         "' because this user account does not have permission to open that folder.";
}

Json to_json(const ScanToolInputResult& result) {
  Json json = Json::object();
  json["root_path"] = result.root_path;
  json["is_directory"] = result.is_directory;
  json["accepted_paths"] = result.accepted_paths;
  json["rejected_paths"] = result.rejected_paths;
  json["matched_cap_hit"] = result.matched_cap_hit;
  json["walk_budget_hit"] = result.walk_budget_hit;
  // Null here is the sign that the scan went through, even if it accepted nothing.
  json["error"] = result.error ? Json(*result.error) : Json(nullptr);
  json["permission_denied"] = result.permission_denied;
  return json;
}

// Checks the path, gathers candidates from the folder or the single file, lets media kinds be
// sorted out by stream, and orders both lists. The failures found on the way come back in the
// result's `error`.
ScanToolInputResult scan_path_for_tool(std::optional<InputKind> kind, std::string_view path_text,
                                       std::string_view ordering) {
  // Only the emptiness test trims: a name may end in a space.
  if (text::trim(path_text).empty()) {
    return scan_error("", false, "Choose a file or folder to scan.");
  }
  const std::string root_text(path_text);
  const fs::path root(root_text);
  const platform::FileStatus status = platform::status_following(root);
  // A text that cannot name a file is refused even if the status call found something, since that
  // call may have seen the text cut short.
  if (status.kind == platform::FileKind::none || !platform::can_name_file(root_text)) {
    return scan_error(root_text, false, "That path does not exist.");
  }
  const bool is_directory = status.kind == platform::FileKind::directory;
  // Comes after the status test, so a missing path is reported as such first and this error can
  // still say whether the path is a folder.
  if (!kind) {
    return scan_error(root_text, is_directory, "This tool does not support file discovery.");
  }

  ScanToolInputResult result;
  result.root_path = root_text;
  result.is_directory = is_directory;
  std::vector<fs::path> accepted;
  std::vector<fs::path> rejected;
  if (is_directory) {
    // Asked before the walk because it has separate messages for a refused folder and one that has
    // disappeared; the walk has a general one for the latter.
    if (auto failure = check_folder_readable(root)) {
      return scan_error(root_text, true, failure->message, failure->permission_denied);
    }
    InputScanOrFailure walked = collect_input_files(root, *kind, kScanToolInputLimits);
    if (walked.failure) {
      return scan_error(root_text, true, walked.failure->message,
                        walked.failure->permission_denied);
    }
    // `scan` holds a value whenever `failure` is empty. Files whose extension did not fit are not
    // listed as rejected; for a folder, rejected paths come from the stream check below.
    accepted = std::move(walked.scan->files);
    result.matched_cap_hit = walked.scan->matched_cap_hit;
    result.walk_budget_hit = walked.scan->walk_budget_hit;
  } else if (status.kind != platform::FileKind::regular) {
    // A FIFO, socket or device is never handed to a tool or a probe.
    rejected.push_back(root);
  } else if (is_supported_input_file(root, *kind) || !is_media_kind(*kind)) {
    // A single file of a non-media kind is accepted whatever its extension, so for such kinds the
    // tool itself has to cope with the content. Media kinds require a fitting name.
    accepted.push_back(root);
  } else {
    rejected.push_back(root);
  }

  if (is_media_kind(*kind) && !accepted.empty()) {
    // Looked up once for all the files. When ffprobe is not ready this is empty, and the files
    // that are to be probed are then rejected.
    const std::optional<fs::path> ffprobe = ready_helper_path("ffprobe", default_bundle_root());
    // All or nothing: 120 files are each probed, while with 121 none is and the names decide.
    const bool probe = accepted.size() <= kMostProbedFiles;
    KeptInputs kept;
    // Both kinds ask for an audio stream, so a film without sound is rejected even where video
    // files are offered.
    if (*kind == InputKind::audio || *kind == InputKind::audio_and_video) {
      kept = keep_audio_inputs(accepted, ffprobe, probe);
    } else if (*kind == InputKind::video) {
      kept = keep_video_inputs(accepted, ffprobe, probe);
    } else {
      kept = keep_visual_inputs(accepted, ffprobe, probe);
    }
    accepted = std::move(kept.accepted);
    rejected.insert(rejected.end(), kept.rejected.begin(), kept.rejected.end());
  }

  // Ordered after the stream check and while still paths, since the orderings by time need the
  // files on disk. Each list is sorted by itself.
  sort_by_file_ordering(accepted, ordering);
  sort_by_file_ordering(rejected, ordering);
  result.accepted_paths = to_texts(accepted);
  result.rejected_paths = to_texts(rejected);
  return result;
}

}  // namespace corvanthel::runtime
