// The combiner's run: imports, the one run over every page, else first-level batches with
// isolation of refused files and reduce levels, and the move of the finished join to the output.
#include "core/tools/pdf/pdf_merge.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <system_error>

#include "core/platform/private_files.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/pdf/pdf_batch.hpp"
#include "core/tools/common/tool_batch.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;
using jobs::JobContext;
using jobs::RunResult;

namespace {

constexpr const char* kNothingLeftMessage =
    "Merge did not have any PDF or image files left to combine.";
constexpr std::size_t kMaxBatchFiles = 64;
constexpr std::size_t kCommandLineBudget = 24000;
constexpr int kMaxWorkspaceAttempts = 1000;

std::string three_digits(std::size_t number) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%03zu", number);
  return buffer;
}

// The stem as text, or `fallback` when missing or not valid UTF-8.
std::string stem_or(const fs::path& path, const char* fallback) {
  const std::string stem = path.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) {
    return fallback;
  }
  return stem;
}

std::string item_name(const fs::path& input) {
  const std::string name = input.filename().string();
  if (!name.empty() && text::is_valid_utf8(name)) {
    return name;
  }
  return text::path_to_text(input);
}

// helper_path_arg, with "./" also before a relative path beginning with "@".
std::string qpdf_path_arg(const fs::path& path) {
  std::string arg = runtime::helper_path_arg(path);
  if (path.is_relative() && arg.starts_with('@')) {
    arg.insert(0, "./");
  }
  return arg;
}

bool is_picture_extension(const std::string& extension) {
  for (const char* known : {"png", "jpg", "jpeg", "webp", "tif", "tiff"}) {
    if (text::ascii_iequals(extension, known)) {
      return true;
    }
  }
  return false;
}

// The extension without its dot; empty when there is none or it is not valid UTF-8.
std::string extension_text(const fs::path& path) {
  std::string extension = path.extension().string();
  if (extension.size() < 2 || !text::is_valid_utf8(extension)) {
    return {};
  }
  return extension.substr(1);
}

// The output's folder, else the workspace inside it, when another program removed it.
std::optional<std::string> gone_merge_folder(const fs::path& workspace) {
  if (auto gone = runtime::gone_folder_text(workspace.parent_path())) {
    return gone;
  }
  return runtime::gone_folder_text(workspace);
}

// The note on a file that only a copy rewritten by Ghostscript could be combined from.
constexpr const char* kRewrittenNote =
    "It was damaged: a repaired copy was combined, which may lack its links and form fields.";

// One PDF waiting to be joined and the accepted input it stands for.
struct MergeItem {
  fs::path pdf;
  std::size_t position = 0;  // among the accepted inputs
};

// The error text of a join that took no file: `skipped` files were left out.
std::string nothing_joined_text(std::size_t skipped) {
  if (skipped == 1) {
    return "The selected file could not be combined. Check your files and try again.";
  }
  if (skipped == 0) {
    return kNothingLeftMessage;
  }
  return "None of the selected files could be combined (" + std::to_string(skipped) +
         " file(s) were skipped). Check your files and try again.";
}

// The qpdf runs of one combine, each writing a file of the workspace that joins the job's
// temporary files, and the reduce levels that make one file of the batch files.
class QpdfJoiner {
 public:
  QpdfJoiner(const JobContext& context, const fs::path& workspace, const fs::path& output,
             std::vector<fs::path>& temp_files)
      : context_(context), workspace_(workspace), output_(output), temp_files_(temp_files) {}

  // "{prefix}{number}.pdf" in the workspace, each file of the job numbered in turn.
  fs::path numbered_file(const std::string& prefix) {
    return workspace_ / (prefix + three_digits(counter_++) + ".pdf");
  }

  // The probe target of the next batch, which takes no number of its own.
  fs::path probe_file() const {
    return workspace_ / ("merge-batch-probe-" + three_digits(counter_) + ".pdf");
  }

  runtime::HelperOutcome join(const std::vector<fs::path>& pdfs, std::size_t start,
                              std::size_t count, const fs::path& target) {
    return run(build_merge_args(pdfs, start, count, target), target);
  }

  // A join qpdf answers with success counts only once the file it wrote is whole; a write cut
  // short ends the job (ending_error), whichever inputs it held.
  runtime::HelperOutcome run(std::vector<std::string> args, const fs::path& target) {
    temp_files_.push_back(target);
    runtime::HelperOutcome outcome = runtime::run_helper("qpdf", std::move(args), context_.cancel);
    if (outcome.is_cancelled()) {
      return outcome;
    }
    if (auto gone = gone_merge_folder(workspace_)) {
      write_error_ = *gone;
      return runtime::HelperOutcome::failed(*gone);
    }
    if (outcome.is_ok()) {
      if (auto whole = check_whole_pdf(target, output_); !whole) {
        write_error_ = whole.error();
        return runtime::HelperOutcome::failed(whole.error());
      }
    }
    return outcome;
  }

  // What ends the whole join after a run: a stop or a write cut short; none when it goes on.
  std::optional<std::string> ending_error(const runtime::HelperOutcome& outcome) const {
    if (outcome.is_cancelled()) {
      return kTaskStoppedText;
    }
    return write_error_;
  }

  // Joins batch files level by level until one file is left, which becomes `final_file`.
  Result<void> reduce(std::vector<fs::path> level, const fs::path& final_file) {
    while (true) {
      if (context_.is_cancelled()) {
        return make_error(kTaskStoppedText);
      }
      if (level.empty()) {
        return make_error(kNothingLeftMessage);
      }
      if (level.size() == 1) {
        // A single joined file is the result already: move it, never join it again.
        std::error_code error;
        fs::rename(level.front(), final_file, error);
        if (error) {
          return make_error("Failed merging PDF inputs into '" + text::path_to_text(final_file) +
                            "': " + error.message());
        }
        return ok_result();
      }
      if (fits_command_line(level, 0, level.size(), final_file)) {
        auto outcome = join(level, 0, level.size(), final_file);
        if (outcome.is_ok()) {
          return ok_result();
        }
        if (auto ended = ending_error(outcome)) {
          return make_error(*ended);
        }
        return make_error("Failed merging PDF inputs into '" + text::path_to_text(final_file) +
                          "': " + outcome.message);
      }
      auto next = join_level(level);
      if (!next.ok()) {
        return std::move(next).take_error();
      }
      level = std::move(*next);
    }
  }

 private:
  // The next level: the files joined in groups of at least two, so that every level is
  // smaller than the one before.
  Result<std::vector<fs::path>> join_level(const std::vector<fs::path>& level) {
    std::vector<fs::path> next;
    for (std::size_t start = 0; start < level.size();) {
      if (context_.is_cancelled()) {
        return make_error(kTaskStoppedText);
      }
      const fs::path group = numbered_file("merge-reduce-");
      const std::size_t count =
          std::min(level.size() - start,
                   std::max<std::size_t>(merge_batch_size(level, start, group), 2));
      auto outcome = join(level, start, count, group);
      if (auto ended = ending_error(outcome)) {
        return make_error(*ended);
      }
      if (!outcome.is_ok()) {
        return make_error("Failed merging intermediate PDF batch: " + outcome.message);
      }
      next.push_back(group);
      start += count;
    }
    return next;
  }

  const JobContext& context_;
  const fs::path& workspace_;
  const fs::path& output_;
  std::vector<fs::path>& temp_files_;
  std::optional<std::string> write_error_;
  std::size_t counter_ = 0;
};

// State of one combine job: the PDFs waiting to be joined, the files left out and the
// temporary files, and the join of the first level.
class MergeJob {
 public:
  MergeJob(const JobContext& context, fs::path workspace, fs::path output)
      : context_(context),
        workspace_(std::move(workspace)),
        output_(std::move(output)),
        qpdf_(context_, workspace_, output_, temp_files) {}

  std::vector<MergeItem> items;
  std::set<std::size_t> skipped_positions;
  std::vector<std::string> skipped_names;
  std::vector<std::string> skipped_reasons;
  std::vector<fs::path> temp_files;
  std::set<std::size_t> rewritten_positions;  // joined from a copy Ghostscript repaired

  const fs::path& workspace() const { return workspace_; }

  // Ends the job with `result`: its temporary files go, and the workspace with them.
  RunResult end_with(RunResult result) {
    (void)runtime::remove_temp_workspace(workspace_, temp_files);
    return result;
  }

  // A failed join still names each file it left out, with its reason.
  RunResult failed_with_skips(const std::string& message) {
    RunResult result = jobs::failed_run_result(message);
    result.skipped_file_names = skipped_names;
    result.skipped_file_reasons = skipped_reasons;
    return end_with(std::move(result));
  }

  void skip(std::size_t position, const std::string& name, std::string reason) {
    if (skipped_positions.insert(position).second) {
      skipped_names.push_back(name);
      skipped_reasons.push_back(std::move(reason));
    }
  }

  // Joins every item into `final_file` (inside the workspace); an error text otherwise.
  Result<void> join_all(const fs::path& final_file, const std::vector<std::string>& names) {
    names_ = &names;
    std::vector<fs::path> pdfs;
    pdfs.reserve(items.size());
    for (const MergeItem& item : items) {
      pdfs.push_back(item.pdf);
    }
    std::vector<fs::path> level;
    auto one_run = join_in_one_run(pdfs, level);
    if (!one_run.ok()) {
      return std::move(one_run).take_error();
    }
    if (!*one_run) {
      auto joined = join_in_batches(pdfs, level);
      if (!joined.ok()) {
        return std::move(joined).take_error();
      }
      if (*joined == 0) {
        return make_error(nothing_joined_text(skipped_positions.size()));
      }
    }
    return qpdf_.reduce(std::move(level), final_file);
  }

 private:
  // When the items take more than one command line: one qpdf run over all of them, its page
  // list in an argument file in the workspace, into the next batch file, which then stands
  // alone in `level`. False, with `level` untouched, when the list cannot go into an argument
  // file or qpdf refused the run: the batches then start from the first item. An error for a
  // stop or a write cut short.
  Result<bool> join_in_one_run(const std::vector<fs::path>& pdfs, std::vector<fs::path>& level) {
    if (merge_batch_size(pdfs, 0, qpdf_.probe_file()) >= pdfs.size()) {
      return false;
    }
    const std::optional<std::string> lines = merge_argument_lines(pdfs);
    if (!lines) {
      return false;
    }
    const fs::path argument_file = workspace_ / "merge-pages.txt";
    if (!platform::write_private_file(argument_file, *lines).ok()) {
      return false;
    }
    temp_files.push_back(argument_file);
    const fs::path batch = qpdf_.numbered_file("merge-batch-");
    auto outcome = qpdf_.run(build_merge_file_args(argument_file, batch), batch);
    if (outcome.is_ok()) {
      level.push_back(batch);
      return true;
    }
    if (auto ended = qpdf_.ending_error(outcome)) {
      return make_error(*ended);
    }
    std::error_code ignored;
    fs::remove(batch, ignored);
    return false;
  }

  // First-level batches that keep each command line short: the number of files joined.
  Result<std::size_t> join_in_batches(const std::vector<fs::path>& pdfs,
                                      std::vector<fs::path>& level) {
    std::size_t joined = 0;
    for (std::size_t start = 0; start < pdfs.size();) {
      if (context_.is_cancelled()) {
        return make_error(kTaskStoppedText);
      }
      const std::size_t count = merge_batch_size(pdfs, start, qpdf_.probe_file());
      auto batch = join_isolating(pdfs, start, count, level);
      if (!batch.ok()) {
        return batch;
      }
      joined += *batch;
      start += count;
    }
    return joined;
  }

  // Joins `count` files from `start` into a new batch file; a refused batch is halved until the
  // refused files stand alone, and those are left out. The number of files joined.
  Result<std::size_t> join_isolating(const std::vector<fs::path>& pdfs, std::size_t start,
                                     std::size_t count, std::vector<fs::path>& level) {
    if (count == 0) {
      return std::size_t{0};
    }
    const fs::path batch = qpdf_.numbered_file("merge-batch-");
    auto outcome = qpdf_.join(pdfs, start, count, batch);
    if (outcome.is_ok()) {
      level.push_back(batch);
      return count;
    }
    if (auto ended = qpdf_.ending_error(outcome)) {
      return make_error(*ended);
    }
    if (count == 1) {
      return join_alone(pdfs[start], start, outcome.message, level);
    }
    const std::size_t left = count / 2;
    auto first = join_isolating(pdfs, start, left, level);
    if (!first.ok()) {
      return first;
    }
    auto second = join_isolating(pdfs, start + left, count - left, level);
    if (!second.ok()) {
      return second;
    }
    return *first + *second;
  }

  // Item `at`, which qpdf refused alone: joined from a repaired copy, else left out with the
  // reason qpdf's `failure` gives. The number of files joined.
  Result<std::size_t> join_alone(const fs::path& pdf, std::size_t at, const std::string& failure,
                                 std::vector<fs::path>& level) {
    auto rewritten = join_rewritten(pdf, level);
    if (!rewritten.ok()) {
      return std::move(rewritten).take_error();
    }
    if (*rewritten) {
      items[at].pdf = **rewritten;
      rewritten_positions.insert(items[at].position);
      return std::size_t{1};
    }
    const std::size_t position = items[at].position;
    skip(position, (*names_)[position], pdf_skip_reason(pdf, failure));
    return std::size_t{0};
  }

  // A PDF qpdf refused, rewritten by Ghostscript (which repairs what it can read) and joined
  // into a new batch file: the copy that was joined, or none when it could not be.
  Result<std::optional<fs::path>> join_rewritten(const fs::path& pdf,
                                                 std::vector<fs::path>& level) {
    const fs::path copy = qpdf_.numbered_file("merge-repaired-");
    temp_files.push_back(copy);
    const GhostscriptRewrite rewrite = rewrite_with_ghostscript(pdf, copy, context_.cancel);
    if (rewrite.outcome.is_cancelled()) {
      return make_error(kTaskStoppedText);
    }
    if (!rewrite.is_written) {
      return std::optional<fs::path>();
    }
    const fs::path batch = qpdf_.numbered_file("merge-batch-");
    auto joined = qpdf_.join({copy}, 0, 1, batch);
    if (auto ended = qpdf_.ending_error(joined)) {
      return make_error(*ended);
    }
    if (!joined.is_ok()) {
      return std::optional<fs::path>();
    }
    level.push_back(batch);
    return std::optional<fs::path>(copy);
  }

  const JobContext& context_;
  fs::path workspace_;
  fs::path output_;
  QpdfJoiner qpdf_;
  const std::vector<std::string>* names_ = nullptr;
};

// A folder this job made itself: ".{stem}-merge-temp", or with "-2", "-3" ... when that name
// is already taken. Existing folders are never used.
Result<runtime::WorkFolder> create_fresh_workspace(const fs::path& output) {
  const fs::path parent = output.has_parent_path() ? output.parent_path() : fs::path(".");
  // What killed runs left in the folder goes first; this run's folder is held as its own.
  runtime::sweep_stale_partial_outputs(parent);
  const std::string base = "." + stem_or(output, "merged") + "-merge-temp";
  const fs::path first = parent / base;
  for (int attempt = 1; attempt <= kMaxWorkspaceAttempts; ++attempt) {
    const fs::path candidate =
        attempt == 1 ? first : parent / (base + "-" + std::to_string(attempt));
    auto created = runtime::create_work_folder(candidate);
    if (created) {
      return std::move(*created);
    }
    std::error_code exists_error;
    if (created.error_number != EEXIST ||
        !fs::exists(fs::symlink_status(candidate, exists_error))) {
      // Why the folder cannot be written says more than the hidden folder's name.
      return make_error(runtime::output_write_failure_text(output, created.error_number));
    }
  }
  return make_error("Could not create temporary merge workspace '" + text::path_to_text(first) +
                    "'.");
}

// The finished join moves to the output; a file that appeared there meanwhile is kept.
Result<fs::path> move_to_output(const fs::path& joined, const fs::path& output,
                                const std::string& marker) {
  return runtime::place_finished_file(joined, output, {.replaces = false, .marker = marker});
}

// What carrying the parts' bookmarks and attachments over gave: the file to keep (the join
// itself or the copy that holds them), a note per combined part (empty for none), or a stop.
struct CarriedParts {
  fs::path file;
  std::vector<std::string> notes;
  bool is_stopped = false;
};

// pdfcpu puts the bookmarks and attachments of each combined part into the joined file. Where
// it cannot, the joined file is kept and the part's note says what was lost. A write cut
// short ends the job.
Result<CarriedParts> carry_bookmarks_and_attachments(const fs::path& joined,
                                                     const std::vector<std::string>& titles,
                                                     const std::vector<fs::path>& parts,
                                                     const fs::path& workspace,
                                                     std::vector<fs::path>& temp_files,
                                                     const fs::path& output,
                                                     const JobContext& context) {
  CarriedParts carried{.file = joined, .notes = std::vector<std::string>(parts.size())};
  const auto note_all = [&carried](const std::string& note) {
    for (std::string& each : carried.notes) {
      each = note;
    }
    return carried;
  };
  // Bookmarks, attachments and layers hang off the catalogue under these keys, which an
  // object stream may hide; parts holding none of them have nothing to carry.
  const auto may_carry = [](const fs::path& part) {
    return holds_any_key(part,
                         {"/Outlines", "/EmbeddedFiles", "/OCProperties", "/OutputIntents", "/ObjStm"});
  };
  if (std::none_of(parts.begin(), parts.end(), may_carry)) {
    return carried;
  }
  constexpr const char* kNotKept = "Any bookmarks and attachments it had could not be kept.";
  std::string list;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    list += titles[i];
    list += '\0';
    list += parts[i].native();
    list += '\0';
  }
  const fs::path list_file = workspace / "merge-parts.list";
  if (!platform::write_private_file(list_file, list).ok()) {
    return note_all(kNotKept);
  }
  temp_files.push_back(list_file);
  const fs::path kept = workspace / "merge-kept.pdf";
  temp_files.push_back(kept);
  std::vector<std::string> lines;
  runtime::StreamSinks sinks;
  sinks.on_stdout_line = [&lines](std::string_view line) { lines.emplace_back(line); };
  auto outcome = runtime::run_helper("pdfcpu",
                                     {"merge-parts", "--", runtime::helper_path_arg(joined),
                                      runtime::helper_path_arg(kept),
                                      runtime::helper_path_arg(list_file)},
                                     context.cancel, sinks);
  if (outcome.is_cancelled()) {
    carried.is_stopped = true;
    return carried;
  }
  if (!outcome.is_ok()) {
    return note_all(kNotKept);
  }
  bool is_written = false;
  for (const std::string& line : lines) {
    if (line == "wrote") {
      is_written = true;
      continue;
    }
    // "note\t{index}\t{text}"
    const std::string_view rest = std::string_view(line).substr(std::min<std::size_t>(5, line.size()));
    const std::size_t tab = rest.find('\t');
    if (!line.starts_with("note\t") || tab == std::string_view::npos) {
      continue;
    }
    const std::optional<std::uint32_t> index = text::parse_unsigned_32(rest.substr(0, tab));
    if (!index || *index >= carried.notes.size()) {
      continue;
    }
    std::string& note = carried.notes[*index];
    note += note.empty() ? "" : " ";
    note += rest.substr(tab + 1);
  }
  if (is_written) {
    if (auto whole = check_whole_pdf(kept, output); !whole) {
      return std::move(whole).take_error();
    }
    carried.file = kept;
  }
  return carried;
}

float clamped_fraction(std::size_t done, std::size_t total) {
  const float fraction = static_cast<float>(done) / static_cast<float>(total);
  return std::clamp(fraction, 0.05F, 0.95F);
}

}  // namespace

Result<MergeInputs> check_merge_inputs(const std::vector<fs::path>& inputs,
                                       const fs::path& output) {
  if (inputs.size() < 2) {
    return make_error(kChooseTwoToCombineText);
  }
  // The page keeps a typed "Report.PDF" as it is, so the extension counts in any letter case.
  if (!text::ascii_iequals(output.extension().string(), ".pdf")) {
    return make_error(kChooseOutputPdfText);
  }
  MergeInputs kept;
  kept.output = output;
  for (const fs::path& input : inputs) {
    const std::string extension = extension_text(input);
    if (text::ascii_iequals(extension, "pdf")) {
      kept.inputs.push_back(input);
      kept.is_picture.push_back(false);
    } else if (is_picture_extension(extension)) {
      kept.inputs.push_back(input);
      kept.is_picture.push_back(true);
    }
  }
  if (kept.inputs.size() < 2) {
    return make_error("Choose at least two supported PDF or image files to combine.");
  }
  return kept;
}

std::vector<std::string> build_merge_args(const std::vector<fs::path>& pdfs, std::size_t start,
                                          std::size_t count, const fs::path& target) {
  std::vector<std::string> args = {"--warning-exit-0", "--empty", "--pages"};
  for (std::size_t i = start; i < start + count && i < pdfs.size(); ++i) {
    args.push_back(qpdf_path_arg(pdfs[i]));
    args.push_back("1-z");
  }
  args.push_back("--");
  args.push_back(qpdf_path_arg(target));
  return args;
}

std::optional<std::string> merge_argument_lines(const std::vector<fs::path>& pdfs) {
  std::string lines;
  for (const fs::path& pdf : pdfs) {
    const std::string arg = qpdf_path_arg(pdf);
    if (arg.find('\n') != std::string::npos || arg.ends_with('\r')) {
      return std::nullopt;
    }
    lines += arg;
    lines += "\n1-z\n";
  }
  return lines;
}

std::vector<std::string> build_merge_file_args(const fs::path& argument_file,
                                               const fs::path& target) {
  // "@" followed by the path: qpdf takes any text after the "@" as the file's name.
  return {"--warning-exit-0", "--empty", "--pages", "@" + argument_file.string(), "--",
          qpdf_path_arg(target)};
}

bool fits_command_line(const std::vector<fs::path>& pdfs, std::size_t start, std::size_t count,
                       const fs::path& target) {
  std::size_t length = 80 + text::path_to_text(target).size();
  for (std::size_t i = start; i < start + count && i < pdfs.size(); ++i) {
    length += text::path_to_text(pdfs[i]).size() + 8;
  }
  return length <= kCommandLineBudget;
}

std::size_t merge_batch_size(const std::vector<fs::path>& pdfs, std::size_t start,
                             const fs::path& target) {
  const std::size_t remaining = start < pdfs.size() ? pdfs.size() - start : 0;
  std::size_t count = 1;
  while (count < kMaxBatchFiles && count < remaining &&
         fits_command_line(pdfs, start, count + 1, target)) {
    ++count;
  }
  return count;
}

namespace {

// A step of the combine, `done` of the n inputs and the join after them.
void report_merge_progress(const JobContext& context, std::size_t n, std::string message,
                           std::size_t done, std::optional<std::string> current, float fraction) {
  jobs::JobProgress update;
  update.message = std::move(message);
  update.progress = fraction;
  update.completed_files = static_cast<std::uint32_t>(done);
  update.total_files = static_cast<std::uint32_t>(n + 1);
  update.current_file = std::move(current);
  context.report(update);
}

// The accepted inputs and what the combine tells of them.
struct MergeSources {
  const MergeInputs& accepted;
  std::vector<std::string> names;  // item_name of each input
  std::uint64_t bytes_before = 0;
  fs::path output;
};

// Input `index`: a PDF joins as it is, a picture as the PDF pdfcpu makes of it; a file that is
// gone or a picture that cannot be read is left out.
BatchFileStep take_merge_input(MergeJob& job, const MergeSources& sources, std::size_t index,
                               const JobContext& context) {
  const fs::path& input = sources.accepted.inputs[index];
  const std::string& name = sources.names[index];
  const std::size_t n = sources.accepted.inputs.size();
  report_merge_progress(context, n, "Processing: " + name, index, name,
                        clamped_fraction(index, n + 1));
  std::error_code kind_error;
  if (!fs::is_regular_file(input, kind_error)) {
    job.skip(index, name, kFileNotFoundReason);
    return BatchFileStep::next_file();
  }
  if (!sources.accepted.is_picture[index]) {
    job.items.push_back({.pdf = input, .position = index});
    return BatchFileStep::next_file();
  }
  const fs::path imported =
      job.workspace() / (three_digits(index + 1) + "-" + stem_or(input, "image") + "-import.pdf");
  auto outcome = runtime::run_helper(
      "pdfcpu", {"import", runtime::helper_path_arg(imported), runtime::helper_path_arg(input)},
      context.cancel);
  if (outcome.is_cancelled()) {
    return BatchFileStep::stopped();
  }
  if (auto gone = gone_merge_folder(job.workspace())) {
    return BatchFileStep::ending(job.end_with(jobs::failed_run_result(*gone)));
  }
  if (!outcome.is_ok()) {
    job.skip(index, name, "This picture could not be read.");
    return BatchFileStep::next_file();
  }
  job.temp_files.push_back(imported);
  if (auto whole = check_whole_pdf(imported, sources.output); !whole) {
    return BatchFileStep::ending(job.end_with(jobs::failed_run_result(whole.error())));
  }
  job.items.push_back({.pdf = imported, .position = index});
  return BatchFileStep::next_file();
}

// The parts the join holds, in order: their names, their files, and which were repaired.
struct CombinedParts {
  std::vector<std::string> names;
  std::vector<fs::path> files;
  std::vector<bool> is_rewritten;
};

CombinedParts combined_parts(const MergeJob& job, const std::vector<std::string>& names) {
  CombinedParts combined;
  for (const MergeItem& item : job.items) {
    if (job.skipped_positions.count(item.position) == 0) {
      combined.names.push_back(names[item.position]);
      combined.files.push_back(item.pdf);
      combined.is_rewritten.push_back(job.rewritten_positions.count(item.position) > 0);
    }
  }
  return combined;
}

RunResult combined_result(const MergeJob& job, const MergeSources& sources, const fs::path& moved,
                          std::vector<std::string> combined, std::vector<std::string> notes) {
  const std::size_t count = std::max<std::size_t>(combined.size(), 1);
  RunResult result;
  result.ok = true;
  result.message = "PDFs combined.";
  result.summary = "Combined " + std::to_string(count) + " item(s) into one PDF.";
  result.output_path = text::path_to_text(moved);
  result.output_count = static_cast<std::int32_t>(count);
  result.files_discovered = static_cast<std::int32_t>(sources.accepted.inputs.size());
  result.bytes_before = static_cast<std::int64_t>(sources.bytes_before);
  result.bytes_after = static_cast<std::int64_t>(runtime::file_size_or_zero(moved));
  result.file_names = std::move(combined);
  if (std::any_of(notes.begin(), notes.end(), [](const std::string& note) { return !note.empty(); })) {
    result.file_notes = std::move(notes);
  }
  result.skipped_file_names = job.skipped_names;
  result.skipped_file_reasons = job.skipped_reasons;
  return result;
}

// The finished join with the parts' bookmarks and attachments, moved to the output.
RunResult finish_merge(MergeJob& job, const MergeSources& sources, const fs::path& joined,
                       const std::string& unique_marker, const JobContext& context) {
  CombinedParts combined = combined_parts(job, sources.names);
  auto carried = carry_bookmarks_and_attachments(joined, combined.names, combined.files,
                                                 job.workspace(), job.temp_files, sources.output,
                                                 context);
  if (!carried.ok()) {
    return job.end_with(jobs::failed_run_result(carried.error()));
  }
  if (carried->is_stopped) {
    return job.end_with(jobs::cancelled_run_result(kTaskStoppedText));
  }
  for (std::size_t i = 0; i < combined.is_rewritten.size(); ++i) {
    if (combined.is_rewritten[i]) {
      carried->notes[i] = kRewrittenNote;
    }
  }
  if (auto gone = gone_merge_folder(job.workspace())) {
    return job.end_with(jobs::failed_run_result(*gone));
  }
  auto moved = move_to_output(carried->file, sources.output, unique_marker);
  if (!moved.ok()) {
    return job.end_with(jobs::failed_run_result(moved.error()));
  }
  return job.end_with(combined_result(job, sources, *moved, std::move(combined.names),
                                      std::move(carried->notes)));
}

Result<void> make_merge_output_folder(const fs::path& output) {
  if (!output.has_parent_path()) {
    return ok_result();
  }
  std::error_code error;
  fs::create_directories(output.parent_path(), error);
  if (error) {
    return make_error("Could not create output directory '" +
                      text::path_to_text(output.parent_path()) + "' for merge output.");
  }
  return ok_result();
}

}  // namespace

RunResult run_pdf_merge(const PdfMergeRequest& request, const JobContext& context) {
  if (context.is_cancelled()) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  // The requested name is checked, not the made-unique one, which may have gained ".pdf".
  auto checked = check_merge_inputs(request.inputs, request.output);
  if (!checked.ok()) {
    return jobs::failed_run_result(checked.error());
  }
  MergeSources sources{.accepted = *checked,
                       .output = runtime::make_unique_output_path(
                           request.output, {}, runtime::output_timestamp_text(),
                           request.unique_marker)};
  const std::size_t n = sources.accepted.inputs.size();
  for (const fs::path& input : sources.accepted.inputs) {
    sources.names.push_back(item_name(input));
    sources.bytes_before += runtime::file_size_or_zero(input);
  }
  report_merge_progress(context, n, kPdfTaskReadyMessage, 0, std::nullopt, kPdfTaskReadyProgress);
  if (auto made = make_merge_output_folder(sources.output); !made) {
    return jobs::failed_run_result(made.error());
  }
  auto workspace = create_fresh_workspace(sources.output);
  if (!workspace.ok()) {
    return jobs::failed_run_result(workspace.error());
  }
  MergeJob job(context, workspace->path, sources.output);
  const FileBatch imports{
      .file_count = n,
      .run_file = [&](std::size_t index) { return take_merge_input(job, sources, index, context); },
      .stopped_at =
          [&job](std::size_t /*index*/) {
            return job.end_with(jobs::cancelled_run_result(kTaskStoppedText));
          },
  };
  if (auto ended = run_file_batch(imports, context)) {
    return std::move(*ended);
  }
  if (job.items.empty()) {
    return job.failed_with_skips(
        "None of the selected files could be combined. Check your files and try again.");
  }
  if (context.is_cancelled()) {
    return job.end_with(jobs::cancelled_run_result(kTaskStoppedText));
  }
  report_merge_progress(context, n, "Combining the selected pages.", n, std::nullopt,
                        clamped_fraction(n, n + 1));
  const fs::path joined = job.workspace() / "merge-result.pdf";
  auto merged = job.join_all(joined, sources.names);
  if (!merged.ok()) {
    if (merged.error() == kTaskStoppedText) {
      return job.end_with(jobs::cancelled_run_result(kTaskStoppedText));
    }
    return job.failed_with_skips(merged.error());
  }
  if (runtime::file_size_or_zero(joined) == 0) {
    return job.end_with(jobs::failed_run_result(
        "Combined PDF was not created. Check your files and save location."));
  }
  return finish_merge(job, sources, joined, request.unique_marker, context);
}

namespace {

RunResult run_checked_merge(const PdfToolRequest& request, const JobContext& context) {
  if (!request.output) {
    return jobs::failed_run_result(kChooseOutputPdfText);
  }
  const PdfMergeRequest merge{.inputs = request.inputs,
                              .output = *request.output,
                              .unique_marker = request.destination.unique_marker};
  return run_pdf_merge(merge, context);
}

}  // namespace

const jobs::ToolEntry& pdf_merge_tool() {
  static constexpr std::string_view kHelpers[] = {"qpdf", "pdfcpu"};
  static constexpr jobs::CliToolWords kWords[] = {{"pdf", "merge"}};
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<PdfToolRequest, PdfToolCheck>{
          .id = "pdf_merge",
          .display_name = "Combine PDFs",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "pdf_merge", .json_name = "PdfMerge"},
          .input_kind = runtime::InputKind::pdf_and_images,
          .cli_words = kWords,
          .read_options = read_pdf_tool_request,
          .plan = check_pdf_tool_request,
          .run = run_checked_merge,
          .is_planned_before_run = true,
          .id_family = kPdfToolFamily,
          .family_refusal = kPdfToolFamilyRefusal,
          .options = pdf_merge_option_declarations(),
      });
  return entry;
}

}  // namespace corvanthel::tools
