// The shared PDF request of "pdf_merge": reading it from a job request, and the checks that run
// before any PDF is combined. Also the first progress text every PDF tool sends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/result.hpp"
#include "core/tools/common/destination_options.hpp"

namespace corvanthel::tools {

// The first progress message of every PDF tool, sent at 0.05.
inline constexpr const char* kPdfTaskReadyMessage = "Getting your document task ready.";
inline constexpr float kPdfTaskReadyProgress = 0.05F;

// Refusals the PDF tools share.
inline constexpr const char* kChoosePdfsText = "Choose at least one PDF or folder.";
inline constexpr const char* kChooseTwoToCombineText =
    "Choose at least two files or folders to combine.";
inline constexpr const char* kChooseOutputPdfText = "Choose an output PDF file.";
inline constexpr const char* kNoPdfsInSelectionText =
    "No PDF files were found in the selected items.";

// A dry run of an id that names no tool but begins with "pdf_" is refused as "{refusal} '{id}'.".
inline constexpr std::string_view kPdfToolFamily = "pdf_";
inline constexpr std::string_view kPdfToolFamilyRefusal = "Unsupported PDF tool";

struct PdfToolRequest {
  std::vector<std::filesystem::path> inputs;  // as picked; folders are not expanded here
  std::optional<std::filesystem::path> output;
  std::optional<std::string> preset;
  std::optional<std::string> password;
  Destination destination;  // "unique_substring" as sent, else kDefaultUniqueMarker
};

struct PdfToolCheck {
  std::string summary;
  std::vector<std::string> required_helpers;  // "pdfcpu", "qpdf"
  std::size_t input_count = 0;
};

// The option keys read_pdf_tool_request reads.
std::span<const jobs::OptionDeclaration> pdf_merge_option_declarations();

// Only "pdf_merge" (exact) is read; any other id gives "Unsupported PDF tool '{}'.".
Result<PdfToolRequest> read_pdf_tool_request(const jobs::JobRequest& request);

// Touches no file and runs nothing.
Result<PdfToolCheck> check_pdf_tool_request(const PdfToolRequest& request);

// The 0.05 "Getting your document task ready." update with the given file count.
void report_pdf_task_ready(const jobs::JobContext& context, std::size_t total_files,
                           bool with_bytes_saved);

}  // namespace corvanthel::tools
