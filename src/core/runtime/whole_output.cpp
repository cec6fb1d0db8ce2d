// Partial files beside an output and the helper run that writes through one.
#include "core/runtime/whole_output.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/platform/file_actions.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/platform/stale_files.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"

namespace corvanthel::runtime {

namespace fs = std::filesystem;

namespace {

// The longest file name the file systems in use take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
// Bounds the search for an unused random name; only a name clash uses up another attempt.
constexpr int kNameAttempts = 64;

// One generator per thread, seeded on its first use, so that callers need no lock. The zero
// padding gives every value eight digits (42 becomes "0000002a"), which with the closing NUL fits
// the buffer.
std::string random_part() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(generator()));
  return buffer;
}

// The output's file name when it fits, else its extension alone.
std::string partial_name(const fs::path& output, const std::string& random) {
  std::string name = std::string(kPartialOutputPrefix) + random;
  const std::string file_name = output.filename().string();
  // The 1 counts the joining "-". With a prefix and random part of 20 bytes, a file name of up to
  // 234 bytes still fits, as 20 + 1 + 234 is 255.
  if (name.size() + 1 + file_name.size() <= kMaxNameBytes) {
    return name + "-" + file_name;
  }
  const std::string extension = output.extension().string();
  if (name.size() + extension.size() <= kMaxNameBytes) {
    return name + extension;
  }
  return name;
}

std::string write_failure_text(const fs::path& output, const std::string& error) {
  return "Could not write '" + text::path_to_text(output) + "': " + error;
}

}  // namespace

// Error numbers with a clear cause get their own wording first. The folder is looked up only for
// the remaining ones, so a removed folder is reported as such instead of with the system's general
// text.
std::string output_write_failure_text(const fs::path& output, int error_number) {
  const fs::path folder = output.parent_path();
  // An output without a folder part lies in the current folder, so "." keeps the message from
  // naming an empty folder.
  const std::string folder_text = text::path_to_text(folder.empty() ? fs::path(".") : folder);
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
      return disk_full_text(output);
    case EROFS:
      return write_failure_text(output, "the folder '" + folder_text + "' is read-only.");
    case EACCES:
    case EPERM:
      return write_failure_text(output,
                                "you are not allowed to change the folder '" + folder_text + "'.");
    default:
      break;
  }
  if (auto gone = gone_folder_text(folder)) {
    return *gone;
  }
  return write_failure_text(output, platform::system_error_text(error_number));
}

std::string folder_write_failure_text(const fs::path& folder, int error_number) {
  const std::string folder_text = text::path_to_text(folder);
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
      return "Could not write into the folder '" + folder_text + "': No space left on device.";
    case EROFS:
      return "The folder '" + folder_text + "' cannot be written: it is read-only.";
    case EACCES:
    case EPERM:
      return "The folder '" + folder_text +
             "' cannot be written: you are not allowed to change it.";
    default:
      break;
  }
  if (auto gone = gone_folder_text(folder)) {
    return *gone;
  }
  return "Could not write into the folder '" + folder_text +
         "': " + platform::system_error_text(error_number);
}

// Moves a finished file to its final name and answers with the name it got. When replacing, a
// plain rename takes over whatever file holds the name; otherwise the move itself tests whether
// the name is free, so no other program can take it between a check and the move.
Result<fs::path> place_finished_file(const fs::path& finished, const fs::path& output,
                                     const OutputPlacing& placing) {
  if (placing.replaces) {
    if (const int injected =
            platform::ask_file_fault(platform::FileOperation::rename, finished).error_number;
        injected != 0) {
      return make_error(output_write_failure_text(output, injected));
    }
    std::error_code error;
    fs::rename(finished, output, error);
    if (error) {
      return make_error(output_write_failure_text(output, error.value()));
    }
    return output;
  }
  // Read once, so that all candidates share one time stamp and differ by counter. With marker "a"
  // and time stamp T, "r.pdf" is followed by "r-a-T.pdf" and then "r-a-T-2.pdf".
  const std::string timestamp = output_timestamp_text();
  fs::path target = output;
  for (std::uint64_t tried = 0; tried < kMaxUniqueNameCandidates; ++tried) {
    const platform::EntryChange moved = platform::rename_no_replace(finished, target);
    if (moved.is_done()) {
      return target;
    }
    // Only a taken name is worth another try; any other error would stop the next name too. The
    // message names the output that was asked for, not the candidate.
    if (moved.error_number != EEXIST) {
      return make_error(output_write_failure_text(output, moved.error_number));
    }
    target = next_unique_name(target, timestamp, placing.marker);
  }
  return make_error("Could not find a free name for '" + text::path_to_text(output) + "' after " +
                    std::to_string(kMaxUniqueNameCandidates) + " tries.");
}

std::string disk_full_text(const fs::path& output) {
  return write_failure_text(output, "No space left on device.");
}

bool is_partial_output_name(const fs::path& path) {
  return path.filename().string().starts_with(kPartialOutputPrefix);
}

std::string partial_file_name(const fs::path& output) {
  return partial_name(output, random_part());
}

// Accepts the fixed prefixes, or a dot name with "-merge-temp" at its end or followed by "-" and
// digits: ".a-merge-temp" and ".a-merge-temp-12" match, ".a-merge-temp-" and ".a-merge-temp-x" do
// not. Folders that match can be removed by the sweep, so loosening this test puts other folders
// at risk.
bool is_work_folder_name(std::string_view name) {
  if (name.starts_with(kCompressWorkPrefix) || name.starts_with(kDownloadWorkPrefix) ||
      name.starts_with(kSplitWorkPrefix)) {
    return true;
  }
  constexpr std::string_view kMergeEnding = "-merge-temp";
  const std::size_t ending = name.rfind(kMergeEnding);
  // An ending at position 2 or later means at least one character between the dot and the ending,
  // so ".-merge-temp" is refused.
  if (!name.starts_with('.') || ending == std::string_view::npos || ending < 2) {
    return false;
  }
  std::string_view after = name.substr(ending + kMergeEnding.size());
  if (after.empty()) {
    return true;
  }
  if (after.size() < 2 || after.front() != '-') {
    return false;
  }
  after.remove_prefix(1);
  return after.find_first_not_of("0123456789") == std::string_view::npos;
}

// Runs at most once per folder and process, and returns the sum of what the two removals report.
// Folders are told apart by their normalized text, so "a/./b" and "a/b" count as one.
std::size_t sweep_stale_partial_outputs(const fs::path& folder) {
  static std::mutex mutex;
  static std::unordered_set<std::string> swept;
  const fs::path where = folder.empty() ? fs::path(".") : folder;
  {
    // The lock covers only the set, so a slow folder does not hold up sweeps of others. A second
    // caller for the same folder returns at once, even while the first sweep is still running.
    std::lock_guard lock(mutex);
    if (!swept.insert(where.lexically_normal().string()).second) {
      return 0;
    }
  }
  // Without a start time there is no limit to tell leftovers from files in use, so nothing is
  // removed. The folder is already marked as swept and is not tried again.
  const auto started = platform::process_start_time();
  if (!started) {
    return 0;
  }
  return platform::remove_stale_files(
             where, [](std::string_view name) { return name.starts_with(kPartialOutputPrefix); },
             *started) +
         platform::remove_stale_work_folders(where, is_work_folder_name, *started);
}

platform::ErrnoOr<WorkFolder> create_work_folder(const fs::path& folder) {
  if (const int injected =
          platform::ask_file_fault(platform::FileOperation::create, folder).error_number;
      injected != 0) {
    return {.error_number = injected};
  }
  std::error_code error;
  // create_directory answers false without an error when the folder already exists. Reporting that
  // as EEXIST lets a caller try another name and keeps two jobs from sharing a folder.
  if (!fs::create_directory(folder, error)) {
    return {.error_number = error ? error.value() : EEXIST};
  }
  auto lock = platform::lock_work_folder(folder);
  if (!lock) {
    // A folder that could not be locked is not handed out, so it is removed again; the lock's
    // error is the one reported.
    fs::remove_all(folder, error);
    return {.error_number = lock.error_number};
  }
  return {.value = WorkFolder{.path = folder, .lock = std::move(*lock)}};
}

platform::ErrnoOr<WorkFolder> create_split_work_folder(const fs::path& folder) {
  sweep_stale_partial_outputs(folder);
  // Starting at EEXIST lets the loop begin. Any other error ends it at once, and if every attempt
  // clashes, EEXIST is what the caller gets.
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    auto created = create_work_folder(folder / (std::string(kSplitWorkPrefix) + random_part()));
    if (created) {
      return created;
    }
    error = created.error_number;
  }
  return {.error_number = error};
}

// Makes a locked file under a random name in the output's own folder, so that finish can rename it
// within that folder instead of copying. Leftovers are swept before the new file exists.
Result<PartialOutput> PartialOutput::create(const fs::path& output, OutputPlacing placing) {
  const fs::path folder = output.parent_path();
  sweep_stale_partial_outputs(folder);
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    fs::path partial = folder / partial_file_name(output);
    auto created = platform::create_locked_file(partial);
    if (created) {
      return PartialOutput(output, std::move(partial), std::move(*created), std::move(placing));
    }
    error = created.error_number;
  }
  return make_error(output_write_failure_text(output, error));
}

PartialOutput::~PartialOutput() { discard(); }

// A moved-from path need not be empty, so the exchange empties it explicitly. Otherwise the old
// object's destructor could delete the file that the new one now owns.
PartialOutput::PartialOutput(PartialOutput&& other) noexcept
    : output_(std::move(other.output_)),
      partial_(std::exchange(other.partial_, {})),
      lock_(std::move(other.lock_)),
      placing_(std::move(other.placing_)) {}

PartialOutput& PartialOutput::operator=(PartialOutput&& other) noexcept {
  // Without this test, assigning an object to itself would discard its own file.
  if (this != &other) {
    discard();
    output_ = std::move(other.output_);
    partial_ = std::exchange(other.partial_, {});
    lock_ = std::move(other.lock_);
    placing_ = std::move(other.placing_);
  }
  return *this;
}

// After this call the object owns no file, whether or not the move worked: a failure deletes the
// partial file, and success clears the path so that the destructor leaves it alone. The lock is
// held until the move is done.
Result<fs::path> PartialOutput::finish() {
  Result<fs::path> placed = place_finished_file(partial_, output_, placing_);
  if (!placed) {
    discard();
    return placed;
  }
  partial_.clear();
  lock_.release();
  return placed;
}

// An empty path marks an object with nothing to delete, so repeated calls do no harm. The file is
// removed before its lock is released, so it does not stand unlocked under its partial name.
void PartialOutput::discard() {
  if (partial_.empty()) {
    return;
  }
  std::error_code ignored;
  fs::remove(partial_, ignored);
  partial_.clear();
  lock_.release();
}

// The last argument must be the output's place: it is overwritten with the partial file's path, so
// the helper never sees the final name. Every return before finish leaves the partial file to the
// destructor, which deletes it.
HelperOutcome run_helper_writing(std::string_view name, const fs::path& output,
                                 std::vector<std::string> args, const CancelFlag& cancel,
                                 const StreamSinks& sinks, const OutputCheck& check,
                                 const OutputPlacing& placing) {
  if (args.empty()) {
    return HelperOutcome::failed(std::string(name) + " failed.");
  }
  auto partial = PartialOutput::create(output, placing);
  if (!partial) {
    return HelperOutcome::failed(partial.error());
  }
  args.back() = helper_absolute_path_arg(partial->path());
  HelperOutcome outcome = run_helper(name, std::move(args), cancel, sinks);
  // Set before the success test, so that the failed outcome returned below already names the
  // output.
  if (outcome.is_disk_full) {
    outcome.message = disk_full_text(output);
  }
  if (!outcome.is_ok()) {
    return outcome;
  }
  // A helper that succeeded without writing leaves the output's name as it was.
  if (platform::status_not_following(partial->path()).size_bytes == 0) {
    return outcome;
  }
  // The check reads the partial file, so a refused result never appears under the output's name.
  if (check) {
    if (auto accepted = check(partial->path()); !accepted) {
      return HelperOutcome::failed(accepted.error());
    }
  }
  auto finished = partial->finish();
  if (!finished) {
    return HelperOutcome::failed(finished.error());
  }
  outcome.placed = std::move(finished).value();
  return outcome;
}

}  // namespace corvanthel::runtime
