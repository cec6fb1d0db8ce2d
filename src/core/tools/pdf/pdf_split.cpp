// The split run: per PDF, its pages through qpdf, then optionally its pictures through pdfcpu.
#include "core/tools/pdf/pdf_split.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/platform/private_files.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/pdf/pdf_batch.hpp"
#include "core/tools/pdf/pdf_request.hpp"
#include "core/tools/common/tool_batch.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;
using jobs::JobContext;
using jobs::RunResult;

namespace {

std::int32_t clamp_i32(std::uint64_t value) {
  return static_cast<std::int32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

bool same_path(const fs::path& a, const fs::path& b) {
  return !runtime::path_order_less(a, b) && !runtime::path_order_less(b, a);
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::uint64_t step_total(const PdfSplitPlan& plan) {
  const std::uint64_t pictures = plan.extract_images ? 1 : 0;
  const std::uint64_t pdfs = plan.inputs.size();
  std::uint64_t total = 0;
  switch (plan.split_mode) {
    case SplitMode::all_pages:
      total = pdfs * (1 + pictures);
      break;
    case SplitMode::specific_pages: {
      // Up to 2^32 pages per PDF: saturate rather than wrap.
      const std::uint64_t per_pdf = plan.pages.size() + pictures;
      total = pdfs == 0 ? 0
              : per_pdf > std::numeric_limits<std::uint64_t>::max() / pdfs
                  ? std::numeric_limits<std::uint64_t>::max()
                  : pdfs * per_pdf;
      break;
    }
    case SplitMode::every_n_pages: {
      const std::uint64_t per_chunk = std::max<std::uint32_t>(plan.pages_per_chunk, 2);
      for (std::uint32_t count : plan.page_counts) {
        total += pictures;
        if (count > 0) {
          total += (count + per_chunk - 1) / per_chunk;
        }
      }
      break;
    }
  }
  return std::max<std::uint64_t>(total, 1);
}

// Progress state of one run.
struct StepCounter {
  const JobContext& context;
  std::uint32_t total = 1;
  std::uint64_t completed = 0;

  void report(const std::string& current_file, const std::string& message) const {
    // A PDF whose count was only read during the run can add steps the total did not foresee.
    report_split_progress(context.progress, std::min(clamp_u32(completed), total), total,
                          current_file, message);
  }
};

// Pieces per pdfcpu run that puts layer settings into them.
constexpr std::size_t kLayeredPiecesPerRun = 256;

// pdfcpu puts the layer settings of `source` into each piece (a file of the source's pages in
// the list beside it, "3" or "2-5"), rewriting it in place; false when it could not.
bool keep_layers_in_pieces(const fs::path& source,
                           const std::vector<std::pair<fs::path, std::string>>& pieces,
                           const runtime::CancelFlag& cancel) {
  for (std::size_t start = 0; start < pieces.size(); start += kLayeredPiecesPerRun) {
    std::vector<std::string> args = {"keep-layers", "--", runtime::helper_path_arg(source)};
    for (std::size_t i = start; i < std::min(pieces.size(), start + kLayeredPiecesPerRun); ++i) {
      args.push_back(runtime::helper_path_arg(pieces[i].first));
      args.push_back(pieces[i].second);
    }
    if (!runtime::run_helper("pdfcpu", std::move(args), cancel).is_ok()) {
      return false;
    }
  }
  return true;
}

// One qpdf page-selection run, "--empty --pages IN RANGE -- OUT", through a partial file that
// takes OUT's name once it is whole (with IN's layer settings, when it keeps them).
SplitPiecesWrite write_page_range(const fs::path& input, const std::string& range,
                                  const fs::path& output, const runtime::CancelFlag& cancel,
                                  const std::string& marker, bool keeps_layers) {
  SplitPiecesWrite write;
  const runtime::OutputCheck check = [&](const fs::path& partial) {
    if (keeps_layers && !keep_layers_in_pieces(input, {{partial, range}}, cancel)) {
      write.are_layers_lost = true;
    }
    auto whole = check_whole_pdf(partial, output);
    if (!whole) {
      write.write_error = whole.error();
    }
    return whole;
  };
  write.outcome = runtime::run_helper_writing(
      "qpdf", output,
      {"--warning-exit-0", "--empty", "--pages", runtime::helper_path_arg(input), range, "--",
       runtime::helper_path_arg(output)},
      cancel, {}, check, {.replaces = false, .marker = marker});
  // The partial file could not be made or take the name: the runner's own words, not qpdf's.
  if (write.outcome.is_failed() && !write.write_error &&
      write.outcome.message.starts_with("Could not write '")) {
    write.write_error = write.outcome.message;
  }
  if (write.outcome.is_ok()) {
    write.kept.push_back(write.outcome.placed.empty() ? output : write.outcome.placed);
  }
  return write;
}

// The page number of a piece qpdf wrote along a pattern: the digits between `prefix` and
// `suffix` of its name.
std::optional<std::uint64_t> split_piece_number(const std::string& name, const std::string& prefix,
                                                const std::string& suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !text::starts_with(name, prefix) ||
      !text::ends_with(name, suffix)) {
    return std::nullopt;
  }
  const std::string_view digits =
      std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoull(std::string(digits));
}

// The page number after "{stem}_" at the start of the name, when it reads as a u32.
std::optional<std::uint32_t> page_in_picture_name(const std::string& name, std::string_view stem) {
  const std::string prefix = std::string(stem) + "_";
  if (!text::starts_with(name, prefix)) {
    return std::nullopt;
  }
  std::size_t end = prefix.size();
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') {
    ++end;
  }
  if (end == prefix.size()) {
    return std::nullopt;
  }
  return text::parse_unsigned_32(std::string_view(name).substr(prefix.size(), end - prefix.size()));
}

std::string pictures_not_inspected_text(const fs::path& folder, const std::string& error) {
  return "Could not inspect extracted images in '" + text::path_to_text(folder) + "': " + error;
}

// Renames the pictures pdfcpu has just added to the folder; files that were there before the
// extraction keep their names.
std::optional<RunResult> rename_new_pictures(const fs::path& folder,
                                             const std::vector<fs::path>& before,
                                             const std::string& stem, bool simple_number,
                                             const std::string& marker) {
  auto after = files_in_folder(folder);
  if (!after.ok()) {
    return jobs::failed_run_result(pictures_not_inspected_text(folder, after.error()));
  }
  std::vector<fs::path> created;
  for (const fs::path& file : *after) {
    const bool was_there = std::any_of(before.begin(), before.end(),
                                       [&file](const fs::path& old) { return same_path(old, file); });
    if (!was_there) {
      created.push_back(file);
    }
  }
  runtime::sort_in_path_order(created);

  const std::string timestamp = runtime::output_timestamp_text();
  runtime::PlannedOutputs recorded;
  std::uint32_t position = 0;
  for (const fs::path& file : created) {
    ++position;
    const fs::path wanted =
        folder / extracted_picture_name(file, stem, position, simple_number);
    if (same_path(wanted, file)) {
      recorded.add(file);
      continue;
    }
    const fs::path target = runtime::make_unique_output_path(wanted, recorded, timestamp, marker);
    Result<fs::path> placed =
        runtime::place_finished_file(file, target, {.replaces = false, .marker = marker});
    if (!placed) {
      return jobs::failed_run_result("Could not rename extracted image '" +
                                     path_display_name(file) + "' to '" +
                                     path_display_name(target) + "': " + placed.error());
    }
    recorded.add(*placed);
  }
  return std::nullopt;
}

// None when every piece is a file on disk; else what is missing, naming its folder.
std::optional<std::string> missing_pieces_text(const std::vector<fs::path>& piece_paths) {
  std::vector<const fs::path*> missing;
  for (const fs::path& piece : piece_paths) {
    std::error_code error;
    if (!fs::is_regular_file(piece, error)) {
      missing.push_back(&piece);
    }
  }
  if (missing.empty()) {
    return std::nullopt;
  }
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

Result<void> create_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return make_error(error.message());
  }
  return ok_result();
}

}  // namespace

runtime::HelperOutcome run_qpdf_split_pages(const fs::path& input, const fs::path& pattern,
                                            const runtime::CancelFlag& cancel) {
  return runtime::run_helper("qpdf",
                             {"--warning-exit-0", "--split-pages", runtime::helper_path_arg(input),
                              runtime::helper_path_arg(pattern)},
                             cancel);
}

bool has_layer_settings(const fs::path& file, const runtime::CancelFlag& cancel) {
  // The catalog may stand in an object stream, where its keys are packed out of sight.
  if (!holds_any_key(file, {"/OCProperties", "/OutputIntents", "/ObjStm"})) {
    return false;
  }
  bool has_settings = false;
  runtime::StreamSinks sinks;
  sinks.on_stdout_line = [&has_settings](std::string_view line) {
    has_settings = has_settings || text::trim(line) == "layers";
  };
  const runtime::HelperOutcome probe = runtime::run_helper(
      "pdfcpu", {"keep-layers", "--", runtime::helper_path_arg(file)}, cancel, sinks);
  return probe.is_ok() && has_settings;
}

SplitPiecesWrite split_pages_whole(const fs::path& input, const fs::path& pattern,
                                   const runtime::CancelFlag& cancel, const std::string& marker,
                                   bool keeps_layers) {
  SplitPiecesWrite write;
  const fs::path folder = pattern.parent_path();
  const std::string pattern_name = pattern.filename().string();
  const std::size_t at = pattern_name.find("%d");
  if (at == std::string::npos) {
    write.write_error = "Could not write '" + text::path_to_text(folder) + "'.";
    write.outcome = runtime::HelperOutcome::failed(*write.write_error);
    return write;
  }
  auto work = runtime::create_split_work_folder(folder.empty() ? fs::path(".") : folder);
  if (!work) {
    write.write_error = runtime::output_write_failure_text(pattern, work.error_number);
    write.outcome = runtime::HelperOutcome::failed(*write.write_error);
    return write;
  }
  const std::string prefix = pattern_name.substr(0, at);
  const std::string suffix = pattern_name.substr(at + 2);
  write.outcome = run_qpdf_split_pages(input, work->path / pattern_name, cancel);

  std::vector<std::pair<std::uint64_t, fs::path>> pieces;
  if (auto listed = files_in_folder(work->path)) {
    for (fs::path& file : *listed) {
      if (auto number = split_piece_number(file.filename().string(), prefix, suffix)) {
        pieces.emplace_back(*number, std::move(file));
      }
    }
  }
  std::sort(pieces.begin(), pieces.end());
  if (keeps_layers && write.outcome.is_ok() && !pieces.empty()) {
    std::vector<std::pair<fs::path, std::string>> layered;
    for (const auto& [number, piece] : pieces) {
      layered.emplace_back(piece, std::to_string(number));
    }
    write.are_layers_lost = !keep_layers_in_pieces(input, layered, cancel);
  }
  for (const auto& [number, piece] : pieces) {
    const fs::path name = folder / piece.filename();
    std::string refusal;
    if (auto whole = check_whole_pdf(piece, name); !whole) {
      refusal = whole.error();
    } else if (auto placed = runtime::place_finished_file(
                   piece, name, {.replaces = false, .marker = marker})) {
      write.kept.push_back(*placed);
      continue;
    } else {
      refusal = placed.error();
    }
    // A stopped or failed run leaves its last piece cut short; a run called a success does not.
    if (write.outcome.is_ok() && !write.write_error) {
      write.write_error = std::move(refusal);
    }
  }
  std::error_code ignored;
  fs::remove_all(work->path, ignored);
  return write;
}

std::optional<std::uint32_t> count_split_page_files(const fs::path& pattern) {
  const std::string last = pattern.filename().string();
  if (!text::is_valid_utf8(last)) {
    return std::nullopt;
  }
  const std::size_t marker = last.find("%d");
  if (marker == std::string::npos) {
    return std::nullopt;
  }
  const std::string prefix = last.substr(0, marker);
  const std::string suffix = last.substr(marker + 2);
  if (!pattern.has_parent_path()) {
    return std::nullopt;
  }
  std::error_code error;
  fs::directory_iterator it(pattern.parent_path(), error);
  if (error) {
    return std::nullopt;
  }
  std::uint32_t count = 0;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      break;
    }
    const std::string name = text::path_to_text(it->path().filename());
    if (name.size() >= prefix.size() + suffix.size() && text::starts_with(name, prefix) &&
        text::ends_with(name, suffix)) {
      ++count;
    }
  }
  return count;
}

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

bool is_known_failed_input(const fs::path& input, const SplitFailures& failures) {
  return failures.failed_paths.count(input) > 0;
}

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

Result<std::vector<fs::path>> files_in_folder(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) {
    return make_error(error.message());
  }
  std::vector<fs::path> files;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      break;
    }
    std::error_code entry_error;
    if (it->is_regular_file(entry_error) && !entry_error) {
      files.push_back(it->path());
    }
  }
  return files;
}

std::string extracted_picture_name(const fs::path& picture, std::string_view stem,
                                   std::uint32_t position, bool simple_number) {
  const std::string name = text::path_to_text(picture.filename());
  const std::uint32_t page = page_in_picture_name(name, stem).value_or(position);
  std::string wanted =
      simple_number ? std::to_string(page) : std::string(stem) + "-" + std::to_string(page);
  const std::string extension = text::path_to_text(picture.extension());
  if (extension.size() > 1) {
    wanted += extension;
  }
  return wanted;
}

namespace {

// The file qpdf reads one PDF's pages from and how many pages it holds (0: not known).
struct SplitSource {
  fs::path file;
  std::uint32_t page_count = 0;
  bool is_rewritten = false;  // a copy Ghostscript repaired
  bool has_layers = false;    // its pieces are given its layer settings
};

// How a write of pieces leaves its PDF: the file goes on, it failed (and is recorded), or the
// whole run ends with `run_end`.
struct SplitWriteVerdict {
  bool goes_on = false;
  std::optional<RunResult> run_end;
};

// What writing one PDF's pieces came to: how many were written, or the end of the whole run.
struct SplitPiecesEnd {
  std::uint64_t written = 0;
  std::optional<RunResult> run_end;
};

constexpr const char* kRepairedSplitNote =
    "It was damaged: a repaired copy was split, which may lack its links and form fields.";
constexpr const char* kLayersLostNote =
    "Its layer settings could not be kept: layers it hides may show in the split files.";

std::string pages_short_text(const fs::path& input, const fs::path& folder, std::size_t written,
                             std::uint32_t planned) {
  return "Only " + std::to_string(written) + " of the " + std::to_string(planned) +
         " pages of '" + path_display_name(input) + "' were written into '" +
         text::path_to_text(folder) + "'.";
}

std::string split_folder_failure_text(const std::string& folder) {
  return "Could not create output directory '" + folder + "'.";
}

// The state of one split run over its planned PDFs.
class SplitRun {
 public:
  SplitRun(const PdfSplitOptions& options, const PdfSplitPlan& plan, const JobContext& context)
      : options_(options),
        plan_(plan),
        context_(context),
        steps_{.context = context, .total = clamp_u32(step_total(plan))},
        timestamp_(runtime::output_timestamp_text()) {
    for (const fs::path& pdf : plan.inputs) {
      bytes_before_ += runtime::file_size_or_zero(pdf);
    }
  }

  void report_ready() {
    jobs::JobProgress ready;
    ready.message = kPdfTaskReadyMessage;
    ready.progress = kPdfTaskReadyProgress;
    ready.completed_files = 0;
    ready.total_files = steps_.total;
    context_.report(ready);
    for (const fs::path& skipped : plan_.skipped_inputs) {
      failures_.skipped_names.push_back(path_display_name(skipped));
      failures_.skipped_reasons.push_back(kNotPdfReason);
    }
  }

  RunResult stopped() const { return with_pieces(jobs::cancelled_run_result(kTaskStoppedText)); }

  // One planned PDF: its folder, the file its pages are read from, its pieces, its pictures.
  BatchFileStep split_file(std::size_t index) {
    const fs::path& input = plan_.inputs[index];
    const fs::path& folder = plan_.folders[index];
    if (is_known_failed_input(input, failures_)) {
      return BatchFileStep::next_file();
    }
    std::error_code status_error;
    if (!fs::is_regular_file(input, status_error)) {
      record_split_skip(input, kFileNotFoundReason, failures_);
      return BatchFileStep::next_file();
    }
    if (auto ended = enter_folder(folder)) {
      return BatchFileStep::ending(std::move(*ended));
    }
    std::optional<SplitSource> source = read_source(index);
    if (!source) {
      return BatchFileStep::stopped();
    }
    SplitPiecesEnd pieces = write_pieces_or_repaired(index, *source);
    if (pieces.run_end) {
      return BatchFileStep::ending(std::move(*pieces.run_end));
    }
    if (is_known_failed_input(input, failures_)) {
      return BatchFileStep::next_file();
    }
    // A file that yields no page at all (qpdf reads no page in it, with or without a
    // complaint) is skipped with that reason, not passed over in silence.
    if (pieces.written == 0) {
      if (auto gone = runtime::gone_folder_text(folder)) {
        return BatchFileStep::ending(with_pieces(jobs::failed_run_result(*gone)));
      }
      record_split_failure(input, "", failures_);
      return BatchFileStep::next_file();
    }
    count_split_file(index, *source, pieces.written);
    if (!plan_.extract_images) {
      return BatchFileStep::next_file();
    }
    return save_pictures(index, source->file);
  }

  RunResult finish() {
    if (output_count_ == 0) {
      return with_pieces(jobs::failed_run_result(split_failure_message(failures_)));
    }
    // Every piece counted must still be on disk: another program may have moved or removed some.
    if (auto missing = missing_pieces_text(piece_paths_)) {
      std::vector<std::string> still_there;
      for (const fs::path& piece : piece_paths_) {
        std::error_code error;
        if (fs::is_regular_file(piece, error)) {
          still_there.push_back(path_display_name(piece));
        }
      }
      pieces_ = std::move(still_there);
      return with_pieces(jobs::failed_run_result(*missing));
    }
    jobs::JobProgress last;
    last.message = "Finished splitting the selected PDF files.";
    last.progress = 0.95F;
    last.completed_files = steps_.total;
    last.total_files = steps_.total;
    context_.report(last);
    return finished_result();
  }

 private:
  RunResult with_pieces(RunResult ended) const {
    ended.output_count = clamp_i32(pieces_.size());
    ended.file_names = pieces_;
    ended.output_root = plan_.output_root;
    ended.skipped_file_names = failures_.skipped_names;
    ended.skipped_file_reasons = failures_.skipped_reasons;
    return ended;
  }

  void keep_pieces(const SplitPiecesWrite& write) {
    for (const fs::path& piece : write.kept) {
      pieces_.push_back(path_display_name(piece));
      piece_paths_.push_back(piece);
    }
  }

  // The folders this run has written into: one that disappears is not made again.
  std::optional<RunResult> enter_folder(const fs::path& folder) {
    const bool is_used_folder = std::any_of(used_folders_.begin(), used_folders_.end(),
                                            [&folder](const fs::path& used) {
                                              return same_path(used, folder);
                                            });
    if (is_used_folder) {
      if (auto gone = runtime::gone_folder_text(folder)) {
        return with_pieces(jobs::failed_run_result(*gone));
      }
      return std::nullopt;
    }
    if (!create_folder(folder).ok()) {
      return jobs::failed_run_result(split_folder_failure_text(text::path_to_text(folder)));
    }
    used_folders_.push_back(folder);
    return std::nullopt;
  }

  // The PDF itself, or a copy Ghostscript repaired when qpdf cannot read the PDF but
  // Ghostscript can; none on a stop.
  std::optional<SplitSource> read_source(std::size_t index) {
    const fs::path& input = plan_.inputs[index];
    SplitSource source{.file = input, .page_count = plan_.page_counts[index]};
    if (source.page_count != 0) {
      return source;
    }
    const std::optional<std::uint32_t> probed = probe_pdf_page_count(input);
    source.page_count = probed.value_or(0);
    if (probed) {
      return source;
    }
    // A file qpdf reads with warnings is split as qpdf reads it: a repaired copy renders no
    // better and may lose its links and form fields.
    const std::optional<QpdfPageCount> read = count_pages_with_qpdf(input);
    source.page_count = read ? read->pages : 0;
    if (read && read->pages != 0) {
      return source;
    }
    return repaired_source(index);
  }

  // A copy of the PDF Ghostscript repaired, or the PDF itself where Ghostscript finds no page
  // in it either; none on a stop.
  std::optional<SplitSource> repaired_source(std::size_t index) {
    const fs::path& input = plan_.inputs[index];
    SplitSource source{.file = input};
    if (!repair_folder_) {
      if (auto made = platform::PrivateTempDir::create(".corvanthel-split-")) {
        repair_folder_ = std::move(made.value());
      }
    }
    if (!repair_folder_) {
      return source;
    }
    const fs::path copy = repair_folder_->path() / ("repaired-" + std::to_string(index) + ".pdf");
    const GhostscriptRewrite rewrite = rewrite_with_ghostscript(input, copy, context_.cancel);
    if (rewrite.outcome.is_cancelled()) {
      return std::nullopt;
    }
    if (rewrite.is_written) {
      source = {.file = copy, .page_count = rewrite.page_count, .is_rewritten = true};
    }
    return source;
  }

  // The PDF's pieces; where qpdf counts pages in the file but writes none of them (a page tree
  // that loops, say), they are written again from a copy Ghostscript repaired.
  SplitPiecesEnd write_pieces_or_repaired(std::size_t index, SplitSource& source) {
    held_failure_.reset();
    are_layers_lost_ = false;
    is_holding_failure_ = !source.is_rewritten;
    source.has_layers = has_layer_settings(source.file, context_.cancel);
    SplitPiecesEnd pieces = write_pieces(index, source);
    is_holding_failure_ = false;
    if (!held_failure_) {
      return pieces;
    }
    const std::string failure = std::move(*held_failure_);
    held_failure_.reset();
    if (pieces.written == 0 && !is_password_failure(failure)) {
      std::optional<SplitSource> repaired = repaired_source(index);
      if (!repaired) {
        return {.written = 0, .run_end = stopped()};
      }
      if (repaired->is_rewritten) {
        source = std::move(*repaired);
        source.has_layers = has_layer_settings(source.file, context_.cancel);
        return write_pieces(index, source);
      }
    }
    record_split_failure(plan_.inputs[index], failure, failures_);
    return pieces;
  }

  // Keeps a write's whole pieces and says whether its PDF goes on: a stop or a refused write
  // ends the run, a failed read ends this PDF (held while a repaired copy may still be tried).
  SplitWriteVerdict settle(const SplitPiecesWrite& write, const fs::path& input,
                           const fs::path& folder) {
    keep_pieces(write);
    are_layers_lost_ = are_layers_lost_ || write.are_layers_lost;
    if (write.outcome.is_cancelled()) {
      return {.goes_on = false, .run_end = stopped()};
    }
    if (auto gone = write.outcome.is_ok() ? std::optional<std::string>()
                                          : runtime::gone_folder_text(folder)) {
      return {.goes_on = false, .run_end = with_pieces(jobs::failed_run_result(*gone))};
    }
    if (write.write_error) {
      return {.goes_on = false, .run_end = with_pieces(jobs::failed_run_result(*write.write_error))};
    }
    if (write.outcome.is_failed()) {
      if (is_holding_failure_) {
        held_failure_ = write.outcome.message;
      } else {
        record_split_failure(input, write.outcome.message, failures_);
      }
      return {};
    }
    return {.goes_on = true, .run_end = std::nullopt};
  }

  SplitPiecesEnd write_pieces(std::size_t index, const SplitSource& source) {
    if (plan_.split_mode == SplitMode::specific_pages) {
      return write_specific_pages(index, source);
    }
    if (plan_.split_mode == SplitMode::every_n_pages && source.page_count != 0) {
      return write_chunks(index, source);
    }
    return write_single_pages(index, source);
  }

  SplitPiecesEnd write_specific_pages(std::size_t index, const SplitSource& source) {
    const fs::path& input = plan_.inputs[index];
    const fs::path& folder = plan_.folders[index];
    const std::string name = path_display_name(input);
    runtime::PlannedOutputs placed;
    SplitPiecesEnd end;
    // The pages are checked against the count of the file they are read from, as the plan
    // checks them against the count it knows: a repaired copy may hold fewer.
    if (source.page_count != 0) {
      if (auto missing = plan_.pages.first_page_above(source.page_count)) {
        record_split_skip(input, split_page_missing_text(*missing, input, source.page_count),
                          failures_);
        return end;
      }
    }
    plan_.pages.for_each_page([&](std::uint32_t page) {
      if (context_.is_cancelled()) {
        end.run_end = stopped();
        return false;
      }
      steps_.report(name, "Extracting page " + std::to_string(page) + " from " + name + ".");
      const fs::path output = runtime::make_unique_output_path(
          split_page_file(folder, plan_.base_names[index], page), placed, timestamp_,
          options_.destination.unique_marker);
      return write_piece(index, source, std::to_string(page), output, placed, end);
    });
    return end;
  }

  SplitPiecesEnd write_chunks(std::size_t index, const SplitSource& source) {
    const fs::path& input = plan_.inputs[index];
    const fs::path& folder = plan_.folders[index];
    const std::string name = path_display_name(input);
    const std::uint64_t count = source.page_count;
    const std::uint64_t per_chunk = std::max<std::uint32_t>(plan_.pages_per_chunk, 2);
    runtime::PlannedOutputs placed;
    SplitPiecesEnd end;
    std::uint64_t chunk = 0;
    for (std::uint64_t start = 1; start <= count; start += per_chunk) {
      const std::uint64_t last = std::min<std::uint64_t>(start + per_chunk - 1, count);
      const std::string range = start == last ? std::to_string(start)
                                              : std::to_string(start) + "-" + std::to_string(last);
      if (context_.is_cancelled()) {
        end.run_end = stopped();
        return end;
      }
      steps_.report(name, "Writing pages " + range + " from " + name + ".");
      ++chunk;
      const fs::path output = runtime::make_unique_output_path(
          split_chunk_file(folder, plan_.base_names[index], chunk), placed, timestamp_,
          options_.destination.unique_marker);
      if (!write_piece(index, source, range, output, placed, end)) {
        return end;
      }
    }
    return end;
  }

  // One range of the file's pages written to `output` and counted; false once this file's
  // split ends (`end` then holds how).
  bool write_piece(std::size_t index, const SplitSource& source, const std::string& range,
                   const fs::path& output, runtime::PlannedOutputs& placed, SplitPiecesEnd& end) {
    SplitWriteVerdict verdict =
        settle(write_page_range(source.file, range, output, context_.cancel,
                                options_.destination.unique_marker, source.has_layers),
               plan_.inputs[index], plan_.folders[index]);
    if (!verdict.goes_on) {
      end.run_end = std::move(verdict.run_end);
      return false;
    }
    placed.add(output);
    ++end.written;
    ++steps_.completed;
    return true;
  }

  // Every page its own file in one qpdf run; also the chunks of a PDF whose count is unknown.
  SplitPiecesEnd write_single_pages(std::size_t index, const SplitSource& source) {
    const fs::path& input = plan_.inputs[index];
    if (plan_.split_mode == SplitMode::all_pages) {
      const std::string name = path_display_name(input);
      steps_.report(name, "Splitting " + name + " into separate pages.");
    }
    const SplitPiecesWrite write =
        split_pages_whole(source.file, plan_.split_patterns[index], context_.cancel,
                          options_.destination.unique_marker, source.has_layers);
    SplitWriteVerdict verdict = settle(write, input, plan_.folders[index]);
    if (!verdict.goes_on) {
      return {.written = 0, .run_end = std::move(verdict.run_end)};
    }
    // Held to the pages the PDF has, not to the pieces found: a page short is no finished split.
    if (source.page_count != 0 && write.kept.size() != source.page_count) {
      const fs::path& folder = plan_.folders[index];
      return {.written = 0,
              .run_end = with_pieces(jobs::failed_run_result(runtime::gone_folder_text(folder).value_or(
                  pages_short_text(input, folder, write.kept.size(), source.page_count))))};
    }
    ++steps_.completed;
    return {.written = write.kept.size(), .run_end = std::nullopt};
  }

  // A PDF split into `written` pieces joins the result lines; the first one's folder is the
  // run's output path.
  void count_split_file(std::size_t index, const SplitSource& source, std::uint64_t written) {
    if (output_path_.empty()) {
      output_path_ = text::path_to_text(plan_.folders[index]);
    }
    split_names_.push_back(path_display_name(plan_.inputs[index]));
    split_notes_.push_back(source.is_rewritten ? kRepairedSplitNote
                           : are_layers_lost_  ? kLayersLostNote
                                               : "");
    output_count_ += written;
  }

  BatchFileStep save_pictures(std::size_t index, const fs::path& source) {
    const fs::path& input = plan_.inputs[index];
    if (context_.is_cancelled()) {
      return BatchFileStep::stopped();
    }
    const fs::path& pictures = plan_.image_folders[index];
    std::error_code exists_error;
    const bool pictures_existed = fs::exists(fs::symlink_status(pictures, exists_error));
    if (!create_folder(pictures).ok()) {
      return BatchFileStep::ending(jobs::failed_run_result(
          "Could not create image output directory '" + text::path_to_text(pictures) + "'."));
    }
    auto before = files_in_folder(pictures);
    if (!before.ok()) {
      return BatchFileStep::ending(
          jobs::failed_run_result(pictures_not_inspected_text(pictures, before.error())));
    }
    const std::string name = path_display_name(input);
    steps_.report(name, "Saving pictures from " + name + ".");
    auto outcome = runtime::run_helper("pdfcpu",
                                       {"extract", "-mode", "image", "--",
                                        runtime::helper_path_arg(source),
                                        runtime::helper_path_arg(pictures)},
                                       context_.cancel);
    if (outcome.is_cancelled()) {
      return BatchFileStep::stopped();
    }
    if (outcome.is_failed()) {
      // A folder taken away says nothing of the PDF.
      if (auto gone = runtime::gone_folder_text(plan_.folders[index])) {
        return BatchFileStep::ending(with_pieces(jobs::failed_run_result(*gone)));
      }
      if (!pictures_existed) {
        std::error_code ignored;
        fs::remove(pictures, ignored);  // only when it is still empty
      }
      record_split_failure(input, outcome.message, failures_);
      return BatchFileStep::next_file();
    }
    if (auto failed =
            rename_new_pictures(pictures, *before, split_output_stem(input),
                                plan_.simple_number_images, options_.destination.unique_marker)) {
      return BatchFileStep::ending(std::move(*failed));
    }
    ++steps_.completed;
    return BatchFileStep::next_file();
  }

  RunResult finished_result() {
    RunResult result;
    result.ok = true;
    result.message = "PDF pages split into separate files.";
    result.summary = plan_.summary;
    result.output_path = output_path_;
    if (!plan_.output_root.empty()) {
      result.output_root = plan_.output_root;
    } else if (!result.output_path.empty()) {
      result.output_root = result.output_path;
    } else if (plan_.inputs.front().has_parent_path()) {
      result.output_root = text::path_to_text(plan_.inputs.front().parent_path());
    }
    result.output_count = clamp_i32(output_count_);
    result.bytes_before = static_cast<std::int64_t>(bytes_before_);
    result.bytes_after = 0;
    result.files_discovered = static_cast<std::int32_t>(plan_.files_discovered);
    result.file_names = std::move(split_names_);
    if (std::any_of(split_notes_.begin(), split_notes_.end(),
                    [](const std::string& note) { return !note.empty(); })) {
      result.file_notes = std::move(split_notes_);
    }
    result.skipped_file_names = std::move(failures_.skipped_names);
    result.skipped_file_reasons = std::move(failures_.skipped_reasons);
    return result;
  }

  const PdfSplitOptions& options_;
  const PdfSplitPlan& plan_;
  const JobContext& context_;
  StepCounter steps_;
  std::string timestamp_;
  std::uint64_t bytes_before_ = 0;
  SplitFailures failures_;
  std::string output_path_;
  std::uint64_t output_count_ = 0;
  std::vector<std::string> split_names_;
  std::vector<std::string> split_notes_;  // parallel to split_names_
  std::optional<platform::PrivateTempDir> repair_folder_;
  bool is_holding_failure_ = false;
  bool are_layers_lost_ = false;  // for the file being split
  std::optional<std::string> held_failure_;
  // Every piece this run put under its name: what a stop or a failed write leaves and names.
  std::vector<std::string> pieces_;
  std::vector<fs::path> piece_paths_;
  std::vector<fs::path> used_folders_;
};

}  // namespace

RunResult run_pdf_split(const PdfSplitOptions& options, const JobContext& context) {
  if (context.is_cancelled()) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  auto planned = plan_pdf_split(options);
  if (!planned.ok()) {
    return jobs::failed_run_result(planned.error());
  }
  const PdfSplitPlan& plan = *planned;
  if (!plan.output_root.empty() && !create_folder(fs::path(plan.output_root)).ok()) {
    return jobs::failed_run_result(split_folder_failure_text(plan.output_root));
  }
  SplitRun run(options, plan, context);
  run.report_ready();
  const FileBatch batch{
      .file_count = plan.inputs.size(),
      .run_file = [&run](std::size_t index) { return run.split_file(index); },
      .stopped_at = [&run](std::size_t /*index*/) { return run.stopped(); },
  };
  if (auto ended = run_file_batch(batch, context)) {
    return std::move(*ended);
  }
  return run.finish();
}

const jobs::ToolEntry& pdf_split_tool() {
  static constexpr std::string_view kHelpers[] = {"qpdf"};
  static constexpr jobs::CliToolWords kWords[] = {{"pdf", "split"}};
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<PdfSplitOptions, PdfSplitPlan>{
          .id = "pdf_split",
          .display_name = "Split PDFs",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "pdf_split", .json_name = "PdfSplit"},
          .input_kind = runtime::InputKind::pdf,
          .cli_words = kWords,
          .read_options = read_pdf_split_options,
          .plan = plan_pdf_split,
          .run = run_pdf_split,
          .unusable_input_text = "Split input '{}' does not exist.",
          .id_family = kPdfToolFamily,
          .family_refusal = kPdfToolFamilyRefusal,
          .options = pdf_split_option_declarations(),
      });
  return entry;
}

}  // namespace corvanthel::tools
