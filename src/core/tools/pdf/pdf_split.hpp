// The "pdf_split" tool: writes the page, chunk or single-page files of every planned PDF with
// qpdf and saves its pictures with pdfcpu, then renames the pictures this run saved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/tools/pdf/pdf_split_plan.hpp"

namespace corvanthel::tools {

// The failure bookkeeping of one run.
struct SplitFailures {
  std::vector<std::string> password_failures;  // path texts
  std::vector<std::string> read_failures;      // path texts
  std::vector<std::string> skipped_names;      // display names, for the result
  std::vector<std::string> skipped_reasons;    // parallel to skipped_names
  std::set<std::filesystem::path> failed_paths;  // what recognises a failed input
};

jobs::RunResult run_pdf_split(const PdfSplitOptions& options, const jobs::JobContext& context);

// qpdf --split-pages of `input` along `pattern` (a "%d" in its last component).
runtime::HelperOutcome run_qpdf_split_pages(const std::filesystem::path& input,
                                            const std::filesystem::path& pattern,
                                            const runtime::CancelFlag& cancel);

// What one qpdf run of a split left: how it ended, the pieces that took their names (each
// whole), and why a piece qpdf called written was refused. With `keeps_layers`, each piece
// gets the input's layer settings before it takes its name.
struct SplitPiecesWrite {
  runtime::HelperOutcome outcome;
  std::vector<std::filesystem::path> kept;
  std::optional<std::string> write_error;
  bool are_layers_lost = false;  // the source's layer settings could not be put into a piece
};

// Whether the PDF's catalog holds layer settings or output intents, which qpdf leaves out of
// the pages it copies into a new file.
bool has_layer_settings(const std::filesystem::path& file, const runtime::CancelFlag& cancel);

// run_qpdf_split_pages writing into a work folder of this run beside the pattern's names,
// which no other instance's sweep takes while the run holds it; afterwards each whole piece
// (with the input's layer settings, when it keeps them) moves out to its name (the next free
// one when another file took it meanwhile, with `marker`), whatever the run's end, and the rest
// go with the work folder. A piece that is not whole after a run qpdf called a success is a
// write error.
SplitPiecesWrite split_pages_whole(const std::filesystem::path& input,
                                   const std::filesystem::path& pattern,
                                   const runtime::CancelFlag& cancel,
                                   const std::string& marker = {}, bool keeps_layers = false);

// Entries of the pattern's folder whose names begin with the text before the first "%d" and
// end with the text after it; nothing when the pattern has no "%d" or the folder is unreadable.
std::optional<std::uint32_t> count_split_page_files(const std::filesystem::path& pattern);

void report_split_progress(const jobs::ProgressSink& sink, std::uint32_t completed,
                           std::uint32_t total, const std::string& current_file,
                           const std::string& message);

// Files a failed PDF: a text speaking of "password" or "encrypted" (any case) is a password
// failure, anything else a read failure. Its name comes with pdf_skip_reason.
void record_split_failure(const std::filesystem::path& input, std::string_view failure_text,
                          SplitFailures& failures);

// Files a PDF that could not be split for `reason`, in the user's words already.
void record_split_skip(const std::filesystem::path& input, std::string reason,
                       SplitFailures& failures);

// By the input's own path only: another PDF with the same file name is a different input.
bool is_known_failed_input(const std::filesystem::path& input, const SplitFailures& failures);

std::string split_failure_message(const SplitFailures& failures);

// The regular files of the folder (links followed), in the system's order.
Result<std::vector<std::filesystem::path>> files_in_folder(const std::filesystem::path& folder);

// The new name of an extracted picture: "{stem}-{page}" or "{page}", then ".ext" when it has
// one. The page is read after "{stem}_" at the start of its name, else `position` is used.
std::string extracted_picture_name(const std::filesystem::path& picture, std::string_view stem,
                                   std::uint32_t position, bool simple_number);

const jobs::ToolEntry& pdf_split_tool();

}  // namespace corvanthel::tools
