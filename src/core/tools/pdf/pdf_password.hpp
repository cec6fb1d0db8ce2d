// "pdf_password": locks PDF files with a password (qpdf, 256-bit, the same user and owner
// password) or unlocks them, in place or into an output folder. The password reaches qpdf only
// through an argument file in a private temporary folder, never on a command line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/result.hpp"
#include "core/tools/common/destination_options.hpp"
#include "core/tools/pdf/pdf_batch.hpp"

namespace corvanthel::tools {

// In place (a new folder too: it writes the same file) or into an output folder, its tree
// kept; a name taken there gets "locked", or "unlocked" when unlocking.
inline constexpr DestinationDefaults kPdfPasswordDestination{
    .new_folder_use = NewFolderUse::as_in_place,
    .unique_marker = "locked",
    .no_folder_text = "Choose a folder for the protected or unlocked copies."};

struct PdfPasswordOptions {
  std::vector<std::filesystem::path> inputs;
  std::string password;  // as sent, untrimmed
  Destination destination;
  bool unlock = false;
};

struct PdfPasswordPlan : PlannedPdfFiles {
  std::string summary;
  std::size_t file_count = 0;
};

Result<PdfPasswordOptions> read_pdf_password_options(const jobs::JobRequest& request);

// Walks picked folders and tests file types; writes nothing.
Result<PdfPasswordPlan> plan_pdf_password(const PdfPasswordOptions& options);

// Always a RunResult; no text in it carries the password.
jobs::RunResult run_pdf_password(const PdfPasswordOptions& options,
                                 const jobs::JobContext& context);

// Every occurrence of a non-empty password becomes "[password]".
std::string mask_password(std::string_view text, std::string_view password);

// Whether a file is encrypted at all, as qpdf's "--show-encryption" answers it (with a user
// password or only an owner password and restrictions); `error_text` (qpdf's first error lines)
// when qpdf could not tell.
enum class PdfLockState { not_locked, locked, unreadable };
struct PdfLockProbe {
  PdfLockState state = PdfLockState::unreadable;
  std::string error_text;
};
PdfLockProbe probe_pdf_lock(const std::filesystem::path& path);

// qpdf says the file needs a password to open ("--requires-password" exits 0).
bool requires_password(const std::filesystem::path& path);

// The argument file's lines and the command-line arguments that go with it.
struct QpdfPasswordCall {
  std::string argument_file_text;
  std::vector<std::string> args_after_file;
};
QpdfPasswordCall qpdf_password_call(bool unlock, std::string_view password,
                                    const std::filesystem::path& input,
                                    const std::filesystem::path& target);

void report_password_progress(const jobs::ProgressSink& sink, std::size_t completed,
                              std::size_t total, const std::string& file_name, bool unlock,
                              bool starting);

// The job runner's row for "pdf_password".
const jobs::ToolEntry& pdf_password_tool();

}  // namespace corvanthel::tools
