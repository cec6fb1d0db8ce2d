// What a split run counts as it goes: its steps, the pieces it wrote, the PDFs it split and
// those it failed or skipped, and from them the result of an early end or of the finish.
#include "core/tools/pdf/pdf_split_tally.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/pdf/pdf_batch.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;
using jobs::RunResult;

namespace {

// Keeps the running counts of one split run and turns them into the result that ends it. Written
// pieces go into the name and path lists, and failed or skipped PDFs go into `failures`. From
// these, `with_pieces` builds both early ends: a stop, and a piece gone from disk.
// `finished_result` instead reports the split PDFs gathered by `count_split_file`, and it moves
// the lists out of the tally, so it has to come last.
std::int32_t clamp_i32(std::uint64_t value) {
  return static_cast<std::int32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// None when every piece is a file on disk; else what is missing, naming its folder.
std::optional<std::string> missing_pieces_text(const std::vector<fs::path>& piece_paths) {
  std::vector<const fs::path*> missing;
  for (const fs::path& piece : piece_paths) {
    std::error_code error;
    // The overload with an error code does not throw. A piece that cannot be examined therefore
    // counts as missing, just like one that is gone.
    if (!fs::is_regular_file(piece, error)) {
      missing.push_back(&piece);
    }
  }
  if (missing.empty()) {
    return std::nullopt;
  }
  // The folder comes from the first missing piece alone, and a vanished folder is reported ahead
  // of any file, since it explains the loss better than a file name would.
  const fs::path folder = missing.front()->parent_path();
  if (auto gone = runtime::gone_folder_text(folder)) {
    return gone;
  }
  const std::string first = path_display_name(*missing.front());
  if (missing.size() == 1) {
    return "The split file '" + first + "' is no longer in '" + text::path_to_text(folder) +
           "'. Another program may have moved or deleted it.";
  }
  return std::to_string(missing.size()) + " of the " + std::to_string(piece_paths.size()) +
         " split files, '" + first + "' among them, are no longer where they were written ('" +
         text::path_to_text(folder) + "'). Another program may have moved or deleted them.";
}

}  // namespace

void report_split_progress(const jobs::ProgressSink& sink, std::uint32_t completed,
                           std::uint32_t total, const std::string& current_file,
                           const std::string& message) {
  if (!sink) {
    return;
  }
  jobs::JobProgress update;
  update.message = message;
  const float fraction = total == 0 ? 0.0F
                                    : static_cast<float>(completed) / static_cast<float>(total);
  // Maps the done share onto 0.05 to 0.95, which leaves room at both ends of the bar. With 3 of 4
  // steps done it gives 0.75 * 0.9 + 0.05 = 0.725, and a total of zero gives 0.05 instead of a
  // division by zero.
  update.progress = fraction * 0.9F + 0.05F;
  update.completed_files = completed;
  update.total_files = total;
  update.current_file = current_file;
  sink(update);
}

void record_split_failure(const fs::path& input, std::string_view failure_text,
                          SplitFailures& failures) {
  const std::string path_text = text::path_to_text(input);
  if (is_password_failure(failure_text)) {
    failures.password_failures.push_back(path_text);
  } else {
    failures.read_failures.push_back(path_text);
  }
  failures.failed_paths.insert(input);
  const std::string name = path_display_name(input);
  // The result lists a display name once here, while the path lists and the set take the input
  // regardless. Two failed PDFs called "a.pdf" in different folders give one skipped line with the
  // first one's reason, yet both are recognised later by path. Name and reason are pushed together
  // because the two lists are read by index.
  if (!contains(failures.skipped_names, name)) {
    failures.skipped_names.push_back(name);
    failures.skipped_reasons.push_back(pdf_skip_reason(input, failure_text));
  }
}

void record_split_skip(const fs::path& input, std::string reason, SplitFailures& failures) {
  failures.read_failures.push_back(text::path_to_text(input));
  failures.failed_paths.insert(input);
  failures.skipped_names.push_back(path_display_name(input));
  failures.skipped_reasons.push_back(std::move(reason));
}

// Compares paths as they were recorded, without touching the disk, so the same file spelled
// another way is not recognised.
bool is_known_failed_input(const fs::path& input, const SplitFailures& failures) {
  return failures.failed_paths.count(input) > 0;
}

// The first matching cause wins: one password failure decides the text even if other PDFs were
// unreadable. Both record functions also fill a path list, so the "not PDFs" text is reached only
// when names were added to `skipped_names` in another way.
std::string split_failure_message(const SplitFailures& failures) {
  if (!failures.password_failures.empty()) {
    return "None of the selected PDFs could be split. Some files need a password.";
  }
  if (!failures.read_failures.empty()) {
    return "None of the selected PDFs could be split. Some files could not be read.";
  }
  if (!failures.skipped_names.empty()) {
    return "None of the selected PDFs could be split. Some files were not PDFs.";
  }
  return "None of the selected PDFs could be split.";
}

// Capping at `total` keeps the bar from passing 0.95: 7 steps done of a planned 5 are told as 5 of
// 5.
void SplitSteps::report(const std::string& current_file, const std::string& message) const {
  // A PDF whose count was only read during the run can add steps the total did not foresee.
  report_split_progress(context.progress, std::min(clamp_u32(completed), total), total,
                        current_file, message);
}

void SplitTally::keep_pieces(const SplitPiecesWrite& write) {
  for (const fs::path& piece : write.kept) {
    piece_names.push_back(path_display_name(piece));
    piece_paths.push_back(piece);
  }
}

void SplitTally::count_split_file(const fs::path& input, const fs::path& folder, std::string note,
                                  std::uint64_t written) {
  // Only the first split PDF sets the output path; later ones in other folders leave it as it is.
  if (output_path.empty()) {
    output_path = text::path_to_text(folder);
  }
  split_names.push_back(path_display_name(input));
  // An empty note is pushed too, so that note and name keep the same index.
  split_notes.push_back(std::move(note));
  output_count += written;
}

// Counts pieces by their names, not by `output_count`, which grows only once a PDF is counted as
// split. The lists are copied, so the tally stays usable afterwards.
RunResult SplitTally::with_pieces(RunResult ended) const {
  ended.output_count = clamp_i32(piece_names.size());
  ended.file_names = piece_names;
  ended.output_root = output_root;
  ended.skipped_file_names = failures.skipped_names;
  ended.skipped_file_reasons = failures.skipped_reasons;
  return ended;
}

RunResult SplitTally::stopped() const {
  return with_pieces(jobs::cancelled_run_result(kTaskStoppedText));
}

std::optional<RunResult> SplitTally::missing_pieces_end() {
  auto missing = missing_pieces_text(piece_paths);
  if (!missing) {
    return std::nullopt;
  }
  std::vector<std::string> still_there;
  for (const fs::path& piece : piece_paths) {
    std::error_code error;
    if (fs::is_regular_file(piece, error)) {
      still_there.push_back(path_display_name(piece));
    }
  }
  // Narrowing the names first makes `with_pieces` list and count only what is left. `piece_paths`
  // keeps the missing entries, so from here on the two lists no longer match by index.
  piece_names = std::move(still_there);
  return with_pieces(jobs::failed_run_result(*missing));
}

RunResult SplitTally::finished_result(const PdfSplitPlan& plan, std::uint64_t bytes_before) {
  RunResult result;
  result.ok = true;
  result.message = "PDF pages split into separate files.";
  result.summary = plan.summary;
  result.output_path = output_path;
  // The plan's folder comes first, then the first split PDF's folder, then the first input's
  // parent. The last case reads `inputs.front()`, so the plan must hold at least one input when
  // neither folder is set.
  if (!plan.output_root.empty()) {
    result.output_root = plan.output_root;
  } else if (!result.output_path.empty()) {
    result.output_root = result.output_path;
  } else if (plan.inputs.front().has_parent_path()) {
    result.output_root = text::path_to_text(plan.inputs.front().parent_path());
  }
  result.output_count = clamp_i32(output_count);
  result.bytes_before = static_cast<std::int64_t>(bytes_before);
  result.bytes_after = 0;
  result.files_discovered = static_cast<std::int32_t>(plan.files_discovered);
  result.file_names = std::move(split_names);
  // Notes are sent only if at least one has text; then the whole list goes, blanks included, to
  // stay aligned with `file_names`.
  if (std::any_of(split_notes.begin(), split_notes.end(),
                  [](const std::string& note) { return !note.empty(); })) {
    result.file_notes = std::move(split_notes);
  }
  result.skipped_file_names = std::move(failures.skipped_names);
  result.skipped_file_reasons = std::move(failures.skipped_reasons);
  return result;
}

}  // namespace corvanthel::tools
