// "pdf_password": options, plan, the qpdf run per file with its argument file, in-place
// replacement through a backup, and the result.
#include "core/tools/pdf/pdf_password.hpp"

#include <algorithm>
#include <system_error>

#include "core/platform/file_names.hpp"
#include "core/platform/private_files.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/common/destination_options.hpp"
#include "core/tools/pdf/pdf_batch.hpp"
#include "core/tools/pdf/pdf_request.hpp"
#include "core/tools/common/run_totals.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/common/tool_paths.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEnterPasswordText = "Enter a password to continue.";
constexpr const char* kQpdfFailedText = "qpdf failed.";
constexpr std::size_t kMaxLockPasswordBytes = 127;
constexpr std::size_t kMaxUnlockPasswordBytes = 4096;

bool exists_or_link(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// The first line of what qpdf said; `fallback` when it said nothing.
std::string first_error_line(std::string_view failure, std::string_view fallback) {
  const std::string shown = runtime::helper_error_text(failure);
  const std::string_view first = text::trim(std::string_view(shown).substr(0, shown.find('\n')));
  return std::string(first.empty() ? fallback : first);
}

enum class QpdfVerdict { done, cancelled, failed };

struct QpdfRun {
  QpdfVerdict verdict = QpdfVerdict::failed;
  std::string failure_text;  // unmasked; failed only
  bool is_qpdf_text = false;  // what qpdf said, not why it could not run
};

// One qpdf run for one file. The password reaches qpdf in an argument file that lives in
// memory only, passed as an open descriptor.
QpdfRun run_qpdf_with_password(const PdfPasswordOptions& options, const fs::path& input,
                               const fs::path& target, const runtime::CancelFlag& cancel) {
  const fs::path root = runtime::default_bundle_root();
  if (!runtime::is_helper_ready("qpdf", root)) {
    return {QpdfVerdict::failed, runtime::helper_not_ready_text("qpdf")};
  }
  const QpdfPasswordCall call =
      qpdf_password_call(options.unlock, options.password, input, target);
  auto argument_file =
      platform::make_memory_file("corvanthel-qpdf-arguments", call.argument_file_text);
  if (!argument_file) {
    return {QpdfVerdict::failed, argument_file.error()};
  }
  runtime::HelperCommand command(runtime::resolve_helper_path("qpdf", root));
  command.args.push_back("@/dev/fd/" + std::to_string(argument_file->get()));
  command.inherited_fds.push_back(argument_file->get());
  command.args.insert(command.args.end(), call.args_after_file.begin(),
                      call.args_after_file.end());
  auto output = runtime::run_helper_streaming(command, cancel);
  if (!output) {
    return {QpdfVerdict::failed, output.error()};
  }
  if (output->cancelled) {
    return {QpdfVerdict::cancelled, {}};
  }
  if (output->exit_code == 0) {
    return {QpdfVerdict::done, {}};
  }
  // Exit code 3 is qpdf's success with warnings, once it wrote something.
  if (output->exit_code == 3 && runtime::file_size_or_zero(target) > 0) {
    return {QpdfVerdict::done, {}};
  }
  return {QpdfVerdict::failed, runtime::outcome_of("qpdf", *output).message, true};
}

// qpdf says the file is not encrypted, or cannot read it and its bytes name no encryption.
bool is_not_encrypted(const fs::path& input) {
  const PdfLockProbe probe = probe_pdf_lock(input);
  return probe.state == PdfLockState::not_locked ||
         (probe.state == PdfLockState::unreadable && has_pdf_header(input) &&
          !holds_encrypt_key(input));
}

// qpdf's run on a copy Ghostscript repaired of an input qpdf could not read, the copy in a
// private temporary folder that goes with the run; none when no repaired copy came of it.
std::optional<QpdfRun> run_qpdf_on_repaired_copy(const PdfPasswordOptions& options,
                                                 const fs::path& input, const fs::path& target,
                                                 const runtime::CancelFlag& cancel) {
  auto folder = platform::PrivateTempDir::create(".corvanthel-password-");
  if (!folder) {
    return std::nullopt;
  }
  const fs::path copy = folder->path() / "repaired.pdf";
  const GhostscriptRewrite rewrite = rewrite_with_ghostscript(input, copy, cancel);
  if (rewrite.outcome.is_cancelled()) {
    return QpdfRun{QpdfVerdict::cancelled, {}};
  }
  if (!rewrite.is_written) {
    return std::nullopt;
  }
  return run_qpdf_with_password(options, copy, target, cancel);
}

// A failed run on a file qpdf could not read done again on a repaired copy (none is made of a
// file that needs a password): `run` becomes that run when it worked or was stopped. Whether it
// worked.
bool repair_if_damaged(const PdfPasswordOptions& options, const fs::path& input,
                       const fs::path& target, const runtime::CancelFlag& cancel, QpdfRun& run) {
  std::optional<QpdfRun> again = run_qpdf_on_repaired_copy(options, input, target, cancel);
  if (!again || again->verdict == QpdfVerdict::failed) {
    return false;
  }
  run = std::move(*again);
  return run.verdict == QpdfVerdict::done;
}

Result<void> create_parent_folder(const fs::path& output) {
  const fs::path parent = output.parent_path();
  if (parent.empty()) {
    return ok_result();
  }
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) {
    return make_error("Could not create output directory '" + text::path_to_text(parent) +
                      "' for '" + text::path_to_text(output) + "': " + error.message());
  }
  return ok_result();
}

// Every text of a result passes through the mask, whatever its origin.
jobs::RunResult masked(jobs::RunResult result, std::string_view password) {
  result.message = mask_password(result.message, password);
  result.summary = mask_password(result.summary, password);
  result.output_root = mask_password(result.output_root, password);
  for (auto* names :
       {&result.file_names, &result.skipped_file_names, &result.skipped_file_reasons}) {
    for (std::string& name : *names) {
      name = mask_password(name, password);
    }
  }
  return result;
}

}  // namespace

std::string mask_password(std::string_view text, std::string_view password) {
  if (password.empty()) {
    return std::string(text);
  }
  return text::replace_all(text, password, "[password]");
}

PdfLockProbe probe_pdf_lock(const fs::path& path) {
  const fs::path root = runtime::default_bundle_root();
  if (!runtime::is_helper_ready("qpdf", root)) {
    return {PdfLockState::unreadable, runtime::helper_not_ready_text("qpdf")};
  }
  runtime::HelperCommand command(runtime::resolve_helper_path("qpdf", root));
  command.args = {"--show-encryption", runtime::helper_path_arg(path)};
  auto capture = runtime::run_helper_to_end(command, runtime::kHelperProbeTimeLimit);
  if (!capture) {
    return {PdfLockState::unreadable, capture.error()};
  }
  // The answer, not the exit code: qpdf exits 3 when it also warned about the file.
  if (capture->exit_code == 0 || capture->exit_code == 3) {
    for (std::string_view line : text::split_lines(capture->stdout_text)) {
      line = text::trim(line);
      if (line == "File is not encrypted") {
        return {PdfLockState::not_locked, {}};
      }
      if (line.starts_with("R = ")) {
        return {PdfLockState::locked, {}};
      }
    }
  }
  std::string error = runtime::helper_error_text(capture->stderr_text);
  return {PdfLockState::unreadable, error.empty() ? std::string(kQpdfFailedText) : error};
}

bool requires_password(const fs::path& path) {
  const fs::path root = runtime::default_bundle_root();
  if (!runtime::is_helper_ready("qpdf", root)) {
    return false;
  }
  runtime::HelperCommand command(runtime::resolve_helper_path("qpdf", root));
  command.args = {"--requires-password", runtime::helper_path_arg(path)};
  auto capture = runtime::run_helper_to_end(command);
  return capture && capture->exit_code == 0;
}

namespace {

// The marker of the names an output takes when its own is taken.
std::string password_unique_marker(const PdfPasswordOptions& options) {
  return text::is_blank(options.destination.unique_marker)
             ? std::string(options.unlock ? "unlocked" : "locked")
             : options.destination.unique_marker;
}

}  // namespace

QpdfPasswordCall qpdf_password_call(bool unlock, std::string_view password, const fs::path& input,
                                    const fs::path& target) {
  QpdfPasswordCall call;
  const std::string secret(password);
  if (unlock) {
    call.argument_file_text = "--password=" + secret + "\n";
    call.args_after_file = {"--decrypt", runtime::helper_path_arg(input),
                            runtime::helper_path_arg(target)};
  } else {
    // The positional form: every qpdf version reads it.
    call.argument_file_text = "--encrypt\n" + secret + "\n" + secret + "\n256\n--\n";
    call.args_after_file = {runtime::helper_path_arg(input), runtime::helper_path_arg(target)};
  }
  return call;
}

void report_password_progress(const jobs::ProgressSink& sink, std::size_t completed,
                              std::size_t total, const std::string& file_name, bool unlock,
                              bool starting) {
  if (!sink) {
    return;
  }
  jobs::JobProgress update;
  if (starting) {
    update.message = (unlock ? "Unlocking " : "Protecting ") + file_name + "\u2026";
  } else {
    update.message = "Finished " + file_name + ".";
  }
  update.current_file = file_name;
  update.completed_files = clamp_u32(completed);
  update.total_files = clamp_u32(total);
  update.progress =
      total == 0 ? 0.05F
                 : 0.05F + 0.9F * static_cast<float>(completed) / static_cast<float>(total);
  sink(update);
}

namespace {

// "mode": "unlock" or "decrypt", ASCII case aside, removes the password; every other text adds one.
constexpr jobs::OptionChoice kPasswordModeChoices[] = {
    {"protect", 0},
    {"unlock", 1},
    {"decrypt", 1},
};

constexpr auto kPdfPasswordOptions = with_destination<kPdfPasswordDestination>({
    {.key = "mode",
     .kind = jobs::OptionKind::choice,
     .is_case_insensitive = true,
     .choices = kPasswordModeChoices},
});

}  // namespace

Result<PdfPasswordOptions> read_pdf_password_options(const jobs::JobRequest& request) {
  if (request.inputs.empty()) {
    return make_error(kChoosePdfsText);
  }
  PdfPasswordOptions options;
  options.password = request.password.value_or(std::string());
  if (text::is_blank(options.password)) {
    return make_error(kEnterPasswordText);
  }
  // One argument-file line holds the password.
  if (options.password.find_first_of("\r\n") != std::string::npos) {
    return make_error("A password cannot contain a line break.");
  }
  // qpdf reads the password as a C string: it would end at the first NUL.
  if (options.password.find('\0') != std::string::npos) {
    return make_error("A password cannot contain a null character (U+0000).");
  }
  options.inputs = request.inputs;
  const jobs::JobOptions read = jobs::read_job_options(request, kPdfPasswordOptions);
  options.unlock = read.code("mode") != 0;
  // qpdf reads a leading "-" in the positional lock form as an option.
  if (!options.unlock && options.password.front() == '-') {
    return make_error("A password that begins with '-' cannot be used to lock PDFs.");
  }
  // AES-256 keeps 127 bytes of a password; a longer one only keeps qpdf busy.
  if (!options.unlock && options.password.size() > kMaxLockPasswordBytes) {
    return make_error("A password can be at most 127 bytes long.");
  }
  if (options.unlock && options.password.size() > kMaxUnlockPasswordBytes) {
    return make_error("A password can be at most 4096 bytes long.");
  }
  Result<Destination> destination = read_destination(read, kPdfPasswordDestination);
  if (!destination) {
    return std::move(destination).take_error();
  }
  options.destination = std::move(destination.value());
  // "unique_substring" sent as it is, else "locked", or "unlocked" when unlocking.
  if (!options.destination.is_marker_sent && options.unlock) {
    options.destination.unique_marker = "unlocked";
  }
  return options;
}

Result<PdfPasswordPlan> plan_pdf_password(const PdfPasswordOptions& options) {
  if (text::is_blank(options.password)) {
    return make_error(kEnterPasswordText);
  }
  auto expanded = expand_picked_pdfs(options.inputs, PickedFileRule::pdf_only);
  if (!expanded) {
    return std::move(expanded).take_error();
  }
  std::vector<PickedPdf> entries = std::move(expanded).value();
  if (entries.empty()) {
    if (options.inputs.size() == 1) {
      return make_error("No PDF files were found under '" +
                        text::path_to_text(options.inputs.front()) + "'.");
    }
    return make_error(kNoPdfsInSelectionText);
  }
  auto files = plan_pdf_outputs(std::move(entries), options.destination,
                                {.match = PlannedOutputMatch::same_file,
                                 .rewrites_in_place = true,
                                 .marker = password_unique_marker(options)});
  if (!files) {
    return std::move(files).take_error();
  }
  PdfPasswordPlan plan{std::move(files.value())};
  plan.file_count = plan.inputs.size();
  plan.summary = std::string(options.unlock ? "Unlock " : "Lock ") +
                 std::to_string(plan.file_count) + " PDF input(s).";
  return plan;
}

namespace {

// Where one file's new content is written, or the end of the run when it cannot be.
struct PasswordTarget {
  fs::path written_for;
  std::optional<jobs::RunResult> run_end;
};

// The state of one lock or unlock run over its planned files.
class PasswordRun {
 public:
  PasswordRun(const PdfPasswordOptions& options, const PdfPasswordPlan& plan,
              const jobs::JobContext& context)
      : options_(options), plan_(plan), context_(context) {
    // Never a new folder: the picked folders are not needed.
    output_root_ = plan.output_root(options.destination);
    output_path_ = plan.outputs.empty() ? std::string() : text::path_to_text(plan.outputs.front());
  }

  jobs::RunResult stopped_at(std::size_t from) {
    return with_skipped_files(
        stopped_run_result(plan_.inputs, from, output_path_, output_root_, totals_), totals_);
  }

  // One file locked or unlocked through a partial file beside the name its result takes.
  BatchFileStep lock_file(std::size_t index) {
    if (is_left_as_it_is(index)) {
      return BatchFileStep::next_file();
    }
    PasswordTarget target = write_target(index);
    if (target.run_end) {
      return BatchFileStep::ending(std::move(*target.run_end));
    }
    const std::string name = file_display_name(plan_.inputs[index]);
    report_password_progress(context_.progress, index, plan_.inputs.size(), name,
                             options_.unlock, true);
    if (context_.is_cancelled()) {
      return BatchFileStep::stopped();
    }
    return write_file(index, target.written_for);
  }

  jobs::RunResult finished() {
    jobs::RunResult result;
    result.ok = true;
    result.message = options_.unlock ? "PDF unlocking finished." : "PDF locking finished.";
    result.summary = plan_.summary;
    // Notes only where one file has one.
    if (std::any_of(notes_.begin(), notes_.end(),
                    [](const std::string& note) { return !note.empty(); })) {
      result.file_notes = std::move(notes_);
    }
    return with_skipped_files(
        with_run_totals(std::move(result), output_path_, output_root_, plan_.inputs.size(),
                        totals_),
        totals_);
  }

 private:
  void skip(const std::string& name, std::string reason) {
    totals_.skipped_file_names.push_back(name);
    totals_.skipped_file_reasons.push_back(std::move(reason));
  }

  // A file with nothing to do: unlocking one that is not locked, locking one already locked.
  bool is_left_as_it_is(std::size_t index) {
    const fs::path& input = plan_.inputs[index];
    const std::string name = file_display_name(input);
    const std::size_t total = plan_.inputs.size();
    if (options_.unlock && is_not_encrypted(input)) {
      // Not encrypted at all, whatever else qpdf says of it: nothing to unlock, nothing written.
      skip(name, kNotLockedReason);
      report_password_progress(context_.progress, index, total, name, true, false);
      return true;
    }
    if (!options_.unlock && requires_password(input)) {
      // Already locked: qpdf itself says a password is needed to open it.
      skip(name, kAlreadyLockedReason);
      report_password_progress(context_.progress, index, total, name, false, false);
      return true;
    }
    return false;
  }

  // A failure part-way names the files this run already changed or wrote, and the files it
  // left as they were with the reason of each.
  jobs::RunResult failed_after(std::string message) {
    return masked(with_skipped_files(with_run_totals(jobs::failed_run_result(std::move(message)),
                                                     std::string(), std::string(),
                                                     plan_.inputs.size(), totals_),
                                     totals_),
                  options_.password);
  }

  // Ends the run at this file, which is named with its reason; a folder another program
  // removed meanwhile is the reason whatever the step said.
  jobs::RunResult fail_file(std::size_t index, const std::string& step_reason) {
    const fs::path& input = plan_.inputs[index];
    const fs::path folder = parent_or_dot(plan_.outputs[index]);
    const std::string reason = runtime::gone_folder_text(folder).value_or(step_reason);
    skip(file_display_name(input), reason);
    return failed_after(std::string("Failed to ") + (options_.unlock ? "unlock" : "protect") +
                        " '" + text::path_to_text(input) + "'.\n" + reason);
  }

  // qpdf writes a partial file beside the name the result takes: the input in place, or the
  // output. A name that is a link stays a link: the file it points at is replaced, through a
  // partial file beside that file.
  PasswordTarget write_target(std::size_t index) {
    const fs::path& output = plan_.outputs[index];
    // The output folder this job has written into is not made again once it is gone.
    if (options_.destination.folder && is_output_root_made_) {
      if (auto gone = runtime::gone_folder_text(*options_.destination.folder)) {
        return {.written_for = {}, .run_end = fail_file(index, *gone)};
      }
    }
    PasswordTarget target{.written_for = output, .run_end = std::nullopt};
    if (options_.destination.is_output_folder()) {
      if (auto made = create_parent_folder(output); !made) {
        target.run_end = failed_after(made.error());
        return target;
      }
      is_output_root_made_ = true;
    }
    if (options_.destination.is_in_place() || exists_or_link(output)) {
      Result<fs::path> resolved = runtime::in_place_write_target(target.written_for);
      if (!resolved) {
        target.run_end = fail_file(index, resolved.error());
        return target;
      }
      target.written_for = std::move(resolved.value());
    }
    return target;
  }

  // The name changes only once the new file is whole.
  BatchFileStep write_file(std::size_t index, const fs::path& written_for) {
    const fs::path& input = plan_.inputs[index];
    // A file written in place, or over a name the user chose to overwrite, replaces it; any
    // other never replaces what took its name meanwhile.
    auto partial = runtime::PartialOutput::create(
        written_for,
        {.replaces = options_.destination.is_in_place() || !options_.destination.unique_names,
         .marker = password_unique_marker(options_)});
    if (!partial) {
      return BatchFileStep::ending(fail_file(index, partial.error()));
    }
    QpdfRun run = run_qpdf_with_password(options_, input, partial->path(), context_.cancel);
    const bool is_repaired = run.verdict == QpdfVerdict::failed && run.is_qpdf_text &&
                             !is_password_failure(run.failure_text) &&
                             repair_if_damaged(options_, input, partial->path(), context_.cancel, run);
    if (run.verdict == QpdfVerdict::cancelled) {
      return BatchFileStep::stopped();
    }
    if (run.verdict == QpdfVerdict::failed) {
      const std::string lowered = text::ascii_lower(run.failure_text);
      const bool is_plain_already =
          options_.unlock && (lowered.find("not encrypted") != std::string::npos ||
                              lowered.find("does not require a password") != std::string::npos);
      if (is_plain_already) {
        skip(file_display_name(input), kNotLockedReason);
        return BatchFileStep::next_file();
      }
      return BatchFileStep::ending(fail_file(
          index, run.is_qpdf_text ? pdf_failure_reason(input, run.failure_text)
                                  : first_error_line(run.failure_text, kQpdfFailedText)));
    }
    if (auto whole = check_whole_pdf(partial->path(), written_for); !whole) {
      return BatchFileStep::ending(fail_file(index, whole.error()));
    }
    auto finished = partial->finish();
    if (!finished) {
      return BatchFileStep::ending(fail_file(index, finished.error()));
    }
    const fs::path written =
        runtime::same_output_path(*finished, written_for) ? plan_.outputs[index] : *finished;
    if (index == 0) {
      output_path_ = text::path_to_text(written);
    }
    ++totals_.successes;
    totals_.file_names.push_back(file_display_name(written));
    notes_.push_back(is_repaired ? repaired_copy_note(options_.unlock ? "unlocked" : "locked")
                                 : std::string());
    report_password_progress(context_.progress, index + 1, plan_.inputs.size(),
                             file_display_name(input), options_.unlock, false);
    return BatchFileStep::next_file();
  }

  const PdfPasswordOptions& options_;
  const PdfPasswordPlan& plan_;
  const jobs::JobContext& context_;
  std::string output_root_;
  std::string output_path_;
  RunTotals totals_;  // the files changed or written, and the files left as they were
  std::vector<std::string> notes_;  // one per file changed or written
  bool is_output_root_made_ = false;
};

}  // namespace

jobs::RunResult run_pdf_password(const PdfPasswordOptions& options,
                                 const jobs::JobContext& context) {
  if (context.is_cancelled()) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  auto planned = plan_pdf_password(options);
  if (!planned) {
    return masked(jobs::failed_run_result(planned.error()), options.password);
  }
  const PdfPasswordPlan& plan = *planned;
  PasswordRun run(options, plan, context);
  report_pdf_task_ready(context, plan.inputs.size(), false);
  const FileBatch batch{
      .file_count = plan.inputs.size(),
      .run_file = [&run](std::size_t index) { return run.lock_file(index); },
      .stopped_at = [&run](std::size_t index) { return run.stopped_at(index); },
  };
  if (auto ended = run_file_batch(batch, context)) {
    return std::move(*ended);
  }
  return run.finished();
}

namespace {

// The plan of a dry run: no error text shows the password.
Result<PdfPasswordPlan> plan_masked(const PdfPasswordOptions& options) {
  auto plan = plan_pdf_password(options);
  if (!plan) {
    return make_error(mask_password(plan.error(), options.password));
  }
  return plan;
}

}  // namespace

const jobs::ToolEntry& pdf_password_tool() {
  static constexpr std::string_view kHelpers[] = {"qpdf"};
  static constexpr jobs::CliToolWords kWords[] = {{"pdf", "protect", "protect"},
                                                  {"pdf", "unlock", "unlock"}};
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<PdfPasswordOptions, PdfPasswordPlan>{
          .id = "pdf_password",
          .display_name = "Lock Or Unlock PDFs",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "pdf_password", .json_name = "PdfPassword"},
          .input_kind = runtime::InputKind::pdf,
          .cli_words = kWords,
          .read_options = read_pdf_password_options,
          .plan = plan_masked,
          .run = run_pdf_password,
          .id_family = kPdfToolFamily,
          .family_refusal = kPdfToolFamilyRefusal,
          .options = kPdfPasswordOptions,
      });
  return entry;
}

}  // namespace corvanthel::tools
