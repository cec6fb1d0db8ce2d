// What the per-file PDF tools share: picked folders expanded into PDFs and output names kept
// apart within one job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/platform/file_status.hpp"
#include "core/result.hpp"
#include "core/runtime/cancel_flag.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/tools/common/destination_options.hpp"

namespace corvanthel::tools {

// One PDF of a job and where it came from: a picked folder (`root` is that folder) or a
// picked file (`root` is its parent, "." when it has none).
struct PickedPdf {
  std::filesystem::path file;
  std::filesystem::path root;
  bool from_folder = false;
};

enum class PickedFileRule { as_picked, pdf_only };

// Each picked folder's PDFs and each picked file, sorted by path. With `pdf_only`, a picked
// file that is not a PDF is an error. Writes nothing; an empty answer is the caller's to word.
Result<std::vector<PickedPdf>> expand_picked_pdfs(const std::vector<std::filesystem::path>& picked,
                                                  PickedFileRule rule);

// stem + suffix + "." + extension beside `file`, the name's bytes made valid text; stem
// "output" and extension "pdf" when the name has none.
std::filesystem::path suffixed_pdf_path(const std::filesystem::path& file, std::string_view suffix);

// Reasons a PDF tool gives for a file it skipped.
inline constexpr const char* kNotPdfReason = "This file is not a PDF.";
inline constexpr const char* kFileNotFoundReason = "The file could not be found.";
inline constexpr const char* kAlreadyLockedReason = "This PDF is already locked.";
inline constexpr const char* kNotLockedReason = "This PDF is not locked.";
inline constexpr const char* kPasswordProtectedReason =
    "This PDF is protected by a password. Unlock it first with Lock or unlock PDFs.";
// A file with no page is refused: a rewrite would give it a blank one.
inline constexpr const char* kNoPagesReason = "This PDF has no pages.";

// Why a helper could not work on the file, in the user's words: it could not be opened, is not
// a PDF, needs a password to be opened (as qpdf answers; the helper's words when qpdf cannot
// tell), has no pages (qpdf counts none: a clean read, else damage to its list of pages), else
// pdf_failure_reason.
std::string pdf_skip_reason(const std::filesystem::path& file, std::string_view helper_failure);

// A helper's failure on `file` in plain words: a wrong password, a full disk, the kind of
// damage; else its first error line, every path in it named as the user's file.
std::string pdf_failure_reason(const std::filesystem::path& file,
                               std::string_view helper_failure);

// Whether a helper's failure is about a password or the file's encryption, not damage: no
// repaired copy is made of such a file, which would open it without its password.
bool is_password_failure(std::string_view helper_failure);

// Whether the file's first kilobyte holds "%PDF-", where readers look for it.
bool has_pdf_header(const std::filesystem::path& file);

// Whether the file's bytes hold any of the keys anywhere.
bool holds_any_key(const std::filesystem::path& file, std::initializer_list<std::string_view> keys);

// Whether the file's bytes hold the key "/Encrypt" anywhere: a file without it is not
// encrypted, however damaged it is.
bool holds_encrypt_key(const std::filesystem::path& file);

// qpdf's page count of a file and whether qpdf read it without a complaint.
struct QpdfPageCount {
  std::uint32_t pages = 0;
  bool is_clean = false;
};

// None when qpdf cannot read the file, even with warnings.
std::optional<QpdfPageCount> count_pages_with_qpdf(const std::filesystem::path& file);

// Ghostscript printing the page count of `source` alone on its standard output.
std::vector<std::string> ghostscript_page_count_args(const std::filesystem::path& source);

// A PDF qpdf cannot read rewritten by Ghostscript into `copy`, which repairs what it can read.
// Ok with `is_written` when the copy holds pages qpdf reads; ok without for a file that has no
// PDF header, needs a password, in which Ghostscript finds no page (it would write a blank one)
// or that Ghostscript could not read; cancelled on a stop.
struct GhostscriptRewrite {
  runtime::HelperOutcome outcome;
  bool is_written = false;
  std::uint32_t page_count = 0;
};
GhostscriptRewrite rewrite_with_ghostscript(const std::filesystem::path& file,
                                            const std::filesystem::path& copy,
                                            const runtime::CancelFlag& cancel);

// The note on a file a tool worked through such a repaired copy; `done` is what it did to the
// copy ("compressed", "locked").
std::string repaired_copy_note(std::string_view done);

// Whether a PDF a helper wrote is whole: it ends with "%%EOF" after a "startxref" whose offset
// lies inside the file at a cross-reference table or stream, and a table's last object starts
// where the table says. A write cut short (a full disk, which qpdf may answer with success)
// fails this. The error names `output`, the name the file was written for.
Result<void> check_whole_pdf(const std::filesystem::path& written,
                             const std::filesystem::path& output);

// The entry as its destination places it.
DestinationInput destination_input(const PickedPdf& entry);

// The name an output of the entry keeps where the destination puts it: a walked file's own
// name, else its display name.
std::filesystem::path output_file_name(const PickedPdf& entry);

// How an output is matched against the job's planned outputs: component by component only, or
// also as the same existing file (links, "a/../a"). Inputs are always matched as files.
enum class PlannedOutputMatch { same_path, same_file };

// Chooses the outputs of one job in turn. With unique names, the next name no planned output
// and no existing file holds. Without, overwriting is for files that were there before the
// job: a name another output or an input of this job holds still moves on. Each input is
// looked up on disk at most once, and each output folder listed once, so a plan grows linearly.
class JobOutputPlacer {
 public:
  // `timestamp` may be empty: it is then taken on first need.
  JobOutputPlacer(const std::vector<PickedPdf>& job_inputs, bool unique_names,
                  PlannedOutputMatch planned_match, std::string marker, std::string timestamp);

  // Where `output` goes; the answer joins the planned outputs.
  std::filesystem::path place(std::filesystem::path output);

  // The two paths are equal component by component, or name the same existing file (links,
  // "a/../a"), the disk asked through this job's folder listings: a name that is not there is
  // not the input.
  bool names_input(const std::filesystem::path& output, const std::filesystem::path& input);

 private:
  bool is_held_in_job(const std::filesystem::path& output);
  // The existing file at `output`, links followed; none when nothing is there.
  std::optional<platform::FileIdentity> existing_identity(const std::filesystem::path& output);
  // The identities of the job's inputs, looked up on first need.
  const std::unordered_set<platform::FileIdentity, platform::FileIdentityHash>& input_files();
  const std::string& timestamp();

  bool unique_names_;
  PlannedOutputMatch planned_match_;
  std::string marker_;
  std::string timestamp_;
  // The planned outputs and, without unique names, the job's inputs.
  runtime::PlannedOutputs held_;
  runtime::ExistingNames existing_;
  std::vector<std::string> input_texts_;  // the inputs not yet looked up
  std::unordered_set<platform::FileIdentity, platform::FileIdentityHash> input_files_;
  std::unordered_set<platform::FileIdentity, platform::FileIdentityHash> output_files_;
};

// The planned files of a tool that writes one output per picked PDF.
struct PlannedPdfFiles {
  std::vector<std::filesystem::path> inputs;
  std::vector<std::filesystem::path> outputs;
  std::vector<std::filesystem::path> roots;  // the folder each input was picked in
  std::vector<bool> from_folder;

  // The one folder the outputs land in, as the destination says.
  std::string output_root(const Destination& destination) const {
    return destination.output_root(inputs, outputs, roots, from_folder);
  }
};

// How such a tool names its outputs beyond its destination.
struct PdfOutputNaming {
  PlannedOutputMatch match = PlannedOutputMatch::same_path;
  // In place the input itself is the output (rewritten where it is), not a suffixed copy.
  bool rewrites_in_place = false;
  // The marker of unique names; empty: the destination's.
  std::string marker = {};
  // Said after "Output path '{}' would overwrite the input.".
  std::string_view overwrite_advice = {};
};

// Each entry's output, in the entries' order: in place, the input's name with the
// destination's suffix (and ".pdf" where it has none) beside it, or the input itself; in a
// folder, its name where the destination puts it. Outputs are kept apart from each other and
// from the job's inputs (JobOutputPlacer); one that would be its own input is refused.
Result<PlannedPdfFiles> plan_pdf_outputs(std::vector<PickedPdf> entries,
                                         const Destination& destination,
                                         const PdfOutputNaming& naming = {});

}  // namespace corvanthel::tools
