// The shared PDF request of "pdf_merge" and its checks.
#include "core/tools/pdf/pdf_request.hpp"

#include "core/runtime/output_rules.hpp"
#include "core/tools/common/tool_batch.hpp"

namespace corvanthel::tools {

namespace {

// Copies a pdf_merge job into a typed request, then tests that request by itself. One option table
// is both published as the tool's declarations and used to read the job's options, so a key added
// to it reaches both. Reading refuses only a foreign tool id or an unreadable destination. Missing
// inputs or a missing output pass through and are refused by the check.
constexpr auto kPdfMergeOptions = with_destination<kNamedOutputDestination>();

}  // namespace

std::span<const jobs::OptionDeclaration> pdf_merge_option_declarations() {
  return kPdfMergeOptions;
}

Result<PdfToolRequest> read_pdf_tool_request(const jobs::JobRequest& request) {
  if (request.tool_id != "pdf_merge") {
    return make_error("Unsupported PDF tool '" + request.tool_id + "'.");
  }
  Result<Destination> destination =
      read_destination(jobs::read_job_options(request, kPdfMergeOptions), kNamedOutputDestination);
  if (!destination) {
    return std::move(destination).take_error();
  }
  PdfToolRequest out;
  out.inputs = request.inputs;
  out.output = request.output;
  out.preset = request.preset;
  out.password = request.password;
  out.destination = std::move(destination.value());
  return out;
}

Result<PdfToolCheck> check_pdf_tool_request(const PdfToolRequest& request) {
  // Zero and one input get different texts. A single folder counts as one input, so it is refused
  // even when it holds many PDFs.
  if (request.inputs.empty()) {
    return make_error(kChoosePdfsText);
  }
  if (request.inputs.size() == 1) {
    return make_error(kChooseTwoToCombineText);
  }
  if (!request.output) {
    return make_error(kChooseOutputPdfText);
  }
  PdfToolCheck check;
  check.input_count = request.inputs.size();
  check.summary = "Combine " + std::to_string(check.input_count) + " input(s) into one PDF.";
  check.required_helpers = {"pdfcpu", "qpdf"};
  return check;
}

void report_pdf_task_ready(const jobs::JobContext& context, std::size_t total_files,
                           bool with_bytes_saved) {
  jobs::JobProgress update;
  update.message = kPdfTaskReadyMessage;
  update.progress = kPdfTaskReadyProgress;
  update.completed_files = 0;
  update.total_files = clamp_u32(total_files);
  // Set only on request; otherwise the field keeps its own default.
  if (with_bytes_saved) {
    update.bytes_saved = 0;
  }
  context.report(update);
}

}  // namespace corvanthel::tools
