// The duplicate finder's run: outcomes, keeper rule, report file and payload.
#include "core/tools/housekeeping/duplicate_file_finder.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <unistd.h>

#include "core/saturating.hpp"
#include "core/state/app_data.hpp"
#include "core/platform/file_actions.hpp"
#include "core/platform/files.hpp"
#include "core/text.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using jobs::RunResult;

// Groups duplicate files and lists, reports, moves or removes the extra copies, leaving one keeper
// in each group. A run either applies a ready plan or groups the folders' files first, then builds
// a review list for a scan or acts group by group. Both acting loops settle the keeper before they
// touch its duplicates, and gather bytes, failures and records in an ActTally that feeds finished
// and stopped results alike. Each finished result carries a payload made by to_json. The dry run
// shares the grouping and the totals but acts on nothing.
constexpr const char* kScanCompleteText = "Duplicate scan complete.";

// The payload's counts are 32-bit, so a larger size is held at INT32_MAX (2147483647) instead of
// wrapping to a negative number.
std::int32_t as_count(std::size_t value) {
  return value > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX
                                                       : static_cast<std::int32_t>(value);
}

// Times before 1970 have negative seconds and come out as 0. Otherwise the nanoseconds are cut
// down, not rounded: 1700 s and 250,999,999 ns give 1,700,250.
std::int64_t modified_ms(const DuplicateCandidate& file) {
  if (file.modified_seconds < 0) {
    return 0;
  }
  return file.modified_seconds * 1000 + file.modified_nanoseconds / 1'000'000;
}

// a and b: the number of duplicates and their bytes, keepers by the action's rule.
struct DuplicateTotals {
  std::size_t files = 0;
  std::int64_t bytes = 0;
};

// Adds up every file but the keeper, each with its own size, so the choice of keeper can change
// the bytes: sizes 10 and 30 give 10 when the second stays and 30 when the first does. The action
// must therefore be the one that will be applied. The sum saturates instead of overflowing.
DuplicateTotals totals_of(const DuplicateGrouping& grouping, DuplicateAction action) {
  DuplicateTotals totals;
  for (const auto& group : grouping.groups) {
    const std::size_t keeper = pick_keeper_index(group, action);
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (i != keeper) {
        ++totals.files;
        totals.bytes = saturating_add(totals.bytes, saturating_signed(group[i].size));
      }
    }
  }
  return totals;
}

// Each note starts with a space so that it can be joined straight onto a finished sentence; with
// neither limit hit the text is empty and the summary stays as it was.
std::string limit_notes(const DuplicateGrouping& grouping) {
  std::string notes;
  if (grouping.walk_budget_hit) {
    notes += " Scan stopped early because the folder walk limit was reached.";
  }
  if (grouping.matched_cap_hit) {
    notes += " Some matching files were skipped because the scan limit was reached.";
  }
  return notes;
}

// Gives only the numbers of failures; build_scan_result puts the entries themselves in
// skipped_file_names.
std::string failure_notes(const DuplicateGrouping& grouping) {
  std::string notes;
  if (!grouping.folder_errors.empty()) {
    notes += " " + std::to_string(grouping.folder_errors.size()) +
             " folder(s) could not be scanned.";
  }
  if (!grouping.compare_failures.empty()) {
    notes += " " + std::to_string(grouping.compare_failures.size()) +
             " file(s) could not be compared.";
  }
  return notes;
}

// Speaks only when the list was really cut: 200 groups with a limit of 200 give no note, 201 give
// one. The caller must pass the same limit that it cut its list by.
std::string showing_note(std::size_t groups, std::size_t most) {
  return groups > most ? " Showing the first " + std::to_string(most) + " groups in the app."
                       : "";
}

std::string processing_note(std::size_t failures) {
  return failures > 0 ? " " + std::to_string(failures) + " file(s) could not be processed." : "";
}

RunResult stopped_result() { return jobs::cancelled_run_result(kTaskStoppedText); }

// Takes the shared handle by value and moves it on, so the settings become an owner and the
// destination folder stays open while they live. The handle is null when no destination was
// opened.
DuplicateActSettings settings_of(const DuplicateFinderOptions& options,
                                 std::shared_ptr<const platform::FileHandle> move_destination) {
  return {.folders = options.folders,
          .compare_method = options.compare_method,
          .action = options.action,
          .move_destination = std::move(move_destination)};
}

// The verb for a summary after "duplicate file(s)". The two keep actions differ only in which copy
// stays; the others go as with delete_copies, so all three share "removed" after the switch.
const char* done_verb(DuplicateAction action) {
  switch (action) {
    case DuplicateAction::scan:
    case DuplicateAction::report:
      return "found";
    case DuplicateAction::move:
      return "moved";
    case DuplicateAction::delete_copies:
    case DuplicateAction::keep_newest:
    case DuplicateAction::keep_oldest:
      break;
  }
  return "removed";
}

// What the acting loops have done so far.
struct ActTally {
  // Sizes of the duplicates put in the records, kept as a saturating sum.
  std::int64_t bytes = 0;
  // Files the action succeeded on; in a plan that touches nothing, the targets that were found.
  std::size_t affected = 0;
  // One text for each file that failed, as "name (reason)".
  std::vector<std::string> failures;
  // Capped by keep_record, so its length is no count of the groups.
  std::vector<DuplicateGroup> records;
  // Counts the group in progress too: it is set to g + 1 once the loop passes its check for a Stop
  // at the top.
  std::size_t groups_reached = 0;
};

// A Stop after files were touched says what was done before it; one before that is the plain
// stop.
RunResult stopped_after(const ActTally& tally, DuplicateAction action) {
  RunResult result = stopped_result();
  // Failures count as well as successes here, since a run that only failed still has something to
  // tell. With neither, the plain stopped result goes back without a payload.
  if (tally.affected == 0 && tally.failures.empty()) {
    return result;
  }
  result.summary = std::string(kTaskStoppedText) + " Before the stop, " +
                   std::to_string(tally.affected) + " duplicate file(s) " + done_verb(action) +
                   "." + processing_note(tally.failures.size());
  // The tally is const, so its lists are copied into the result. The group count is the number
  // reached, not the number found, and the last of those groups may be only partly done.
  result.output_count = as_count(tally.affected);
  result.bytes_before = tally.bytes;
  result.bytes_after = 0;
  result.skipped_file_names = tally.failures;
  DuplicateFinderResult payload;
  payload.duplicate_group_count = as_count(tally.groups_reached);
  payload.duplicate_files_affected = as_count(tally.affected);
  payload.bytes_reclaimable = tally.bytes;
  payload.duplicate_groups = tally.records;
  result.payload = to_json(payload);
  return result;
}

// Past the limit of kMostDuplicateGroups the record is dropped while the tally's counts and bytes
// go on growing, which bounds the payload but keeps its totals whole.
void keep_record(ActTally& tally, DuplicateGroup record) {
  if (tally.records.size() < kMostDuplicateGroups) {
    tally.records.push_back(std::move(record));
  }
}

// Decides whether keepers are checked, whether a Stop is taken inside a group and whether a
// stopped result tells of work done. A new action that leaves files alone must be named here.
bool touches_files(DuplicateAction action) {
  return action != DuplicateAction::scan && action != DuplicateAction::report;
}

// i counts from 1 and n must not be 0. The fraction is that of the steps already finished: with i
// = 3, n = 4, base 0.8 and span 0.2 it is 0.8 + 0.2 * 2 / 4 = 0.9. The first step thus starts at
// base, and base + span is not reached here.
void report_step(const jobs::JobContext& context, std::string message, std::size_t i,
                 std::size_t n, std::string current, std::int64_t bytes, float base,
                 float span) {
  jobs::JobProgress update = jobs::progress_at(
      std::move(message),
      base + span * static_cast<float>(i - 1) / static_cast<float>(n));
  update.completed_files = static_cast<std::uint32_t>(i);
  update.total_files = static_cast<std::uint32_t>(n);
  update.current_file = std::move(current);
  update.bytes_saved = bytes;
  context.report(update);
}

// Writes the report's text a piece at a time, so that a report of many groups is never held
// whole; gives 0 or the errno.
int write_report_text(const platform::FileHandle& file,
                      const std::vector<std::vector<DuplicateCandidate>>& groups,
                      DuplicateCompareMethod method) {
  constexpr std::size_t kPieceBytes = 64 * 1024;
  std::string out = "Corvanthel Duplicate File Finder Report\n";
  out += "Comparison: " + std::string(compare_method_word(method)) + "\n";
  out += "Groups: " + std::to_string(groups.size()) + "\n\n";
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const auto& group = groups[k];
    // The report action picks by the same rule as the summary and the records, so the "Keep" line
    // names the same file as they do.
    const std::size_t keeper = pick_keeper_index(group, DuplicateAction::report);
    out += "Group " + std::to_string(k + 1) + "\n";
    // Paths may hold bytes that are not UTF-8; the lossy conversion keeps the report a valid text
    // file, at the price that such a path is not written byte for byte.
    out += "  Keep: " + text::to_valid_utf8_lossy(group[keeper].path) + "\n";
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (i != keeper) {
        out += "  Duplicate: " + text::to_valid_utf8_lossy(group[i].path) + "\n";
      }
    }
    out += "\n";
    // Tested only after a whole group, so a piece can exceed 64 KiB by as much as the last group's
    // text. The buffer is emptied after a write, or the same groups would be written twice.
    if (out.size() >= kPieceBytes) {
      if (const int error = platform::write_all(file, out); error != 0) {
        return error;
      }
      out.clear();
    }
  }
  // Writes what is left since the last full piece; with no groups at all, this is the header
  // alone.
  return platform::write_all(file, out);
}

}  // namespace

// Every key is written even when its list is empty or its path blank, so a reader finds the same
// shape after a scan, an action or a stop. A scan fills scan_groups and the acting runs fill
// duplicate_groups.
Json to_json(const DuplicateFinderResult& result) {
  Json groups = Json::array();
  for (const DuplicateGroup& group : result.duplicate_groups) {
    Json one = Json::object();
    one["keeper"] = group.keeper;
    one["duplicates"] = group.duplicates;
    one["size_bytes"] = group.size_bytes;
    groups.push_back(std::move(one));
  }
  Json scan_groups = Json::array();
  for (const DuplicateScanGroup& group : result.scan_groups) {
    Json files = Json::array();
    for (const DuplicateScanFile& file : group.files) {
      Json one = Json::object();
      one["path"] = file.path;
      one["size_bytes"] = file.size_bytes;
      one["modified_ms"] = file.modified_ms;
      one["extension"] = file.extension;
      files.push_back(std::move(one));
    }
    Json one = Json::object();
    one["files"] = std::move(files);
    scan_groups.push_back(std::move(one));
  }
  Json out = Json::object();
  out["duplicate_group_count"] = result.duplicate_group_count;
  out["duplicate_files_affected"] = result.duplicate_files_affected;
  out["bytes_reclaimable"] = result.bytes_reclaimable;
  out["duplicate_groups"] = std::move(groups);
  out["scan_groups"] = std::move(scan_groups);
  out["report_path"] = result.report_path;
  out["walk_budget_hit"] = result.walk_budget_hit;
  out["matched_cap_hit"] = result.matched_cap_hit;
  return out;
}

// One pass that keeps the best file so far. Seconds and nanoseconds are compared as a pair: of
// (100, 5) and (100, 9), keep_oldest takes the first and the other actions the second. An empty
// list gives 0, which is no valid index, so callers that read the file there need a group with at
// least one.
std::size_t pick_keeper_index(const std::vector<DuplicateCandidate>& files,
                              DuplicateAction action) {
  const bool wants_oldest = action == DuplicateAction::keep_oldest;
  std::size_t best = 0;
  std::string best_text = files.empty() ? "" : text::to_valid_utf8_lossy(files[0].path);
  for (std::size_t i = 1; i < files.size(); ++i) {
    const auto time = std::pair(files[i].modified_seconds, files[i].modified_nanoseconds);
    const auto best_time = std::pair(files[best].modified_seconds, files[best].modified_nanoseconds);
    std::string candidate_text = text::to_valid_utf8_lossy(files[i].path);
    const bool is_better_time = wants_oldest ? time < best_time : time > best_time;
    // The path decides only on exactly equal times, which makes the choice independent of the
    // order in which the files were found, as long as their path texts differ.
    if (is_better_time || (time == best_time && candidate_text < best_text)) {
      best = i;
      // Kept beside the index so that the best path is not converted again at each comparison; the
      // two must change together.
      best_text = std::move(candidate_text);
    }
  }
  return best;
}

// Takes its numbers from the grouping alone, so it serves the dry run, where nothing has been
// done, as well as the summary of a finished action.
std::string describe_duplicate_scan(const DuplicateGrouping& grouping, DuplicateAction action) {
  const DuplicateTotals totals = totals_of(grouping, action);
  return std::to_string(grouping.groups.size()) + " duplicate group(s), " +
         std::to_string(totals.files) + " file(s) affected, " + std::to_string(totals.bytes) +
         " bytes reclaimable." + limit_notes(grouping) + failure_notes(grouping);
}

// The totals cover every group, while the list in the payload stops at kMostScanGroups; the
// summary's note tells when the two differ.
RunResult build_scan_result(const DuplicateGrouping& grouping) {
  const DuplicateTotals totals = totals_of(grouping, DuplicateAction::scan);
  RunResult result;
  result.ok = true;
  result.message = kScanCompleteText;
  result.summary = "Found " + std::to_string(grouping.groups.size()) + " duplicate group(s) with " +
                   std::to_string(totals.files) + " extra cop" +
                   (totals.files == 1 ? "y" : "ies") + " that could reclaim " +
                   std::to_string(totals.bytes) + " bytes." + limit_notes(grouping) +
                   showing_note(grouping.groups.size(), kMostScanGroups) +
                   failure_notes(grouping);
  result.output_count = as_count(totals.files);
  result.bytes_before = totals.bytes;
  // Equal to bytes_before because a scan frees nothing; the reclaimable amount stands in the
  // payload.
  result.bytes_after = totals.bytes;
  result.skipped_file_names = grouping.folder_errors;
  result.skipped_file_names.insert(result.skipped_file_names.end(),
                                   grouping.compare_failures.begin(),
                                   grouping.compare_failures.end());
  DuplicateFinderResult payload;
  payload.duplicate_group_count = as_count(grouping.groups.size());
  payload.duplicate_files_affected = as_count(totals.files);
  payload.bytes_reclaimable = totals.bytes;
  // The keeper is not marked or moved to the front: all files of a group are listed in the
  // grouping's order, for the choice to be made in review.
  for (std::size_t g = 0; g < grouping.groups.size() && g < kMostScanGroups; ++g) {
    DuplicateScanGroup group;
    for (const DuplicateCandidate& file : grouping.groups[g]) {
      group.files.push_back(
          {.path = text::to_valid_utf8_lossy(file.path),
           .size_bytes = saturating_signed(file.size),
           .modified_ms = modified_ms(file),
           .extension = file_extension(fs::path(file.path).filename().string()).value_or("")});
    }
    payload.scan_groups.push_back(std::move(group));
  }
  payload.walk_budget_hit = grouping.walk_budget_hit;
  payload.matched_cap_hit = grouping.matched_cap_hit;
  result.payload = to_json(payload);
  return result;
}

RunResult act_on_duplicate_groups(const DuplicateGrouping& grouping,
                                  const DuplicateFinderOptions& options,
                                  const DuplicateActSettings& settings,
                                  const jobs::JobContext& context) {
  // At least 1, so that a grouping with no groups leaves a usable divisor; the loop itself then
  // does not run.
  const std::size_t n = std::max<std::size_t>(grouping.groups.size(), 1);
  const bool touches = touches_files(options.action);
  ActTally tally;
  for (std::size_t g = 0; g < grouping.groups.size(); ++g) {
    if (context.is_cancelled()) {
      // An action that touches nothing has no work to tell of, so its Stop is always the plain
      // one.
      return touches ? stopped_after(tally, options.action) : stopped_result();
    }
    tally.groups_reached = g + 1;
    const auto& group = grouping.groups[g];
    report_step(context, "Applying action (" + std::to_string(g + 1) + "/" + std::to_string(n) + ")...",
                g + 1, n, text::to_valid_utf8_lossy(group.front().path), tally.bytes, 0.8F, 0.2F);
    const std::size_t k = pick_keeper_index(group, options.action);
    // The keeper is checked once for its group, before any duplicate is touched, and the outcome
    // is handed to each action on that group. Other actions pass an empty CheckedKeeper.
    const CheckedKeeper keeper = touches ? check_keeper(group[k].path, settings) : CheckedKeeper{};
    DuplicateGroup record{.keeper = text::to_valid_utf8_lossy(group[k].path),
                          .duplicates = {},
                          .size_bytes = saturating_signed(group[k].size)};
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (i == k) {
        continue;
      }
      // A Stop is taken between files, not only between groups: one group may be large.
      if (touches && context.is_cancelled()) {
        // The unfinished group's record is saved first; without this, the duplicates already
        // handled in it would be absent from the stopped payload.
        keep_record(tally, std::move(record));
        return stopped_after(tally, options.action);
      }
      record.duplicates.push_back(text::to_valid_utf8_lossy(group[i].path));
      tally.bytes = saturating_add(tally.bytes, saturating_signed(group[i].size));
      Result<void> done = apply_duplicate_action(group[i].path, keeper, settings);
      if (done) {
        ++tally.affected;
      } else {
        // One failing file is noted and the loop goes on, so it does not end the run.
        tally.failures.push_back(display_name(group[i].path) + " (" + done.error() + ")");
      }
    }
    keep_record(tally, std::move(record));
  }
  std::string report_path;
  // Written after the loop, from the full grouping and not from the capped records. A failed write
  // fails the whole run; no user file was touched under this action.
  if (options.action == DuplicateAction::report) {
    Result<std::string> written = write_duplicate_report(grouping.groups, options.compare_method);
    if (!written) {
      return jobs::failed_run_result("Could not write report: " + written.error());
    }
    report_path = std::move(*written);
  }
  RunResult result;
  result.ok = true;
  result.message = kScanCompleteText;
  // The count in this sentence is of the duplicates grouped, whereas output_count below is of the
  // files the action succeeded on; the processing note tells of the failures.
  result.summary = describe_duplicate_scan(grouping, options.action) +
                   showing_note(grouping.groups.size(), kMostDuplicateGroups) +
                   processing_note(tally.failures.size());
  result.output_path = report_path;
  result.output_count = as_count(tally.affected);
  result.bytes_before = tally.bytes;
  // A report leaves the files in place, so the bytes after equal the bytes before.
  result.bytes_after = options.action == DuplicateAction::report ? tally.bytes : 0;
  result.skipped_file_names = std::move(tally.failures);
  DuplicateFinderResult payload;
  payload.duplicate_group_count = as_count(grouping.groups.size());
  payload.duplicate_files_affected = as_count(tally.affected);
  payload.bytes_reclaimable = tally.bytes;
  payload.duplicate_groups = std::move(tally.records);
  payload.report_path = report_path;
  payload.walk_budget_hit = grouping.walk_budget_hit;
  payload.matched_cap_hit = grouping.matched_cap_hit;
  result.payload = to_json(payload);
  return result;
}

// Works from the keepers and targets named in the plan, without grouping the folders again or
// applying the keeper rule. An n of 0 would skip the loop, so the division in report_step is not
// reached with it.
RunResult apply_cleanup_plan(const DuplicateFinderOptions& options,
                             const DuplicateActSettings& settings,
                             const jobs::JobContext& context) {
  const bool touches = touches_files(options.action);
  const std::size_t n = options.plan.size();
  ActTally tally;
  for (std::size_t g = 0; g < n; ++g) {
    if (context.is_cancelled()) {
      return touches ? stopped_after(tally, options.action) : stopped_result();
    }
    tally.groups_reached = g + 1;
    const DuplicatePlanGroup& group = options.plan[g];
    report_step(context, "Applying cleanup (" + std::to_string(g + 1) + "/" + std::to_string(n) + ")...",
                g + 1, n, group.keeper, tally.bytes, 0.1F, 0.9F);
    const CheckedKeeper keeper =
        touches ? check_keeper(fs::path(group.keeper), settings) : CheckedKeeper{};
    // A plan carries no sizes, so the record's size stays 0; bytes are learned from each target as
    // it is handled.
    DuplicateGroup record{.keeper = group.keeper, .duplicates = {}, .size_bytes = 0};
    for (const std::string& target_text : group.targets) {
      const fs::path target(target_text);
      const std::string name = display_name(target);
      // Here the plan is only looked over: a target counts when something other than a folder is
      // found there, with links followed, and the rest become failures.
      if (!touches) {
        const platform::FileStatus status = platform::status_following(target);
        if (status.kind == platform::FileKind::none ||
            status.kind == platform::FileKind::directory) {
          tally.failures.push_back(name + " (file not found)");
          continue;
        }
        record.duplicates.push_back(target_text);
        tally.bytes = saturating_add(tally.bytes, saturating_signed(status.size_bytes));
        ++tally.affected;
        continue;
      }
      // A Stop is taken between files, not only between groups: one group may be large.
      if (context.is_cancelled()) {
        keep_record(tally, std::move(record));
        return stopped_after(tally, options.action);
      }
      // Preparing is a step of its own because the size must be known before the action takes the
      // file away. A target refused here adds neither a path nor bytes to the tally.
      Result<PreparedTarget> prepared = prepare_duplicate_target(target, keeper, settings);
      if (!prepared) {
        tally.failures.push_back(name + " (" + prepared.error() + ")");
        continue;
      }
      record.duplicates.push_back(target_text);
      tally.bytes = saturating_add(tally.bytes, saturating_signed(prepared->size));
      Result<void> done = act_on_prepared_target(*prepared, keeper, settings);
      if (done) {
        ++tally.affected;
      } else {
        tally.failures.push_back(name + " (" + done.error() + ")");
      }
    }
    keep_record(tally, std::move(record));
  }
  RunResult result;
  result.ok = true;
  result.message = "Duplicate cleanup complete.";
  result.summary = "Cleanup complete. " + std::to_string(tally.affected) + " duplicate file(s) " +
                   (touches ? done_verb(options.action) : "found") + "." +
                   processing_note(tally.failures.size());
  result.output_count = as_count(tally.affected);
  result.bytes_before = tally.bytes;
  // Nothing was freed when nothing was touched.
  result.bytes_after = touches ? 0 : tally.bytes;
  result.skipped_file_names = std::move(tally.failures);
  DuplicateFinderResult payload;
  payload.duplicate_group_count = as_count(n);
  payload.duplicate_files_affected = as_count(tally.affected);
  payload.bytes_reclaimable = tally.bytes;
  payload.duplicate_groups = std::move(tally.records);
  result.payload = to_json(payload);
  return result;
}

// The text goes into a temporary file that gets its final name only once it is written, synced and
// closed, so a half-written report does not appear under a report's name. Errors before the
// temporary file exists return at once; later ones pass through the removal at the end.
Result<std::string> write_duplicate_report(
    const std::vector<std::vector<DuplicateCandidate>>& groups, DuplicateCompareMethod method) {
  static std::atomic<unsigned> counter{0};
  const fs::path folder = state::app_data_dir() / "duplicate-reports";
  if (const int error = platform::create_folders(folder); error != 0) {
    return make_error(platform::system_error_text(error));
  }
  // Links in the path are resolved first, since the open that follows refuses one. From then on
  // entries are named relative to the handle, so they stay in the folder that was opened.
  const auto canonical = platform::canonical_path(folder);
  if (!canonical) {
    return make_error(platform::system_error_text(ENOENT));
  }
  auto handle = platform::open_folder_nofollow(*canonical);
  if (!handle) {
    return make_error(platform::system_error_text(handle.error_number));
  }
  const std::string seconds = std::to_string(seconds_now());
  // The process id separates processes running in the same second, and the counter separates calls
  // within one process.
  const std::string temporary = ".duplicate-report-" + seconds + "-" + std::to_string(::getpid()) +
                                "-" + std::to_string(counter++) + ".tmp";
  auto file = platform::create_exclusive(*handle, temporary);
  if (!file) {
    return make_error(platform::system_error_text(file.error_number));
  }
  // Taken while the file is still open. The rename and the removal both get this identity, so that
  // they act on the file written here and not on another one under the same name.
  const platform::FileIdentity written = platform::identity_of(platform::status_of(*file));
  int error = write_report_text(*file, groups, method);
  // Runs even after a failed write, so the file is closed either way. The first error is the one
  // kept, being nearer to the cause.
  const int close_error = platform::sync_and_close(*file);
  if (error == 0) {
    error = close_error;
  }
  // Skipped when writing or closing failed. The first try has no suffix and the second adds "-2";
  // a taken name (EEXIST) clears the error and tries the next. At attempt 1000 EEXIST stays set
  // and ends the loop, as any other error does at once.
  for (int attempt = 1; error == 0; ++attempt) {
    const std::string name = "duplicate-report-" + seconds +
                             (attempt > 1 ? "-" + std::to_string(attempt) : "") + ".txt";
    const platform::EntryChange renamed =
        platform::rename_no_replace(*handle, temporary, *handle, name, written);
    if (renamed.is_done()) {
      return text::path_to_text(folder / name);
    }
    error = renamed.is_other_file ? ESTALE : renamed.error_number;
    if (error == EEXIST && attempt < 1000) {
      error = 0;
    }
  }
  // Reached only on failure. The removal's own outcome is dropped so that the caller gets the
  // error that stopped the report.
  static_cast<void>(platform::remove_entry_if_same(*handle, temporary, written));
  return make_error(platform::system_error_text(error));
}

// The order matters: a move destination that cannot be opened fails the run before any folder is
// walked, and a plan returns before the grouping, so a run never does both.
RunResult run_duplicate_finder(const DuplicateFinderOptions& options,
                               const jobs::JobContext& context) {
  if (context.is_cancelled()) {
    return stopped_result();
  }
  // Opened before anything is read, and used by its handle from then on.
  std::shared_ptr<const platform::FileHandle> move_destination;
  if (options.action == DuplicateAction::move && options.move_folder) {
    Result<platform::FileHandle> opened =
        open_move_destination(*options.move_folder, options.move_folder_identity);
    if (!opened) {
      return jobs::failed_run_result(opened.error());
    }
    move_destination = std::make_shared<const platform::FileHandle>(std::move(*opened));
  }
  const DuplicateActSettings settings = settings_of(options, std::move(move_destination));
  if (!options.plan.empty()) {
    return apply_cleanup_plan(options, settings, context);
  }
  Result<DuplicateGrouping> grouping =
      group_duplicates(options, &context.progress, &context.cancel);
  // The flag is read again because a Stop may come during the grouping; acting on its result then
  // would touch files after the Stop.
  if (!grouping || context.is_cancelled()) {
    return stopped_result();
  }
  if (options.action == DuplicateAction::scan) {
    return build_scan_result(*grouping);
  }
  return act_on_duplicate_groups(*grouping, options, settings, context);
}

Result<std::string> plan_duplicate_finder(const DuplicateFinderOptions& options) {
  // A dry run stops as a scan does, at the job's flag.
  Result<DuplicateGrouping> grouping =
      group_duplicates(options, nullptr, runtime::current_job_cancel_flag());
  runtime::stop_if_job_cancelled();
  if (!grouping) {
    return make_error(grouping.error());
  }
  return describe_duplicate_scan(*grouping, options.action);
}

// Built on the first call and kept for the life of the program, so the reference stays valid; C++
// makes this initialisation happen once even with several threads.
const jobs::ToolEntry& duplicate_finder_tool() {
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<DuplicateFinderOptions, std::string>{
          .id = "duplicate_file_finder",
          .display_name = "Duplicate File Finder",
          .activity_kind = {.file_text = "duplicate_file_finder",
                             .json_name = "DuplicateFileFinder",
                             .saves_space = true},
          .result_key = "duplicate_finder",
          .read_options = read_duplicate_finder_options,
          .plan = plan_duplicate_finder,
          .run = run_duplicate_finder,
          .options = duplicate_finder_option_declarations(),
      });
  return entry;
}

}  // namespace corvanthel::tools
