// Where each output goes and what it is called: destination modes, unique output names, and
// small helpers the tools share for their results.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.hpp"
#include "core/runtime/cancel_flag.hpp"

namespace corvanthel::runtime {

enum class DestinationMode { in_place_suffix = 0, output_directory = 1, new_folder = 2 };

// Fourteen digits YYYYMMDDhhmmss in UTC; a time before 1970 counts as 1970-01-01 00:00:00.
std::string output_timestamp_text();
std::string output_timestamp_text(std::chrono::system_clock::time_point now);
std::string output_timestamp_text_from_seconds(std::int64_t seconds_since_1970);

// A text that becomes part of a file or folder name (a suffix, a marker, a stem, a folder
// name) must stay inside its folder: one holding "/" or a NUL, or being "." or "..", gives
// "'{}' cannot be used in a file name.".
Result<void> check_file_name_part(std::string_view value);

// Trimmed; ASCII letters, digits, "-" and "_" kept, spaces become "-", the rest dropped.
std::string clean_unique_marker(std::string_view marker);

// stem + "-" [marker "-"] timestamp [ "-" (counter + 1) when counter > 0 ] "." extension,
// in the wanted path's folder; stem "output" and extension "pdf" when missing. The stem and
// extension keep their bytes.
std::filesystem::path unique_name_candidate(const std::filesystem::path& wanted,
                                            std::string_view timestamp,
                                            std::string_view cleaned_marker,
                                            std::uint64_t counter);

// The name after `taken` in unique_name_candidate's order, for a name found taken when a
// finished file went to take it. A name that is already a candidate ("{stem}-{marker}-{14
// digits}", maybe "-{n}" after it) gets the next counter with its own time stamp, so the marker
// is never doubled; any other name gets its first candidate with `timestamp`.
std::filesystem::path next_unique_name(const std::filesystem::path& taken,
                                       std::string_view timestamp, std::string_view marker);

// Component by component; "/" and "\" are both separators, repeats do not count, case matters.
// "The folder '{folder}' is no longer there." when `folder` is not a folder any more (another
// program removed it while a job wrote into it); none while it is there.
std::optional<std::string> gone_folder_text(const std::filesystem::path& folder);

bool same_output_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The text same_output_path compares: equal keys exactly for equal paths.
std::string output_path_key(const std::filesystem::path& path);

// The paths a job has chosen for its outputs, kept by key in a hash set so that a lookup costs
// the same for the first output and the hundred-thousandth; a path already in key form is
// looked up without a copy.
class PlannedOutputs {
 public:
  void add(const std::filesystem::path& path);
  bool contains(const std::filesystem::path& path) const;
  // Room for `count` paths, so that a plan of a known size is not rehashed on the way.
  void reserve(std::size_t count) { keys_.reserve(count); }
  // Distinct paths added.
  std::size_t size() const { return keys_.size(); }

 private:
  friend struct UniqueNameCounters;
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>()(key);
    }
  };
  std::unordered_set<std::string, KeyHash, std::equal_to<>> keys_;
  // Per searched name (wanted path, time stamp, marker): the counter its next search starts
  // at. Every candidate below it was taken, and paths are only ever added, so a name wanted
  // again and again costs a search two look-ups instead of one per earlier search.
  mutable std::unordered_map<std::string, std::uint64_t> next_counters_;
};

// Whether anything is at a path (a dangling link included), answered from one listing per
// folder taken when the folder is first asked about, so that a plan of many outputs reads each
// output folder once instead of looking up every name it tries. Where a listing cannot settle
// a name exactly (a file system that folds case, a folder that cannot be listed), each path is
// looked up itself.
class ExistingNames {
 public:
  bool is_taken(const std::filesystem::path& path);

 private:
  friend struct UniqueNameCounters;
  // first_free_candidate's counters, kept as PlannedOutputs keeps make_unique_output_path's.
  std::unordered_map<std::string, std::uint64_t> next_counters_;
  using Names = std::optional<std::unordered_set<std::string>>;
  // By folder text; none where paths are looked up one by one.
  std::unordered_map<std::string, Names> folders_;
  // The folder asked about last and its entry: a plan asks about one folder many times in a row.
  std::string last_folder_;
  const Names* last_names_ = nullptr;
  std::string name_;  // reused for each lookup
  // The path asked about last, when a listing answered it, and that answer.
  std::string last_listed_path_;
  bool last_listed_answer_ = false;
  bool is_last_listed_ = false;
};

// A unique-name search tries at most this many candidates, then fails.
inline constexpr std::uint64_t kMaxUniqueNameCandidates = 100'000;

// The wanted path when it is free, else the first free candidate. A path is taken when
// anything is there (a dangling link included) or when it equals a planned path. With
// `existing`, the disk is asked through it. A name searched again in the same plan starts
// where its last search ended. Fails with "Could not find a free name for '{}' after 100000
// tries." once kMaxUniqueNameCandidates candidates were all taken, and with "You stopped this
// task before it finished." when `cancel` (by default the flag of the job this thread runs,
// current_job_cancel_flag) is set while it searches.
Result<std::filesystem::path> find_unique_output_path(const std::filesystem::path& wanted,
                                                      const PlannedOutputs& planned,
                                                      std::string_view timestamp,
                                                      std::string_view marker,
                                                      ExistingNames* existing = nullptr,
                                                      const CancelFlag* cancel = nullptr);

// The first of unique_name_candidate's names (counter 0, 1, ...) that nothing holds on disk and
// `is_held` does not claim; the wanted path itself is never answered. With `existing`, the
// disk is asked through it, and `is_held` must only ever claim more over its life: a name
// searched again starts where its last search ended. Fails as find_unique_output_path does.
Result<std::filesystem::path> find_free_candidate(
    const std::filesystem::path& wanted, std::string_view timestamp, std::string_view marker,
    const std::function<bool(const std::filesystem::path&)>& is_held,
    ExistingNames* existing = nullptr, const CancelFlag* cancel = nullptr);

// Thrown by the path-returning forms below when their search fails; the job runner ends the
// job with its text, as stopped when the search was stopped.
class UniqueNameSearchError : public std::runtime_error {
 public:
  UniqueNameSearchError(std::string text, bool is_stopped)
      : std::runtime_error(text), text_(std::move(text)), is_stopped_(is_stopped) {}
  // The whole text; what() ends at a NUL the path in it may hold.
  const std::string& text() const { return text_; }
  bool is_stopped() const { return is_stopped_; }

 private:
  std::string text_;
  bool is_stopped_;
};

// find_unique_output_path and find_free_candidate for callers that take a path: a failed
// search throws UniqueNameSearchError.
std::filesystem::path make_unique_output_path(std::filesystem::path wanted,
                                              const PlannedOutputs& planned,
                                              std::string_view timestamp,
                                              std::string_view marker);
std::filesystem::path make_unique_output_path(std::filesystem::path wanted,
                                              const PlannedOutputs& planned,
                                              std::string_view timestamp,
                                              std::string_view marker, ExistingNames& existing);
std::filesystem::path first_free_candidate(
    const std::filesystem::path& wanted, std::string_view timestamp, std::string_view marker,
    const std::function<bool(const std::filesystem::path&)>& is_held);
std::filesystem::path first_free_candidate(
    const std::filesystem::path& wanted, std::string_view timestamp, std::string_view marker,
    const std::function<bool(const std::filesystem::path&)>& is_held, ExistingNames& existing);

struct PendingInputs {
  std::vector<std::string> paths;
  std::vector<std::string> names;
  std::vector<std::int64_t> sizes;
};

// The inputs from position `start` on, as texts, display names and sizes (0 when unreadable).
PendingInputs collect_pending_inputs(const std::vector<std::filesystem::path>& inputs,
                                     size_t start);

// Keeps the first entry of each canonical path (the path itself when it cannot be made
// canonical); `seen` is the caller's, so repeats across calls are dropped too.
template <typename Entry, typename PathOf>
std::vector<Entry> dedupe_by_canonical_path(std::vector<Entry> entries, std::set<std::string>& seen,
                                            PathOf path_of);
std::vector<std::filesystem::path> dedupe_by_canonical_path(
    std::vector<std::filesystem::path> paths, std::set<std::string>& seen);

// The key dedupe_by_canonical_path compares.
std::string canonical_key(const std::filesystem::path& path);

// The file a write in place replaces: the path itself, or for a symbolic link the file it
// points at (every link on the way resolved), so that the link stays a link. A dangling link
// gives "'{}' is a link to a file that does not exist.".
Result<std::filesystem::path> in_place_write_target(const std::filesystem::path& path);

// Deletes the listed files (failures ignored), then the folder with all it still holds.
Result<void> remove_temp_workspace(const std::filesystem::path& folder,
                                   const std::vector<std::filesystem::path>& files);

// The path as text with trailing "/" and "\" removed; the root "/" stays "/", a text of only
// backslashes becomes empty, a drive root "C:\" becomes "C:".
std::string path_text_trimmed(const std::filesystem::path& path);

// Size from the metadata (links followed); 0 when it cannot be read.
std::uint64_t file_size_or_zero(const std::filesystem::path& path);

template <typename Entry, typename PathOf>
std::vector<Entry> dedupe_by_canonical_path(std::vector<Entry> entries, std::set<std::string>& seen,
                                            PathOf path_of) {
  std::vector<Entry> kept;
  kept.reserve(entries.size());
  for (Entry& entry : entries) {
    if (seen.insert(canonical_key(path_of(entry))).second) {
      kept.push_back(std::move(entry));
    }
  }
  return kept;
}

}  // namespace corvanthel::runtime
