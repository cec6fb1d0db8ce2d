// The split run: per PDF, its pages through qpdf, then optionally its pictures through pdfcpu.
#include "core/tools/pdf/pdf_split.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/pdf/pdf_batch.hpp"
#include "core/tools/pdf/pdf_request.hpp"
#include "core/tools/pdf/pdf_split_file.hpp"
#include "core/tools/pdf/pdf_split_pieces.hpp"
#include "core/tools/pdf/pdf_split_tally.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;
using jobs::JobContext;
using jobs::RunResult;

namespace {

// Takes a split job from options to result: the plan is made, the output root created, and one
// SplitRun is driven over the PDFs by index through run_file_batch. Each PDF passes through its
// folder, its source, its pieces and then its pictures. The step counter and the tally are shared
// with the piece writer, so both add to the same totals. A PDF that fails is recorded and the
// batch goes on, while a vanished folder or a failed rename ends the run. Two paths count as the
// same when neither sorts before the other in path order.
bool same_path(const fs::path& a, const fs::path& b) {
  return !runtime::path_order_less(a, b) && !runtime::path_order_less(b, a);
}

// Counts the progress steps of the whole run: the pieces, plus one picture step per PDF when
// pictures are wanted. Three PDFs split into all pages with pictures give 3 * (1 + 1) = 6, because
// all pages of a PDF are one qpdf run and so one step.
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
      // The zero test comes first because the overflow guard divides by pdfs. Comparing per_pdf
      // with max / pdfs finds an overflow before the multiplication can wrap.
      total = pdfs == 0 ? 0
              : per_pdf > std::numeric_limits<std::uint64_t>::max() / pdfs
                  ? std::numeric_limits<std::uint64_t>::max()
                  : pdfs * per_pdf;
      break;
    }
    case SplitMode::every_n_pages: {
      // The same floor of 2 as in write_chunks; if the two differed, the total would not match the
      // chunks written.
      const std::uint64_t per_chunk = std::max<std::uint32_t>(plan.pages_per_chunk, 2);
      for (std::uint32_t count : plan.page_counts) {
        total += pictures;
        if (count > 0) {
          // Rounds up, so a short last chunk is counted: 10 pages in chunks of 4 give (10 + 3) / 4
          // = 3. A PDF whose page count is still unknown (0) adds only its picture step.
          total += (count + per_chunk - 1) / per_chunk;
        }
      }
      break;
    }
  }
  // The sum can be 0, for instance in chunk mode with no known page count and no pictures, so 1 is
  // the least total reported.
  return std::max<std::uint64_t>(total, 1);
}

// The page number after "{stem}_" at the start of the name, when it reads as a u32.
std::optional<std::uint32_t> page_in_picture_name(const std::string& name, std::string_view stem) {
  const std::string prefix = std::string(stem) + "_";
  if (!text::starts_with(name, prefix)) {
    return std::nullopt;
  }
  // The number ends at the first character that is not a digit. With the stem "scan",
  // "scan_12_Im0.png" gives 12, while "scan_a.png" has no digits there and gives nothing.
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
  // The new pictures are found by comparing this listing with the one taken before the extraction,
  // so `before` must be read before pdfcpu starts.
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
  // Sorted so that `position`, the fallback number, follows path order and not the order of the
  // listing.
  runtime::sort_in_path_order(created);

  const std::string timestamp = runtime::output_timestamp_text();
  runtime::PlannedOutputs recorded;
  std::uint32_t position = 0;
  for (const fs::path& file : created) {
    // Advances for each new picture, including those whose name already gives a page, so a third
    // picture without a page number gets 3.
    ++position;
    const fs::path wanted =
        folder / extracted_picture_name(file, stem, position, simple_number);
    // A picture that already bears its wanted name stays put, but is recorded so that the name
    // counts as taken for those after it.
    if (same_path(wanted, file)) {
      recorded.add(file);
      continue;
    }
    // Several pictures of one page want the same name: two from page 3 of "scan" both ask for
    // "scan-3.png". The names recorded so far are passed in to keep them apart.
    const fs::path target = runtime::make_unique_output_path(wanted, recorded, timestamp, marker);
    Result<fs::path> placed =
        runtime::place_finished_file(file, target, {.replaces = false, .marker = marker});
    if (!placed) {
      // Pictures renamed before this one keep their new names; nothing is rolled back.
      return jobs::failed_run_result("Could not rename extracted image '" +
                                     path_display_name(file) + "' to '" +
                                     path_display_name(target) + "': " + placed.error());
    }
    // Records the path the call returned, not `target`, so the list holds where the picture really
    // went.
    recorded.add(*placed);
  }
  // No value means that all new pictures were dealt with; a value is a failure that ends the run.
  return std::nullopt;
}

// Goes by the error code and not by the return value: create_directories returns false for a
// folder that already exists, which is a success here.
Result<void> create_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return make_error(error.message());
  }
  return ok_result();
}

// A picture folder ready for pdfcpu: whether it was there before, and the files it held.
struct PictureFolder {
  // Decides whether a failed extraction may remove the folder again.
  bool existed = false;
  std::vector<fs::path> before;
};

// Makes the folder where it is missing; an error text when it cannot be made or listed.
Result<PictureFolder> open_picture_folder(const fs::path& pictures) {
  PictureFolder folder;
  std::error_code exists_error;
  // Must be read before create_folder, after which the folder would exist in any case.
  // symlink_status looks at the link itself, so a link with a missing target also counts as there
  // before.
  folder.existed = fs::exists(fs::symlink_status(pictures, exists_error));
  if (!create_folder(pictures).ok()) {
    return make_error("Could not create image output directory '" +
                      text::path_to_text(pictures) + "'.");
  }
  auto before = files_in_folder(pictures);
  if (!before.ok()) {
    return make_error(pictures_not_inspected_text(pictures, before.error()));
  }
  folder.before = std::move(*before);
  return folder;
}

runtime::HelperOutcome extract_pictures(const fs::path& source, const fs::path& pictures,
                                        const runtime::CancelFlag& cancel) {
  // The "--" ends the options, so the two arguments after it are taken as paths.
  return runtime::run_helper("pdfcpu",
                             {"extract", "-mode", "image", "--", runtime::helper_path_arg(source),
                              runtime::helper_path_arg(pictures)},
                             cancel);
}

constexpr const char* kRepairedSplitNote =
    "It was damaged: a repaired copy was split, which may lack its links and form fields.";
constexpr const char* kLayersLostNote =
    "Its layer settings could not be kept: layers it hides may show in the split files.";

std::string split_folder_failure_text(const std::string& folder) {
  return "Could not create output directory '" + folder + "'.";
}

}  // namespace

std::string extracted_picture_name(const fs::path& picture, std::string_view stem,
                                   std::uint32_t position, bool simple_number) {
  const std::string name = text::path_to_text(picture.filename());
  // With the stem "scan", "scan_4_Im1.png" becomes "scan-4.png", or "4.png" with simple numbers.
  // "x.png" at position 2 becomes "scan-2.png".
  const std::uint32_t page = page_in_picture_name(name, stem).value_or(position);
  std::string wanted =
      simple_number ? std::to_string(page) : std::string(stem) + "-" + std::to_string(page);
  const std::string extension = text::path_to_text(picture.extension());
  // A name ending in a bare dot has the extension "."; it is dropped, so the new name does not end
  // in a dot.
  if (extension.size() > 1) {
    wanted += extension;
  }
  return wanted;
}

namespace {

// The steps of one split run over its planned PDFs.
class SplitRun {
 public:
  // writer_ is built from steps_, tally_ and sources_, so it has to stay declared after them:
  // members are initialised in the order of their declaration.
  SplitRun(const PdfSplitPlan& plan, const std::string& marker, const JobContext& context)
      : plan_(plan),
        marker_(marker),
        context_(context),
        steps_{.context = context, .total = clamp_u32(step_total(plan))},
        tally_{.output_root = plan.output_root},
        sources_(plan, context.cancel),
        writer_(plan, marker, context, steps_, tally_, sources_) {
    // The input sizes are summed up front, before any piece is written, and handed to the final
    // result.
    for (const fs::path& pdf : plan.inputs) {
      bytes_before_ += runtime::file_size_or_zero(pdf);
    }
  }

  // Call it once, before the batch: it also puts the plan's skipped inputs into the tally, and a
  // second call would add them again.
  void report_ready() {
    jobs::JobProgress ready;
    ready.message = kPdfTaskReadyMessage;
    ready.progress = kPdfTaskReadyProgress;
    ready.completed_files = 0;
    // Counts steps, not PDFs, in this field: two PDFs split into all pages with pictures report 4.
    ready.total_files = steps_.total;
    context_.report(ready);
    for (const fs::path& skipped : plan_.skipped_inputs) {
      tally_.failures.skipped_names.push_back(path_display_name(skipped));
      tally_.failures.skipped_reasons.push_back(kNotPdfReason);
    }
  }

  RunResult stopped() const { return tally_.stopped(); }

  // One planned PDF: its folder, the file its pages are read from, its pieces, its pictures.
  BatchFileStep split_file(std::size_t index) {
    const fs::path& input = plan_.inputs[index];
    const fs::path& folder = plan_.folders[index];
    // An input already listed as failed is not tried again.
    if (is_known_failed_input(input, tally_.failures)) {
      return BatchFileStep::next_file();
    }
    std::error_code status_error;
    // Tested before the folder is entered, so a missing PDF leaves no empty output folder behind.
    // A status error reads as false and is skipped in the same way.
    if (!fs::is_regular_file(input, status_error)) {
      record_split_skip(input, kFileNotFoundReason, tally_.failures);
      return BatchFileStep::next_file();
    }
    if (auto ended = enter_folder(folder)) {
      return BatchFileStep::ending(std::move(*ended));
    }
    std::optional<SplitSource> source = sources_.read(index);
    // Only a cancelled repair gives no source. A PDF that could not be read still gives one, with
    // page count 0, and goes on to the writer.
    if (!source) {
      return BatchFileStep::stopped();
    }
    // The writer may replace `source` with a repaired copy, so the note and the pictures below
    // must use it after this call.
    SplitPiecesEnd pieces = writer_.write(index, *source);
    if (pieces.run_end) {
      return BatchFileStep::ending(std::move(*pieces.run_end));
    }
    // Tested again because the writer may have recorded a failure after writing some pieces. Such
    // a PDF is not counted as split and gets no pictures.
    if (is_known_failed_input(input, tally_.failures)) {
      return BatchFileStep::next_file();
    }
    // A file that yields no page at all (qpdf reads no page in it, with or without a
    // complaint) is skipped with that reason, not passed over in silence.
    if (pieces.written == 0) {
      if (auto gone = runtime::gone_folder_text(folder)) {
        return BatchFileStep::ending(tally_.with_pieces(jobs::failed_run_result(*gone)));
      }
      record_split_failure(input, "", tally_.failures);
      return BatchFileStep::next_file();
    }
    // Only one note is kept, and the repair outranks the lost layers.
    const char* note = source->is_rewritten         ? kRepairedSplitNote
                       : writer_.are_layers_lost() ? kLayersLostNote
                                                   : "";
    tally_.count_split_file(input, folder, note, pieces.written);
    if (!plan_.extract_images) {
      return BatchFileStep::next_file();
    }
    return save_pictures(index, source->file);
  }

  RunResult finish() {
    if (tally_.output_count == 0) {
      return tally_.with_pieces(jobs::failed_run_result(split_failure_message(tally_.failures)));
    }
    // Comes before the last progress message, so a run that ends here never reports that it
    // finished.
    if (auto missing = tally_.missing_pieces_end()) {
      return std::move(*missing);
    }
    jobs::JobProgress last;
    last.message = "Finished splitting the selected PDF files.";
    last.progress = 0.95F;
    // Set to the total instead of the steps counted, since PDFs that failed or were skipped did
    // not advance the counter.
    last.completed_files = steps_.total;
    last.total_files = steps_.total;
    context_.report(last);
    return tally_.finished_result(plan_, bytes_before_);
  }

 private:
  // The folders this run has written into: one that disappears is not made again.
  std::optional<RunResult> enter_folder(const fs::path& folder) {
    const bool is_used_folder = std::any_of(used_folders_.begin(), used_folders_.end(),
                                            [&folder](const fs::path& used) {
                                              return same_path(used, folder);
                                            });
    // With two PDFs sharing a folder, the first creates it and the second only checks that it is
    // still there.
    if (is_used_folder) {
      if (auto gone = runtime::gone_folder_text(folder)) {
        return tally_.with_pieces(jobs::failed_run_result(*gone));
      }
      return std::nullopt;
    }
    if (!create_folder(folder).ok()) {
      return jobs::failed_run_result(split_folder_failure_text(text::path_to_text(folder)));
    }
    used_folders_.push_back(folder);
    return std::nullopt;
  }

  // Runs after the pages were counted, so a failure here is recorded without taking those pages
  // back.
  BatchFileStep save_pictures(std::size_t index, const fs::path& source) {
    const fs::path& input = plan_.inputs[index];
    if (context_.is_cancelled()) {
      return BatchFileStep::stopped();
    }
    const fs::path& pictures = plan_.image_folders[index];
    Result<PictureFolder> folder = open_picture_folder(pictures);
    if (!folder) {
      return BatchFileStep::ending(jobs::failed_run_result(folder.error()));
    }
    const std::string name = path_display_name(input);
    steps_.report(name, "Saving pictures from " + name + ".");
    const runtime::HelperOutcome outcome = extract_pictures(source, pictures, context_.cancel);
    if (outcome.is_cancelled()) {
      return BatchFileStep::stopped();
    }
    if (outcome.is_failed()) {
      // A folder taken away says nothing of the PDF.
      if (auto gone = runtime::gone_folder_text(plan_.folders[index])) {
        return BatchFileStep::ending(tally_.with_pieces(jobs::failed_run_result(*gone)));
      }
      if (!folder->existed) {
        std::error_code ignored;
        fs::remove(pictures, ignored);  // only when it is still empty
      }
      record_split_failure(input, outcome.message, tally_.failures);
      return BatchFileStep::next_file();
    }
    // The stem comes from the input even when the pictures were read from a repaired copy, which
    // has a name of its own.
    if (auto failed = rename_new_pictures(pictures, folder->before, split_output_stem(input),
                                          plan_.simple_number_images, marker_)) {
      return BatchFileStep::ending(std::move(*failed));
    }
    ++steps_.completed;
    return BatchFileStep::next_file();
  }

  // The plan and the context are held by reference and must outlive the run; run_pdf_split keeps
  // both alive until finish returns.
  const PdfSplitPlan& plan_;
  std::string marker_;
  const JobContext& context_;
  SplitSteps steps_;
  SplitTally tally_;
  SplitSourceReader sources_;
  SplitFileWriter writer_;
  std::uint64_t bytes_before_ = 0;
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
  // Without a root there is no common folder to make, and enter_folder creates the folder of each
  // PDF when its turn comes.
  if (!plan.output_root.empty() && !create_folder(fs::path(plan.output_root)).ok()) {
    return jobs::failed_run_result(split_folder_failure_text(plan.output_root));
  }
  SplitRun run(plan, options.destination.unique_marker, context);
  run.report_ready();
  const FileBatch batch{
      .file_count = plan.inputs.size(),
      .run_file = [&run](std::size_t index) { return run.split_file(index); },
      .stopped_at = [&run](std::size_t /*index*/) { return run.stopped(); },
  };
  // A value is an early end, by failure or cancellation; finish runs only when the batch got
  // through all its PDFs.
  if (auto ended = run_file_batch(batch, context)) {
    return std::move(*ended);
  }
  return run.finish();
}

const jobs::ToolEntry& pdf_split_tool() {
  static constexpr std::string_view kHelpers[] = {"qpdf"};
  static constexpr jobs::CliToolWords kWords[] = {{"pdf", "split"}};
  // Built once, on the first call, and returned by reference after that. The word tables are
  // static too, so views of them stay valid as long as the entry.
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
