// One PDF of a split: the file its pages are read from (the PDF, or a copy Ghostscript
// repaired) and its pieces, page by page, chunk by chunk or every page in one qpdf run.
#include "core/tools/pdf/pdf_split_file.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"
#include "core/tools/pdf/pdf_batch.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;
using jobs::RunResult;

namespace {

// Finds a readable source for one PDF and writes its pieces with qpdf. The reader tries the plan's
// page count, a probe and qpdf's own count before it turns to a Ghostscript repair. The writer
// chooses its way by split mode and passes each qpdf result through settle, which decides between
// going on, giving up this PDF and ending the run. A failure on an unrepaired source is held back,
// so that a repaired copy can be tried once before it is recorded. The text built here reports a
// count that does not match, such as "Only 7 of the 9 pages".
std::string pages_short_text(const fs::path& input, const fs::path& folder, std::size_t written,
                             std::uint32_t planned) {
  return "Only " + std::to_string(written) + " of the " + std::to_string(planned) + " pages of '" +
         path_display_name(input) + "' were written into '" + text::path_to_text(folder) + "'.";
}

}  // namespace

SplitSourceReader::SplitSourceReader(const PdfSplitPlan& plan, const runtime::CancelFlag& cancel)
    : plan_(plan), cancel_(cancel) {}

std::optional<SplitSource> SplitSourceReader::read(std::size_t index) {
  const fs::path& input = plan_.inputs[index];
  SplitSource source{.file = input, .page_count = plan_.page_counts[index]};
  if (source.page_count != 0) {
    return source;
  }
  const std::optional<std::uint32_t> probed = probe_pdf_page_count(input);
  source.page_count = probed.value_or(0);
  // Any answer from the probe is accepted, even 0; only a probe without an answer leads on to
  // qpdf.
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
  return repaired(index);
}

std::optional<SplitSource> SplitSourceReader::repaired(std::size_t index) {
  const fs::path& input = plan_.inputs[index];
  SplitSource source{.file = input};
  // Made when first needed and shared by later repairs. If it cannot be made it stays unset, and
  // the next damaged PDF tries again.
  if (!repair_folder_) {
    if (auto made = platform::PrivateTempDir::create(".corvanthel-split-")) {
      repair_folder_ = std::move(made.value());
    }
  }
  // The original comes back with page count 0 and not marked as rewritten, which tells the caller
  // that no repair took place. No value at all is kept for cancellation.
  if (!repair_folder_) {
    return source;
  }
  // The index keeps the copies apart when two inputs have the same file name.
  const fs::path copy = repair_folder_->path() / ("repaired-" + std::to_string(index) + ".pdf");
  const GhostscriptRewrite rewrite = rewrite_with_ghostscript(input, copy, cancel_);
  if (rewrite.outcome.is_cancelled()) {
    return std::nullopt;
  }
  if (rewrite.is_written) {
    source = {.file = copy, .page_count = rewrite.page_count, .is_rewritten = true};
  }
  return source;
}

// The timestamp is taken once, so all names made by this writer use the same one.
SplitFileWriter::SplitFileWriter(const PdfSplitPlan& plan, std::string marker,
                                 const jobs::JobContext& context, SplitSteps& steps,
                                 SplitTally& tally, SplitSourceReader& sources)
    : plan_(plan),
      marker_(std::move(marker)),
      context_(context),
      steps_(steps),
      tally_(tally),
      sources_(sources),
      timestamp_(runtime::output_timestamp_text()) {}

// Makes at most two attempts: the given source, then a repaired copy. `source` is changed in
// place, so the caller goes on with the file the pieces came from.
SplitPiecesEnd SplitFileWriter::write(std::size_t index, SplitSource& source) {
  held_failure_.reset();
  are_layers_lost_ = false;
  // A source that is already repaired gets no second repair, so its failure goes straight to the
  // tally.
  is_holding_failure_ = !source.is_rewritten;
  source.has_layers = has_layer_settings(source.file, context_.cancel);
  SplitPiecesEnd pieces = write_pieces(index, source);
  // Switched off before any second attempt, so a failure of the repaired copy is recorded and not
  // held again.
  is_holding_failure_ = false;
  if (!held_failure_) {
    return pieces;
  }
  const std::string failure = std::move(*held_failure_);
  held_failure_.reset();
  // A repair starts over from the first piece, so it is tried only while none is written;
  // otherwise pages would be written twice. A password failure is recorded without a repair
  // attempt.
  if (pieces.written == 0 && !is_password_failure(failure)) {
    std::optional<SplitSource> repaired = sources_.repaired(index);
    if (!repaired) {
      return {.written = 0, .run_end = tally_.stopped()};
    }
    if (repaired->is_rewritten) {
      source = std::move(*repaired);
      // Asked again because the answer above was for the original, not for the copy.
      source.has_layers = has_layer_settings(source.file, context_.cancel);
      return write_pieces(index, source);
    }
  }
  record_split_failure(plan_.inputs[index], failure, tally_.failures);
  return pieces;
}

SplitFileWriter::Verdict SplitFileWriter::settle(const SplitPiecesWrite& write,
                                                 const fs::path& input, const fs::path& folder) {
  // Comes before all the exits below, so the tally knows the pieces even when the run is cancelled
  // or fails.
  tally_.keep_pieces(write);
  are_layers_lost_ = are_layers_lost_ || write.are_layers_lost;
  if (write.outcome.is_cancelled()) {
    return {.goes_on = false, .run_end = tally_.stopped()};
  }
  // Asked before the failure is put down to the PDF, since a vanished folder makes the write fail
  // too and ends the whole run.
  if (auto gone = write.outcome.is_ok() ? std::optional<std::string>()
                                        : runtime::gone_folder_text(folder)) {
    return {.goes_on = false, .run_end = tally_.with_pieces(jobs::failed_run_result(*gone))};
  }
  if (write.write_error) {
    return {.goes_on = false,
            .run_end = tally_.with_pieces(jobs::failed_run_result(*write.write_error))};
  }
  if (write.outcome.is_failed()) {
    // A helper failure concerns this PDF alone, so no run end is set. On a first attempt it is
    // only held, and `write` decides what becomes of it.
    if (is_holding_failure_) {
      held_failure_ = write.outcome.message;
    } else {
      record_split_failure(input, write.outcome.message, tally_.failures);
    }
    return {};
  }
  return {.goes_on = true, .run_end = std::nullopt};
}

SplitPiecesEnd SplitFileWriter::write_pieces(std::size_t index, const SplitSource& source) {
  if (plan_.split_mode == SplitMode::specific_pages) {
    return write_specific_pages(index, source);
  }
  // Chunk ranges need the last page number, so a PDF with an unknown count falls through to single
  // pages.
  if (plan_.split_mode == SplitMode::every_n_pages && source.page_count != 0) {
    return write_chunks(index, source);
  }
  return write_single_pages(index, source);
}

SplitPiecesEnd SplitFileWriter::write_specific_pages(std::size_t index, const SplitSource& source) {
  const fs::path& input = plan_.inputs[index];
  const fs::path& folder = plan_.folders[index];
  const std::string name = path_display_name(input);
  runtime::PlannedOutputs placed;
  SplitPiecesEnd end;
  // The pages are checked against the count of the file they are read from, as the plan
  // checks them against the count it knows: a repaired copy may hold fewer.
  if (source.page_count != 0) {
    // Checked before the first write: asking for pages 2 and 9 of a 6-page file skips the PDF
    // without writing page 2.
    if (auto missing = plan_.pages.first_page_above(source.page_count)) {
      record_split_skip(input, split_page_missing_text(*missing, input, source.page_count),
                        tally_.failures);
      return end;
    }
  }
  // Returning false ends the walk over the pages, after a cancellation as after a failed piece.
  plan_.pages.for_each_page([&](std::uint32_t page) {
    if (context_.is_cancelled()) {
      end.run_end = tally_.stopped();
      return false;
    }
    steps_.report(name, "Extracting page " + std::to_string(page) + " from " + name + ".");
    const fs::path output = runtime::make_unique_output_path(
        split_page_file(folder, plan_.base_names[index], page), placed, timestamp_, marker_);
    return write_piece(index, source, std::to_string(page), output, placed, end);
  });
  return end;
}

SplitPiecesEnd SplitFileWriter::write_chunks(std::size_t index, const SplitSource& source) {
  const fs::path& input = plan_.inputs[index];
  const fs::path& folder = plan_.folders[index];
  const std::string name = path_display_name(input);
  // Held in 64 bits so that start + per_chunk - 1 cannot wrap near the top of the 32-bit range.
  const std::uint64_t count = source.page_count;
  const std::uint64_t per_chunk = std::max<std::uint32_t>(plan_.pages_per_chunk, 2);
  runtime::PlannedOutputs placed;
  SplitPiecesEnd end;
  std::uint64_t chunk = 0;
  // Ten pages in chunks of 4 give "1-4", "5-8" and "9-10"; with nine pages the last range is just
  // "9".
  for (std::uint64_t start = 1; start <= count; start += per_chunk) {
    const std::uint64_t last = std::min<std::uint64_t>(start + per_chunk - 1, count);
    const std::string range =
        start == last ? std::to_string(start) : std::to_string(start) + "-" + std::to_string(last);
    if (context_.is_cancelled()) {
      end.run_end = tally_.stopped();
      return end;
    }
    steps_.report(name, "Writing pages " + range + " from " + name + ".");
    ++chunk;
    const fs::path output = runtime::make_unique_output_path(
        split_chunk_file(folder, plan_.base_names[index], chunk), placed, timestamp_, marker_);
    if (!write_piece(index, source, range, output, placed, end)) {
      return end;
    }
  }
  return end;
}

bool SplitFileWriter::write_piece(std::size_t index, const SplitSource& source,
                                  const std::string& range, const fs::path& output,
                                  runtime::PlannedOutputs& placed, SplitPiecesEnd& end) {
  Verdict verdict = settle(
      write_page_range(source.file, range, output, context_.cancel, marker_, source.has_layers),
      plan_.inputs[index], plan_.folders[index]);
  if (!verdict.goes_on) {
    end.run_end = std::move(verdict.run_end);
    return false;
  }
  // Reached only for a finished piece, so a failed one neither takes a name nor moves the
  // counters.
  placed.add(output);
  ++end.written;
  ++steps_.completed;
  return true;
}

SplitPiecesEnd SplitFileWriter::write_single_pages(std::size_t index, const SplitSource& source) {
  const fs::path& input = plan_.inputs[index];
  // Chunk mode with an unknown page count also ends up here, and sends no such message.
  if (plan_.split_mode == SplitMode::all_pages) {
    const std::string name = path_display_name(input);
    steps_.report(name, "Splitting " + name + " into separate pages.");
  }
  const SplitPiecesWrite write = split_pages_whole(source.file, plan_.split_patterns[index],
                                                   context_.cancel, marker_, source.has_layers);
  Verdict verdict = settle(write, input, plan_.folders[index]);
  if (!verdict.goes_on) {
    // Reports no pieces written, which is what lets `write` try a repaired copy.
    return {.written = 0, .run_end = std::move(verdict.run_end)};
  }
  // Held to the pages the PDF has, not to the pieces found: a page short is no finished split.
  if (source.page_count != 0 && write.kept.size() != source.page_count) {
    const fs::path& folder = plan_.folders[index];
    return {.written = 0,
            .run_end = tally_.with_pieces(
                jobs::failed_run_result(runtime::gone_folder_text(folder).value_or(
                    pages_short_text(input, folder, write.kept.size(), source.page_count))))};
  }
  // One step for the whole PDF, however many pages it has, as step_total counts it for all pages.
  ++steps_.completed;
  return {.written = write.kept.size(), .run_end = std::nullopt};
}

}  // namespace corvanthel::tools
