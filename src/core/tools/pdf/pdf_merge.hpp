// The "pdf_merge" combiner: pictures imported through pdfcpu, then every page joined with qpdf:
// in one run that reads its page list from an argument file when the list is longer than one
// command line, else (or when that run is refused) in batches that keep each command line
// short; a batch qpdf refuses is halved until the damaged inputs are found and left out.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/result.hpp"
#include "core/tools/common/destination_options.hpp"
#include "core/tools/pdf/pdf_request.hpp"

namespace corvanthel::tools {

// What the job runner hands the combiner.
struct PdfMergeRequest {
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output;
  std::string unique_marker{kDefaultUniqueMarker};  // used when the output name is taken
};

struct MergeInputs {
  std::vector<std::filesystem::path> inputs;  // accepted, in the given order
  std::vector<bool> is_picture;               // parallel to inputs
  std::filesystem::path output;
};

// Keeps PDFs and pictures (png, jpg, jpeg, webp, tif, tiff; ASCII case ignored) in order.
Result<MergeInputs> check_merge_inputs(const std::vector<std::filesystem::path>& inputs,
                                       const std::filesystem::path& output);

// "--warning-exit-0 --empty --pages" then each PDF with "1-z", then "--" and the target. A
// relative path beginning with "-" or "@" gets "./", so that qpdf reads it as neither an option
// nor an argument file.
std::vector<std::string> build_merge_args(const std::vector<std::filesystem::path>& pdfs,
                                          std::size_t start, std::size_t count,
                                          const std::filesystem::path& target);

// The page list of build_merge_args as the text of a qpdf argument file: each PDF's path and
// "1-z", one line each. None when a path cannot be one line: it holds a line break, or ends in a
// carriage return (qpdf drops one before the line break).
std::optional<std::string> merge_argument_lines(const std::vector<std::filesystem::path>& pdfs);

// "--warning-exit-0 --empty --pages @{argument_file} --" and the target.
std::vector<std::string> build_merge_file_args(const std::filesystem::path& argument_file,
                                               const std::filesystem::path& target);

// 80 + target length + sum of (path length + 8) is at most 24000 bytes.
bool fits_command_line(const std::vector<std::filesystem::path>& pdfs, std::size_t start,
                       std::size_t count, const std::filesystem::path& target);

// How many files from `start` one qpdf run takes: 1 to 64, as many as fit with `target`.
std::size_t merge_batch_size(const std::vector<std::filesystem::path>& pdfs, std::size_t start,
                             const std::filesystem::path& target);

// Always answers a result; the output appears only when the whole join succeeded.
jobs::RunResult run_pdf_merge(const PdfMergeRequest& request, const jobs::JobContext& context);

// The "pdf_merge" row: the shared PDF check for the dry run and before the run, then the
// combiner.
const jobs::ToolEntry& pdf_merge_tool();

}  // namespace corvanthel::tools
