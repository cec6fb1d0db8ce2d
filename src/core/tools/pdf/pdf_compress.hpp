// "pdf_compress": smaller copies of PDF files through five passes of pdfcpu, qpdf and
// Ghostscript in a work folder beside each output; a pass whose file grew, or that lost pages,
// form fields, bookmarks, annotations, protection or soundness, is passed over, and a result
// larger than its input is replaced by a plain copy. A signed file is left as it is, and one
// that unpacks to a bomb's size is skipped.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/result.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/tools/common/destination_options.hpp"
#include "core/tools/pdf/pdf_batch.hpp"

namespace corvanthel::tools {

enum class PdfCompressionLevel { low = 0, medium = 1, high = 2 };

struct PdfCompressionSettings {
  const char* label;
  const char* pdf_settings;
  int color_dpi;
  int gray_dpi;
  int mono_dpi;
  // Colour and grey pictures are always JPEG-encoded: Ghostscript's own choice stores some
  // photos Flate-compressed, several times larger, and more so at the lower resolutions.
  const char* jpeg_qfactor;
  bool is_chroma_subsampled;
};

const PdfCompressionSettings& compression_settings(PdfCompressionLevel level);

// The suffix as sent, used in place only; a new folder in the picked folder, its tree kept.
inline constexpr DestinationDefaults kPdfCompressDestination{
    .suffix = "-compressed",
    .suffix_rule = SuffixRule::as_sent,
    .suffix_use = SuffixUse::in_place_only,
    .new_folder_name = "compressed",
    .no_folder_text = "Choose a folder for the compressed files."};

struct PdfCompressOptions {
  std::vector<std::filesystem::path> inputs;
  Destination destination;
  PdfCompressionLevel level = PdfCompressionLevel::low;
};

struct PdfCompressPlan : PlannedPdfFiles {
  std::string summary;
};

// Names of the files inside a work folder, in pass order.
inline constexpr const char* kPrePdfcpuFile = "pre-pdfcpu.pdf";
inline constexpr const char* kPreQpdfFile = "pre-qpdf.pdf";
inline constexpr const char* kGhostscriptFile = "ghostscript.pdf";
// Ghostscript's second try when its file drew page 1 otherwise: colours left as they are.
inline constexpr const char* kGhostscriptColoursFile = "ghostscript-colours.pdf";
inline constexpr const char* kQpdfFile = "qpdf.pdf";
inline constexpr const char* kPdfcpuFile = "pdfcpu.pdf";
// The copy Ghostscript repaired of an input pdfcpu cannot read; the passes start from it.
inline constexpr const char* kRepairedFile = "repaired.pdf";
inline constexpr const char* kCompressWorkPrefix = ".corvanthel-compress-";

Result<PdfCompressOptions> read_pdf_compress_options(const jobs::JobRequest& request);

// Walks picked folders and tests paths; writes nothing and runs nothing.
Result<PdfCompressPlan> plan_pdf_compress(const PdfCompressOptions& options);

// Never fails with an error text: every failure is a RunResult.
jobs::RunResult run_pdf_compress(const PdfCompressOptions& options,
                                 const jobs::JobContext& context);

std::string pdf_compress_output_root(const PdfCompressOptions& options,
                                     const PdfCompressPlan& plan);

std::vector<std::string> pdfcpu_optimize_args(const std::filesystem::path& source,
                                              const std::filesystem::path& target);
std::vector<std::string> qpdf_structure_args(const std::filesystem::path& source,
                                             const std::filesystem::path& target);
// The Ghostscript arguments: the level's settings, the JPEG encoding of its pictures, the
// output (every "%" doubled) and the source.
std::vector<std::string> ghostscript_compress_args(PdfCompressionLevel level,
                                                   const std::filesystem::path& source,
                                                   const std::filesystem::path& target);

// What pdfcpu's "info" tells of a PDF: what a rewrite must keep and what reading it met.
struct PdfFacts {
  std::int64_t pages = 0;
  bool encrypted = false;
  std::int64_t permissions = 0;
  std::int64_t form_fields = 0;
  std::int64_t signatures = 0;
  std::int64_t annotations = 0;  // every page's, whatever their type or appearance
  std::int64_t attachments = 0;
  std::int64_t bookmarks = 0;
  std::int64_t warnings = 0;
  std::int64_t errors = 0;
  std::int64_t signed_fields = 0;  // signature fields that hold a signature
  bool unpacks_too_far = false;    // its streams unpack past the bound a bomb passes
};

std::vector<std::string> pdfcpu_info_args(const std::filesystem::path& source);
// The facts of info's answer; none when it is not that answer.
std::optional<PdfFacts> parse_pdf_facts(std::string_view answer);

// What a pass would lose, in the words of a results line ("its form fields").
enum class PassLoss {
  pages = 1,
  soundness,
  protection,
  form_fields,
  signatures,
  annotations,
  attachments,
  bookmarks,
  looks,
};

// What the written file lost against the file the pass read, first found first; empty when
// it keeps everything: its page count, its protection, as many form fields, signatures,
// annotations, attachments and bookmarks, and no more errors or, as many errors, no more
// warnings.
std::vector<PassLoss> pass_losses(const PdfFacts& read, const PdfFacts& written);

// What Ghostscript's rewrite is known to drop from a file with these facts (it is then not
// run): its protection, form fields, signatures and attachments.
std::vector<PassLoss> ghostscript_losses(const PdfFacts& facts);

// "Compressed less to keep its form fields and attachments."; empty for no loss.
std::string kept_note(const std::vector<PassLoss>& kept);

// Page 1 rendered in grey, one byte a pixel, rows top first.
struct GreyPage {
  int width = 0;
  int height = 0;
  std::string pixels;
};

// A binary PGM picture ("P5", 8 bits); none when the bytes are not one.
std::optional<GreyPage> parse_grey_page(std::string_view bytes);

// Whether `after` is too far from `before` to be the same page: sizes more than two pixels
// apart, or more than kLooksChangedShare of the blocks of kLooksBlockPixels squared pixels
// more than kLooksChangedStep grey levels apart on average from every block up to a pixel
// away. Blocks a pixel apart, not pixels: a page drawn again at another resolution blurs and
// moves its edges by a pixel, while lost or garbled text and pictures change whole blocks.
inline constexpr int kLooksBlockPixels = 4;
inline constexpr double kLooksChangedShare = 0.02;
inline constexpr int kLooksChangedStep = 32;
bool looks_changed(const GreyPage& before, const GreyPage& after);

// The Ghostscript arguments with "-dColorConversionStrategy=/LeaveColorUnchanged" after the
// level's setting.
std::vector<std::string> ghostscript_colour_keeping_args(PdfCompressionLevel level,
                                                         const std::filesystem::path& source,
                                                         const std::filesystem::path& target);

// The page a "Page N" line of Ghostscript's standard output says it begins; none for any
// other line.
std::optional<std::int64_t> ghostscript_page_begun(std::string_view line);

// A file's stage while Ghostscript begins page `page` of `pages`, its pass reported at `from`
// before and to be reported at `to` after: the pages before it done, never `to` itself.
float ghostscript_page_stage(std::int64_t page, std::int64_t pages, float from, float to);

// How often progress between the passes' own reports may be given, at most.
inline constexpr std::chrono::milliseconds kPageProgressInterval{250};

// How long a Ghostscript pass may work on one page before it is given up; the file keeps what
// the other passes made of it.
inline constexpr std::chrono::milliseconds kGhostscriptPageTimeLimit{60000};
std::chrono::milliseconds ghostscript_page_time_limit();
// Tests: a shorter wait.
void set_ghostscript_page_time_limit(std::chrono::milliseconds limit);

// Lets a report through when none has been for `interval`; the first one always.
class ProgressThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ProgressThrottle(std::chrono::milliseconds interval,
                            Clock clock = [] { return std::chrono::steady_clock::now(); });
  // Whether a report is let through now; one that is counts as given.
  bool is_due();

 private:
  std::chrono::milliseconds interval_;
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// Where one file of `total` stands: its position, its display name and the bytes saved by
// the files finished before it.
struct CompressFileState {
  std::size_t index = 0;
  std::size_t total = 0;
  std::string display_name;
  std::int64_t bytes_saved = 0;
};

jobs::JobProgress compress_progress(const CompressFileState& state, float stage);
void report_compress_progress(const jobs::ProgressSink& sink, const CompressFileState& state,
                              float stage);

// The job runner's row for "pdf_compress".
const jobs::ToolEntry& pdf_compress_tool();

}  // namespace corvanthel::tools
