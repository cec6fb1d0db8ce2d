// One PDF of a split: the file its pages are read from (the PDF, or a copy Ghostscript
// repaired) and its pieces, page by page, chunk by chunk or every page in one qpdf run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/jobs/job_records.hpp"
#include "core/platform/private_files.hpp"
#include "core/runtime/cancel_flag.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/tools/pdf/pdf_split_pieces.hpp"
#include "core/tools/pdf/pdf_split_plan.hpp"
#include "core/tools/pdf/pdf_split_tally.hpp"

namespace corvanthel::tools {

// The file qpdf reads one PDF's pages from and how many pages it holds (0: not known).
struct SplitSource {
  std::filesystem::path file;
  std::uint32_t page_count = 0;
  bool is_rewritten = false;  // a copy Ghostscript repaired
  bool has_layers = false;    // its pieces are given its layer settings
};

// Finds the file each planned PDF's pages are read from; the repaired copies of one run go
// into one private folder, made on first need.
class SplitSourceReader {
 public:
  SplitSourceReader(const PdfSplitPlan& plan, const runtime::CancelFlag& cancel);

  // The PDF itself, or a copy Ghostscript repaired when qpdf cannot read the PDF but
  // Ghostscript can; none on a stop.
  std::optional<SplitSource> read(std::size_t index);

  // A copy of the PDF Ghostscript repaired, or the PDF itself where Ghostscript finds no page
  // in it either; none on a stop.
  std::optional<SplitSource> repaired(std::size_t index);

 private:
  const PdfSplitPlan& plan_;
  const runtime::CancelFlag& cancel_;
  std::optional<platform::PrivateTempDir> repair_folder_;
};

// What writing one PDF's pieces came to: how many were written, or the end of the whole run.
struct SplitPiecesEnd {
  std::uint64_t written = 0;
  std::optional<jobs::RunResult> run_end;
};

// Writes the pieces of the planned PDFs, one PDF at a time, into the run's tally and steps.
class SplitFileWriter {
 public:
  SplitFileWriter(const PdfSplitPlan& plan, std::string marker, const jobs::JobContext& context,
                  SplitSteps& steps, SplitTally& tally, SplitSourceReader& sources);

  // The PDF's pieces; where qpdf counts pages in the file but writes none of them (a page tree
  // that loops, say), they are written again from a copy Ghostscript repaired, which then
  // becomes `source`.
  SplitPiecesEnd write(std::size_t index, SplitSource& source);

  // Whether the PDF last written lost its layer settings in a piece.
  bool are_layers_lost() const { return are_layers_lost_; }

 private:
  // How a write of pieces leaves its PDF: the file goes on, it failed (and is recorded), or
  // the whole run ends with `run_end`.
  struct Verdict {
    bool goes_on = false;
    std::optional<jobs::RunResult> run_end;
  };

  // Keeps a write's whole pieces and says whether its PDF goes on: a stop or a refused write
  // ends the run, a failed read ends this PDF (held while a repaired copy may still be tried).
  Verdict settle(const SplitPiecesWrite& write, const std::filesystem::path& input,
                 const std::filesystem::path& folder);
  SplitPiecesEnd write_pieces(std::size_t index, const SplitSource& source);
  SplitPiecesEnd write_specific_pages(std::size_t index, const SplitSource& source);
  SplitPiecesEnd write_chunks(std::size_t index, const SplitSource& source);
  // One range of the file's pages written to `output` and counted; false once this file's
  // split ends (`end` then holds how).
  bool write_piece(std::size_t index, const SplitSource& source, const std::string& range,
                   const std::filesystem::path& output, runtime::PlannedOutputs& placed,
                   SplitPiecesEnd& end);
  // Every page its own file in one qpdf run; also the chunks of a PDF whose count is unknown.
  SplitPiecesEnd write_single_pages(std::size_t index, const SplitSource& source);

  const PdfSplitPlan& plan_;
  std::string marker_;
  const jobs::JobContext& context_;
  SplitSteps& steps_;
  SplitTally& tally_;
  SplitSourceReader& sources_;
  std::string timestamp_;
  bool is_holding_failure_ = false;
  bool are_layers_lost_ = false;  // for the file being split
  std::optional<std::string> held_failure_;
};

}  // namespace corvanthel::tools
