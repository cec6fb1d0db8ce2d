// "pdf_compress": options, plan, the five helper passes per file and the result.
#include "core/tools/pdf/pdf_compress.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/json.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/files.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/input_discovery.hpp"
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

constexpr const char* kNoneCompressedText =
    "None of the selected PDFs could be compressed. Check your files and try again.";
constexpr const char* kInputCopyFile = "input-copy.pdf";
// A file that failed outside the helper passes: its output could not be made or placed.
constexpr const char* kNotWrittenReason = "The compressed copy could not be written.";
// A file whose streams unpack past the bound: a rewrite would work through all of it.
constexpr const char* kUnpacksTooFarReason = "This PDF unpacks to too much data to compress safely.";
// A file one of whose pages Ghostscript worked on past its page time limit.
constexpr const char* kPageGivenUpNote =
    "A page took too long to redraw, so the file was compressed less.";
// A signed file: any rewrite breaks its signature.
constexpr const char* kSignedNote = "Left as it is to keep its signature valid.";

// Why writing failed, in the user's words: a full disk, a folder gone, read-only or not ours
// to change.
std::string not_written_reason(const std::error_code& error, const fs::path& output) {
  return runtime::output_write_failure_text(output, error.value());
}

const PdfCompressionSettings kLevels[] = {
    {"low", "/screen", 72, 72, 144, "0.9", true},
    {"medium", "/ebook", 110, 110, 220, "0.76", true},
    {"high", "/printer", 150, 150, 300, "0.4", false},
};

// qpdf gathers each stream it writes in a buffer that grows by doubling; with glibc's default of
// unmapping large freed blocks, every step of that growth lands on fresh pages, which cost it
// most of its time on a file of big pictures. Freed memory kept for reuse makes the pass cheap
// and changes nothing in what it writes. Settings already in the environment come first.
std::string qpdf_memory_setting() {
  constexpr const char* kKeepFreedMemory =
      "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456";
  const std::optional<std::string> present = platform::get_env("GLIBC_TUNABLES");
  return std::string("GLIBC_TUNABLES=") +
         (present && !present->empty() ? *present + ":" : std::string()) + kKeepFreedMemory;
}

// The work folder of one file: a folder this run created, never one that was already there,
// held as this run's while it lives; what killed runs left in the folder goes first.
Result<runtime::WorkFolder> make_work_folder(const fs::path& output) {
  const fs::path base = parent_or_dot(output);
  runtime::sweep_stale_partial_outputs(base);
  const std::string name = kCompressWorkPrefix + runtime::output_timestamp_text();
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    fs::path candidate = base / (attempt == 1 ? name : name + "-" + std::to_string(attempt));
    auto created = runtime::create_work_folder(candidate);
    if (created) {
      return std::move(*created);
    }
    if (created.error_number != EEXIST) {
      return make_error(runtime::output_write_failure_text(output, created.error_number));
    }
  }
  return make_error("No free name for a work folder in '" + text::path_to_text(base) + "'.");
}

void remove_work_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

enum class FileOutcome { done, failed, stopped };

fs::path absolute_or_same(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute;
}

constexpr const char* kPageOneFile = "page-one";
// Rendering page 1 is a side look: one that takes longer than this is given up.
constexpr std::chrono::milliseconds kRenderTimeLimit{60000};
constexpr int kRenderDpi = 36;

struct FinishedFile {
  std::int64_t bytes_before = 0;
  std::int64_t bytes_after = 0;
  std::string skip_reason;  // a failed file only
  std::string note;         // a done file: what it kept at the cost of size
  std::filesystem::path placed;  // a done file that took another name than its planned one
};

// A helper run of one file's passes: its temporary files go into the work folder.
class FileHelpers {
 public:
  FileHelpers(const fs::path& folder, const runtime::CancelFlag& cancel)
      : folder_(folder), cancel_(cancel), temp_setting_("TMPDIR=" + absolute_or_same(folder).string()) {}

  runtime::HelperOutcome run(std::string_view name, std::vector<std::string> args,
                             const runtime::StreamSinks& sinks = {}) const {
    return run_stopped_by(name, std::move(args), sinks, cancel_);
  }

  // A Ghostscript pass that writes pages: given up, as failed, when no page begins within the
  // page time limit (a page whose fonts draw each other runs without end); the job's stop
  // still stops it as a stop.
  runtime::HelperOutcome run_page_writer(std::vector<std::string> args,
                                         const runtime::StreamSinks& sinks = {}) const {
    const runtime::CancelFlag pass_flag;
    std::mutex mutex;
    std::condition_variable wake;
    bool is_over = false;
    bool is_stalled = false;
    auto last_page = std::chrono::steady_clock::now();
    runtime::StreamSinks followed = sinks;
    followed.on_stdout_line = [&](std::string_view line) {
      if (ghostscript_page_begun(line)) {
        const std::lock_guard lock(mutex);
        last_page = std::chrono::steady_clock::now();
      }
      if (sinks.on_stdout_line) {
        sinks.on_stdout_line(line);
      }
    };
    std::thread watcher([&] {
      std::unique_lock lock(mutex);
      while (!is_over) {
        wake.wait_for(lock, std::chrono::milliseconds(100));
        if (cancel_.is_cancelled()) {
          pass_flag.cancel();
        } else if (!is_over && std::chrono::steady_clock::now() - last_page > ghostscript_page_time_limit()) {
          is_stalled = true;
          pass_flag.cancel();
          return;
        }
      }
    });
    runtime::HelperOutcome outcome = run_stopped_by("gs", std::move(args), followed, pass_flag);
    {
      const std::lock_guard lock(mutex);
      is_over = true;
    }
    wake.notify_all();
    watcher.join();
    if (is_stalled && !cancel_.is_cancelled()) {
      has_given_up_page_ = true;
      return runtime::HelperOutcome::failed("Ghostscript worked on one page for too long.");
    }
    return outcome;
  }

  // Whether a helper said it ran out of room in the work folder.
  bool has_met_full_disk() const { return has_met_full_disk_; }

  // Whether a Ghostscript pass was given up on a page that took too long.
  bool has_given_up_page() const { return has_given_up_page_; }

  struct Facts {
    runtime::HelperOutcome outcome;
    std::optional<PdfFacts> facts;
  };
  Facts facts_of(const fs::path& file) const {
    std::string answer;
    runtime::StreamSinks sinks;
    sinks.on_stdout_line = [&](std::string_view line) { answer.append(line); };
    Facts read{run("pdfcpu", pdfcpu_info_args(file), sinks), std::nullopt};
    if (read.outcome.is_ok()) {
      read.facts = parse_pdf_facts(answer);
      if (!read.facts) {
        read.outcome = runtime::HelperOutcome::failed("pdfcpu gave no facts of the file.");
      }
    }
    return read;
  }

  // Page 1 in grey at a low resolution, by pdftoppm where it is installed, else Ghostscript.
  std::optional<GreyPage> page_one(const fs::path& file, std::string_view tag) const {
    const fs::path base = folder_ / (std::string(kPageOneFile) + "-" + std::string(tag));
    const fs::path picture = base.string() + ".pgm";
    const std::string dpi = std::to_string(kRenderDpi);
    bool is_rendered = false;
    runtime::HelperCommand poppler("pdftoppm");
    poppler.args = {"-f", "1", "-l", "1", "-r", dpi, "-gray", "-singlefile",
                    runtime::helper_path_arg(file), runtime::helper_path_arg(base)};
    poppler.extra_environment = {temp_setting_};
    if (runtime::to_process_command(poppler)) {
      const auto ran = runtime::run_helper_streaming(poppler, cancel_, {}, kRenderTimeLimit);
      is_rendered = ran && ran->exit_code == 0;
    } else {
      const runtime::HelperOutcome ran = run(
          "gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r" + dpi,
                 "-dFirstPage=1", "-dLastPage=1",
                 "-sOutputFile=" + text::replace_all(runtime::helper_path_arg(picture), "%", "%%"),
                 runtime::helper_path_arg(file)});
      is_rendered = ran.is_ok();
    }
    std::optional<GreyPage> page;
    if (is_rendered) {
      std::ifstream stream(picture, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(stream)),
                              std::istreambuf_iterator<char>());
      page = parse_grey_page(bytes);
    }
    std::error_code ignored;
    fs::remove(picture, ignored);
    return page;
  }

 private:
  runtime::HelperOutcome run_stopped_by(std::string_view name, std::vector<std::string> args,
                                        const runtime::StreamSinks& sinks,
                                        const runtime::CancelFlag& cancel) const {
    std::vector<std::string> environment{temp_setting_};
    if (name == "qpdf") {
      environment.push_back(qpdf_memory_setting());
    }
    runtime::HelperOutcome outcome =
        runtime::run_helper(name, std::move(args), cancel, sinks, std::move(environment));
    has_met_full_disk_ = has_met_full_disk_ || outcome.is_disk_full;
    return outcome;
  }

  fs::path folder_;
  const runtime::CancelFlag& cancel_;
  std::string temp_setting_;
  mutable bool has_met_full_disk_ = false;
  mutable bool has_given_up_page_ = false;
};

// The file the passes start from: the input, or a copy Ghostscript repaired in the work folder
// when pdfcpu cannot read the input or finds no page in it (as Split and Combine do when qpdf
// counts none). `read` holds the starting file's facts; the input's own read, and its
// failure, when no repair came of it.
struct PassSource {
  fs::path file;
  FileHelpers::Facts read;
  bool is_repaired = false;
};

PassSource pass_source(const fs::path& input, const fs::path& folder, const FileHelpers& helpers,
                       const runtime::CancelFlag& cancel) {
  PassSource source{.file = input, .read = helpers.facts_of(input)};
  const bool is_damaged = !source.read.facts || source.read.facts->pages == 0;
  if (source.read.outcome.is_cancelled() || cancel.is_cancelled() || !is_damaged) {
    return source;
  }
  const fs::path copy = folder / kRepairedFile;
  const GhostscriptRewrite rewrite = rewrite_with_ghostscript(input, copy, cancel);
  if (rewrite.outcome.is_cancelled()) {
    source.read.outcome = rewrite.outcome;
    return source;
  }
  if (!rewrite.is_written) {
    return source;
  }
  FileHelpers::Facts repaired = helpers.facts_of(copy);
  if (repaired.outcome.is_cancelled() || (repaired.facts && repaired.facts->pages > 0)) {
    source = {.file = copy, .read = std::move(repaired), .is_repaired = true};
  }
  return source;
}

// Where one file's result goes and the work folder beside it, held as this run's while it lives.
struct CompressTarget {
  fs::path output;
  runtime::WorkFolder work;
};

// Over an existing link (overwrite mode) the file it points at is replaced, with the work
// folder beside that file, so that the link stays a link. None when the output's folder or the
// work folder cannot be made; then `finished` says why, where a reason is known.
std::optional<CompressTarget> prepare_compress_target(const fs::path& planned_output,
                                                      FinishedFile& finished) {
  Result<fs::path> placed = runtime::in_place_write_target(planned_output);
  if (!placed) {
    return std::nullopt;
  }
  fs::path output = std::move(placed.value());
  if (output.has_parent_path()) {
    std::error_code error;
    fs::create_directories(output.parent_path(), error);
    if (error) {
      finished.skip_reason = not_written_reason(error, output);
      return std::nullopt;
    }
  }
  auto work = make_work_folder(output);
  if (!work) {
    finished.skip_reason = work.error();
    return std::nullopt;
  }
  return CompressTarget{.output = std::move(output), .work = std::move(*work)};
}

enum class CompressHelper { pdfcpu, qpdf, gs };

struct CompressPass {
  CompressHelper helper;
  fs::path target;
  float stage_after;
};

// The five passes in their order, each writing its own file in the work folder.
std::array<CompressPass, 5> compress_passes(const fs::path& folder) {
  return {{
      {CompressHelper::pdfcpu, folder / kPrePdfcpuFile, 0.2F},
      {CompressHelper::qpdf, folder / kPreQpdfFile, 0.4F},
      {CompressHelper::gs, folder / kGhostscriptFile, 0.6F},
      {CompressHelper::qpdf, folder / kQpdfFile, 0.8F},
      {CompressHelper::pdfcpu, folder / kPdfcpuFile, 0.95F},
  }};
}

// Whether a pass wrote `target` and it is no larger than `best`.
bool is_no_larger(const fs::path& target, const fs::path& best) {
  std::error_code error;
  return fs::is_regular_file(target, error) &&
         file_bytes_or_zero(target) <= file_bytes_or_zero(best);
}

// A Ghostscript pass over a file of `pages` pages: between the stages reported around it
// (`from` before, `to` after), the file moves with the pages Ghostscript begins.
runtime::HelperOutcome run_ghostscript_pass(const FileHelpers& helpers,
                                            std::vector<std::string> args, std::int64_t pages,
                                            float from, float to,
                                            const std::function<void(float)>& report_stage) {
  ProgressThrottle throttle(kPageProgressInterval);
  float shown_stage = from;
  runtime::StreamSinks sinks;
  sinks.on_stdout_line = [&](std::string_view line) {
    const std::optional<std::int64_t> page = ghostscript_page_begun(line);
    if (!page) {
      return;
    }
    const float stage = ghostscript_page_stage(*page, pages, from, to);
    if (stage > shown_stage && throttle.is_due()) {
      shown_stage = stage;
      report_stage(stage);
    }
  };
  return helpers.run_page_writer(std::move(args), sinks);
}

// Ghostscript draws every page anew: whether page 1 of `written` no longer looks like page 1
// of `read`; not when `read` gives no page 1 to compare.
bool page_one_looks_changed(const FileHelpers& helpers, const fs::path& read,
                            const fs::path& written) {
  const std::optional<GreyPage> before = helpers.page_one(read, "read");
  if (!before) {
    return false;
  }
  const std::optional<GreyPage> after = helpers.page_one(written, "written");
  return !after || looks_changed(*before, *after);
}

// The note on a compressed file: what it kept at the cost of size (all of it, for a signed
// file), a page given up, and first of all a repaired copy.
std::string compressed_note(bool is_signed, const std::vector<PassLoss>& kept,
                            bool has_given_up_page, bool is_repaired) {
  std::string note = is_signed ? std::string(kSignedNote) : kept_note(kept);
  if (has_given_up_page) {
    note += (note.empty() ? "" : " ") + std::string(kPageGivenUpNote);
  }
  if (is_repaired) {
    note = repaired_copy_note("compressed") + (note.empty() ? std::string() : " " + note);
  }
  return note;
}

// The five passes over one file and the placing of their result. Each pass reads the best file
// so far; what it writes replaces that only when it is no larger and keeps everything the file
// holds. A pass that fails leaves the best file as it was. Any stop, the one during the last
// pass included, removes the work folder and places nothing.
class FileCompression {
 public:
  FileCompression(const PdfCompressOptions& options, const fs::path& input,
                  const CompressTarget& target, const jobs::JobContext& context,
                  const CompressFileState& state, FinishedFile& finished)
      : options_(options),
        input_(input),
        output_(target.output),
        folder_(target.work.path),
        context_(context),
        state_(state),
        finished_(finished),
        helpers_(folder_, context.cancel) {}

  FileOutcome run() {
    const PassSource source = pass_source(input_, folder_, helpers_, context_.cancel);
    if (auto refused = refusal_of(source.read)) {
      return *refused;
    }
    current_ = source.file;
    current_facts_ = source.read.facts;
    ghostscript_drops_ = ghostscript_losses(*current_facts_);
    kept_ = ghostscript_drops_;
    for (const CompressPass& pass : compress_passes(folder_)) {
      if (auto ended = run_pass(pass)) {
        return *ended;
      }
    }
    return place_result(source.is_repaired);
  }

 private:
  FileOutcome fail(std::string reason) {
    finished_.skip_reason = std::move(reason);
    remove_work_folder(folder_);
    return FileOutcome::failed;
  }

  FileOutcome stop() {
    remove_work_folder(folder_);
    return FileOutcome::stopped;
  }

  // Why the file the passes would start from is not worked on: a stop, a file that cannot be
  // read or has no pages, or one that unpacks too far; none when the passes may run.
  std::optional<FileOutcome> refusal_of(const FileHelpers::Facts& read) {
    if (read.outcome.is_cancelled() || context_.is_cancelled()) {
      return stop();
    }
    // Worded as Split and Combine word it: no pages only where qpdf reads the file whole and
    // finds none, else the damage.
    if (!read.facts || read.facts->pages == 0) {
      return fail(pdf_skip_reason(input_, read.outcome.message));
    }
    // A signed file is copied as it is, byte for byte: no pass runs on it.
    is_signed_ = read.facts->signed_fields > 0;
    if (!is_signed_ && read.facts->unpacks_too_far) {
      return fail(kUnpacksTooFarReason);
    }
    return std::nullopt;
  }

  // One pass; none when the next one follows, else how the file ended.
  std::optional<FileOutcome> run_pass(const CompressPass& pass) {
    // The files the first qpdf pass read and wrote. Given either again (the passes in between
    // were passed over), the second would write the first one's file again but for its id, no
    // smaller than the file it reads: it is not run.
    const bool is_repeat =
        pass.helper == CompressHelper::qpdf &&
        std::find(qpdf_files_.begin(), qpdf_files_.end(), current_) != qpdf_files_.end();
    const bool is_left_out =
        is_signed_ || is_repeat || (pass.helper == CompressHelper::gs && !ghostscript_drops_.empty());
    const float stage_before = std::exchange(reported_stage_, pass.stage_after);
    const runtime::HelperOutcome outcome =
        is_left_out ? runtime::HelperOutcome::ok() : run_pass_helper(pass, stage_before);
    report_compress_progress(context_.progress, state_, pass.stage_after);
    if (outcome.is_cancelled() || context_.is_cancelled()) {
      return stop();
    }
    if (helpers_.has_met_full_disk()) {
      return fail(runtime::disk_full_text(output_));
    }
    // A pass that failed, or wrote a larger file, leaves the best file so far as it is.
    if (is_left_out || outcome.is_failed() || !is_no_larger(pass.target, current_)) {
      return std::nullopt;
    }
    return take_pass_file(pass);
  }

  runtime::HelperOutcome run_pass_helper(const CompressPass& pass, float stage_before) {
    switch (pass.helper) {
      case CompressHelper::pdfcpu:
        return helpers_.run("pdfcpu", pdfcpu_optimize_args(current_, pass.target));
      case CompressHelper::qpdf: {
        runtime::HelperOutcome outcome =
            helpers_.run("qpdf", qpdf_structure_args(current_, pass.target));
        qpdf_files_.push_back(current_);
        qpdf_files_.push_back(pass.target);
        return outcome;
      }
      case CompressHelper::gs:
        break;
    }
    return run_ghostscript_pass(
        helpers_, ghostscript_compress_args(options_.level, current_, pass.target),
        current_facts_->pages, stage_before, pass.stage_after,
        [this](float stage) { report_compress_progress(context_.progress, state_, stage); });
  }

  // What the written file lost, its facts into `written_facts`; none when the stop came
  // meanwhile.
  std::optional<std::vector<PassLoss>> losses_of(const CompressPass& pass, const fs::path& target,
                                                 std::optional<PdfFacts>& written_facts) const {
    FileHelpers::Facts written = helpers_.facts_of(target);
    if (written.outcome.is_cancelled() || context_.is_cancelled()) {
      return std::nullopt;
    }
    written_facts = written.facts;
    std::vector<PassLoss> losses;
    if (!written.facts) {
      losses.push_back(PassLoss::soundness);
    } else {
      losses = pass_losses(*current_facts_, *written.facts);
    }
    if (losses.empty() && pass.helper == CompressHelper::gs) {
      if (page_one_looks_changed(helpers_, current_, target)) {
        losses.push_back(PassLoss::looks);
      }
      if (context_.is_cancelled()) {
        return std::nullopt;
      }
    }
    return losses;
  }

  // The smaller file a pass wrote becomes the best file when it keeps everything.
  std::optional<FileOutcome> take_pass_file(const CompressPass& pass) {
    std::optional<PdfFacts> written_facts;
    std::optional<std::vector<PassLoss>> losses = losses_of(pass, pass.target, written_facts);
    if (!losses) {
      return stop();
    }
    fs::path accepted = pass.target;
    // Colours turned into RGB can draw otherwise than the page's own (CMYK pictures): then
    // Ghostscript tries once more leaving them as they are.
    if (*losses == std::vector<PassLoss>{PassLoss::looks}) {
      accepted = folder_ / kGhostscriptColoursFile;
      const runtime::HelperOutcome again = helpers_.run_page_writer(
          ghostscript_colour_keeping_args(options_.level, current_, accepted));
      if (again.is_cancelled() || context_.is_cancelled()) {
        return stop();
      }
      if (helpers_.has_met_full_disk()) {
        return fail(runtime::disk_full_text(output_));
      }
      if (again.is_ok() && is_no_larger(accepted, current_)) {
        losses = losses_of(pass, accepted, written_facts);
        if (!losses) {
          return stop();
        }
      }
    }
    if (!losses->empty()) {
      if (pass.helper == CompressHelper::gs) {
        kept_ = std::move(*losses);
      }
      return std::nullopt;
    }
    current_ = accepted;
    current_facts_ = written_facts;
    return std::nullopt;
  }

  // The best file moves to the output. When it is no smaller than the input (a repaired copy
  // may be larger), the output is a copy of the input, made inside the work folder so that only
  // a whole file is ever moved to the output.
  FileOutcome place_result(bool is_repaired) {
    const std::int64_t bytes_before = file_bytes_or_zero(input_);
    fs::path chosen = current_;
    const bool is_input_copy = current_ == input_ || file_bytes_or_zero(current_) > bytes_before;
    is_repaired = is_repaired && !is_input_copy;
    std::error_code error;
    if (is_input_copy) {
      chosen = folder_ / kInputCopyFile;
      if (!fs::copy_file(input_, chosen, fs::copy_options::overwrite_existing, error)) {
        return fail(not_written_reason(error, output_));
      }
    }
    // The work folder is beside the output: the move never copies.
    Result<fs::path> placed = runtime::place_finished_file(
        chosen, output_,
        options_.destination.placing());
    if (!placed) {
      return fail(placed.error());
    }
    remove_work_folder(folder_);
    if (!fs::exists(*placed, error)) {
      return fail(runtime::output_write_failure_text(output_, ENOENT));
    }
    if (!runtime::same_output_path(*placed, output_)) {
      finished_.placed = *placed;
    }
    finished_.bytes_before = bytes_before;
    finished_.bytes_after = is_input_copy ? bytes_before : file_bytes_or_zero(*placed);
    finished_.note =
        compressed_note(is_signed_, kept_, helpers_.has_given_up_page(), is_repaired);
    return FileOutcome::done;
  }

  const PdfCompressOptions& options_;
  const fs::path& input_;
  const fs::path& output_;
  const fs::path& folder_;
  const jobs::JobContext& context_;
  const CompressFileState& state_;
  FinishedFile& finished_;
  const FileHelpers helpers_;
  fs::path current_;  // the best file so far
  std::optional<PdfFacts> current_facts_;
  std::vector<fs::path> qpdf_files_;
  std::vector<PassLoss> ghostscript_drops_;  // what Ghostscript would drop: it is not run
  std::vector<PassLoss> kept_;               // what a smaller file would have lost
  float reported_stage_ = 0.05F;             // the stage the last pass reported
  bool is_signed_ = false;
};

// Runs the five passes for one file and places the result.
FileOutcome compress_one(const PdfCompressOptions& options, const fs::path& input,
                         const fs::path& planned_output, const jobs::JobContext& context,
                         const CompressFileState& state, FinishedFile& finished) {
  report_compress_progress(context.progress, state, 0.05F);
  const std::optional<CompressTarget> target = prepare_compress_target(planned_output, finished);
  if (!target) {
    return FileOutcome::failed;
  }
  return FileCompression(options, input, *target, context, state, finished).run();
}

}  // namespace

const PdfCompressionSettings& compression_settings(PdfCompressionLevel level) {
  return kLevels[static_cast<int>(level)];
}

namespace {

// "low" (or no preset) is low, "high" is high, every other text medium; ASCII case folded.
constexpr jobs::OptionChoice kCompressionLevelChoices[] = {
    {"low", static_cast<int>(PdfCompressionLevel::low)},
    {"medium", static_cast<int>(PdfCompressionLevel::medium)},
    {"high", static_cast<int>(PdfCompressionLevel::high)},
};

constexpr auto kPdfCompressOptions = with_destination<kPdfCompressDestination>({
    {.key = "preset",
     .kind = jobs::OptionKind::choice,
     .source = jobs::OptionSource::preset,
     .is_case_insensitive = true,
     .choices = kCompressionLevelChoices,
     .default_code = static_cast<int>(PdfCompressionLevel::low),
     .other_code = static_cast<int>(PdfCompressionLevel::medium)},
});

}  // namespace

Result<PdfCompressOptions> read_pdf_compress_options(const jobs::JobRequest& request) {
  if (request.inputs.empty()) {
    return make_error(kChoosePdfsText);
  }
  const jobs::JobOptions read = jobs::read_job_options(request, kPdfCompressOptions);
  if (auto checked = read.check(); !checked) {
    return std::move(checked).take_error();
  }
  Result<Destination> destination = read_destination(read, kPdfCompressDestination);
  if (!destination) {
    return std::move(destination).take_error();
  }
  PdfCompressOptions options;
  options.inputs = request.inputs;
  options.destination = std::move(destination.value());
  options.level = read.choice<PdfCompressionLevel>("preset");
  return options;
}

Result<PdfCompressPlan> plan_pdf_compress(const PdfCompressOptions& options) {
  auto expanded = expand_picked_pdfs(options.inputs, PickedFileRule::as_picked);
  if (!expanded) {
    return std::move(expanded).take_error();
  }
  std::vector<PickedPdf> entries = std::move(expanded).value();
  if (entries.empty()) {
    return make_error(kNoPdfsInSelectionText);
  }

  auto files = plan_pdf_outputs(std::move(entries), options.destination,
                                {.overwrite_advice = "Use a suffix or another output mode."});
  if (!files) {
    return std::move(files).take_error();
  }
  PdfCompressPlan plan{std::move(files.value())};
  plan.summary = "Make " + std::to_string(plan.inputs.size()) + " PDF input(s) smaller with the " +
                 compression_settings(options.level).label + " preset.";
  return plan;
}

std::string pdf_compress_output_root(const PdfCompressOptions& options,
                                     const PdfCompressPlan& plan) {
  return plan.output_root(options.destination);
}

std::vector<std::string> pdfcpu_optimize_args(const fs::path& source, const fs::path& target) {
  return {"optimize", runtime::helper_path_arg(source), runtime::helper_path_arg(target)};
}

std::vector<std::string> pdfcpu_info_args(const fs::path& source) {
  return {"info", runtime::helper_path_arg(source)};
}

std::optional<PdfFacts> parse_pdf_facts(std::string_view answer) {
  const Json parsed = Json::parse(answer, nullptr, false);
  if (!parsed.is_object()) {
    return std::nullopt;
  }
  PdfFacts facts;
  const auto count = [&](const char* key, std::int64_t& field) {
    const auto found = parsed.find(key);
    if (found == parsed.end() || !found->is_number_integer()) {
      return false;
    }
    field = found->get<std::int64_t>();
    return true;
  };
  const auto encrypted = parsed.find("encrypted");
  if (encrypted == parsed.end() || !encrypted->is_boolean()) {
    return std::nullopt;
  }
  facts.encrypted = encrypted->get<bool>();
  if (!(count("pages", facts.pages) && count("permissions", facts.permissions) &&
        count("form_fields", facts.form_fields) && count("signatures", facts.signatures) &&
        count("annotations", facts.annotations) && count("attachments", facts.attachments) &&
        count("bookmarks", facts.bookmarks) && count("warnings", facts.warnings) &&
        count("errors", facts.errors) && count("signed", facts.signed_fields))) {
    return std::nullopt;
  }
  const auto unpacks_too_far = parsed.find("unpacks_too_far");
  if (unpacks_too_far == parsed.end() || !unpacks_too_far->is_boolean()) {
    return std::nullopt;
  }
  facts.unpacks_too_far = unpacks_too_far->get<bool>();
  return facts;
}

std::vector<PassLoss> pass_losses(const PdfFacts& read, const PdfFacts& written) {
  std::vector<PassLoss> losses;
  if (written.pages != read.pages) {
    losses.push_back(PassLoss::pages);
  }
  if (written.errors > read.errors ||
      (written.errors == read.errors && written.warnings > read.warnings)) {
    losses.push_back(PassLoss::soundness);
  }
  if (written.encrypted != read.encrypted ||
      (read.encrypted && written.permissions != read.permissions)) {
    losses.push_back(PassLoss::protection);
  }
  const std::pair<std::int64_t PdfFacts::*, PassLoss> kept[] = {
      {&PdfFacts::form_fields, PassLoss::form_fields},
      {&PdfFacts::signatures, PassLoss::signatures},
      {&PdfFacts::annotations, PassLoss::annotations},
      {&PdfFacts::attachments, PassLoss::attachments},
      {&PdfFacts::bookmarks, PassLoss::bookmarks},
  };
  for (const auto& [field, loss] : kept) {
    if (written.*field < read.*field) {
      losses.push_back(loss);
    }
  }
  return losses;
}

std::vector<PassLoss> ghostscript_losses(const PdfFacts& facts) {
  std::vector<PassLoss> losses;
  if (facts.encrypted) {
    losses.push_back(PassLoss::protection);
  }
  if (facts.form_fields > facts.signatures) {
    losses.push_back(PassLoss::form_fields);
  }
  if (facts.signatures > 0) {
    losses.push_back(PassLoss::signatures);
  }
  if (facts.attachments > 0) {
    losses.push_back(PassLoss::attachments);
  }
  return losses;
}

std::string kept_note(const std::vector<PassLoss>& kept) {
  std::vector<std::string> words;
  for (const PassLoss loss : kept) {
    switch (loss) {
      case PassLoss::pages:
        words.emplace_back("all its pages");
        break;
      case PassLoss::soundness:
        words.emplace_back("it readable");
        break;
      case PassLoss::protection:
        words.emplace_back("its password protection");
        break;
      case PassLoss::form_fields:
        words.emplace_back("its form fields");
        break;
      case PassLoss::signatures:
        words.emplace_back("its signatures");
        break;
      case PassLoss::annotations:
        words.emplace_back("its comments and stamps");
        break;
      case PassLoss::attachments:
        words.emplace_back("its attachments");
        break;
      case PassLoss::bookmarks:
        words.emplace_back("its bookmarks");
        break;
      case PassLoss::looks:
        words.emplace_back("its pages looking as they did");
        break;
    }
  }
  if (words.empty()) {
    return {};
  }
  std::string note = "Compressed less to keep " + words.front();
  for (std::size_t i = 1; i < words.size(); ++i) {
    note += (i + 1 == words.size() ? " and " : ", ") + words[i];
  }
  return note + ".";
}

std::optional<GreyPage> parse_grey_page(std::string_view bytes) {
  // "P5", then width, height and the largest value, each after white space or comments.
  std::size_t at = 2;
  if (bytes.substr(0, 2) != "P5") {
    return std::nullopt;
  }
  const auto number = [&]() -> std::optional<long> {
    while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) != 0 ||
                                 bytes[at] == '#')) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') {
          ++at;
        }
      } else {
        ++at;
      }
    }
    long value = 0;
    const std::size_t first = at;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) != 0 &&
           value < 1000000) {
      value = value * 10 + (bytes[at] - '0');
      ++at;
    }
    return at == first ? std::nullopt : std::optional<long>(value);
  };
  const auto width = number();
  const auto height = number();
  const auto largest = number();
  if (!width || !height || largest != 255 || *width <= 0 || *height <= 0 || at >= bytes.size()) {
    return std::nullopt;
  }
  ++at;  // the one white-space byte before the samples
  const auto size = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height);
  if (bytes.size() - at < size) {
    return std::nullopt;
  }
  return GreyPage{static_cast<int>(*width), static_cast<int>(*height),
                  std::string(bytes.substr(at, size))};
}

bool looks_changed(const GreyPage& before, const GreyPage& after) {
  if (std::abs(before.width - after.width) > 2 || std::abs(before.height - after.height) > 2) {
    return true;
  }
  const int width = std::min(before.width, after.width);
  const int height = std::min(before.height, after.height);
  // The sum of the block whose top left corner is at (left, top), inside the common size.
  const auto block_sum = [&](const GreyPage& page, int left, int top) {
    int sum = 0;
    for (int y = top; y < top + kLooksBlockPixels; ++y) {
      for (int x = left; x < left + kLooksBlockPixels; ++x) {
        const int inside_x = std::clamp(x, 0, width - 1);
        const int inside_y = std::clamp(y, 0, height - 1);
        sum += static_cast<unsigned char>(
            page.pixels[static_cast<std::size_t>(inside_y) * static_cast<std::size_t>(page.width) +
                        static_cast<std::size_t>(inside_x)]);
      }
    }
    return sum;
  };
  constexpr int kBlockArea = kLooksBlockPixels * kLooksBlockPixels;
  const int columns = width / kLooksBlockPixels;
  const int rows = height / kLooksBlockPixels;
  std::int64_t changed = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int left = column * kLooksBlockPixels;
      const int top = row * kLooksBlockPixels;
      const int wanted = block_sum(before, left, top);
      // The closest of the blocks up to a pixel away: drawing at another resolution moves
      // edges by a pixel.
      int closest = std::numeric_limits<int>::max();
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          closest = std::min(closest, std::abs(wanted - block_sum(after, left + dx, top + dy)));
        }
      }
      if (closest > kLooksChangedStep * kBlockArea) {
        ++changed;
      }
    }
  }
  const auto total = static_cast<double>(rows) * static_cast<double>(columns);
  return total > 0 && static_cast<double>(changed) > kLooksChangedShare * total;
}

std::vector<std::string> qpdf_structure_args(const fs::path& source, const fs::path& target) {
  return {"--warning-exit-0",      "--object-streams=generate", "--compress-streams=y",
          "--recompress-flate",    "--compression-level=9",     runtime::helper_path_arg(source),
          runtime::helper_path_arg(target)};
}

std::vector<std::string> ghostscript_colour_keeping_args(PdfCompressionLevel level,
                                                         const fs::path& source,
                                                         const fs::path& target) {
  std::vector<std::string> args = ghostscript_compress_args(level, source, target);
  args.insert(args.begin() + 3, "-dColorConversionStrategy=/LeaveColorUnchanged");
  return args;
}

std::vector<std::string> ghostscript_compress_args(PdfCompressionLevel level,
                                                   const fs::path& source,
                                                   const fs::path& target) {
  const PdfCompressionSettings& settings = compression_settings(level);
  const std::string samples = settings.is_chroma_subsampled ? "[2 1 1 2]" : "[1 1 1 1]";
  const std::string jpeg_dict = std::string("<< /QFactor ") + settings.jpeg_qfactor +
                                " /Blend 1 /ColorTransform 1 /HSamples " + samples +
                                " /VSamples " + samples + " >>";
  return {
      "-sDEVICE=pdfwrite",
      "-dCompatibilityLevel=1.4",
      std::string("-dPDFSETTINGS=") + settings.pdf_settings,
      // Not quiet: its "Page N" lines tell how far it is.
      "-dNOPAUSE",
      "-dBATCH",
      "-dDownsampleColorImages=true",
      "-dDownsampleGrayImages=true",
      "-dDownsampleMonoImages=true",
      "-dColorImageDownsampleType=/Bicubic",
      "-dGrayImageDownsampleType=/Bicubic",
      "-dMonoImageDownsampleType=/Subsample",
      "-dColorImageResolution=" + std::to_string(settings.color_dpi),
      "-dGrayImageResolution=" + std::to_string(settings.gray_dpi),
      "-dMonoImageResolution=" + std::to_string(settings.mono_dpi),
      "-dAutoFilterColorImages=false",
      "-dAutoFilterGrayImages=false",
      "-dColorImageFilter=/DCTEncode",
      "-dGrayImageFilter=/DCTEncode",
      "-sOutputFile=" + text::replace_all(runtime::helper_path_arg(target), "%", "%%"),
      "-c",
      "<< /ColorImageDict " + jpeg_dict + " /GrayImageDict " + jpeg_dict +
          " >> setdistillerparams",
      "-f",
      runtime::helper_path_arg(source),
  };
}

namespace {
std::atomic<std::int64_t> page_time_limit_ms{kGhostscriptPageTimeLimit.count()};
}  // namespace

std::chrono::milliseconds ghostscript_page_time_limit() {
  return std::chrono::milliseconds(page_time_limit_ms.load());
}

void set_ghostscript_page_time_limit(std::chrono::milliseconds limit) {
  page_time_limit_ms.store(limit.count());
}

std::optional<std::int64_t> ghostscript_page_begun(std::string_view line) {
  constexpr std::string_view kPrefix = "Page ";
  if (!line.starts_with(kPrefix)) {
    return std::nullopt;
  }
  const std::string_view digits = line.substr(kPrefix.size());
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoll(std::string(digits));
}

float ghostscript_page_stage(std::int64_t page, std::int64_t pages, float from, float to) {
  if (pages <= 0 || page <= 1) {
    return from;
  }
  const std::int64_t done = std::min(page - 1, pages - 1);
  const float stage =
      from + (to - from) * static_cast<float>(done) / static_cast<float>(pages);
  return std::min(stage, std::nextafter(to, from));
}

ProgressThrottle::ProgressThrottle(std::chrono::milliseconds interval, Clock clock)
    : interval_(interval), clock_(std::move(clock)) {}

bool ProgressThrottle::is_due() {
  const std::chrono::steady_clock::time_point now = clock_();
  if (last_ && now - *last_ < interval_) {
    return false;
  }
  last_ = now;
  return true;
}

jobs::JobProgress compress_progress(const CompressFileState& state, float stage) {
  const float bounded = std::min(stage, 1.0F);
  const float share = state.total <= 1 ? 0.7F : 0.7F / static_cast<float>(state.total);
  jobs::JobProgress update;
  update.current_file = state.display_name;
  update.completed_files = clamp_u32(state.index);
  update.total_files = clamp_u32(state.total);
  update.bytes_saved = std::max<std::int64_t>(0, state.bytes_saved);
  update.current_file_progress = std::clamp(bounded, 0.05F, 0.98F);
  update.progress = 0.2F + share * static_cast<float>(state.index) + share * bounded;
  return update;
}

void report_compress_progress(const jobs::ProgressSink& sink, const CompressFileState& state,
                              float stage) {
  if (sink) {
    sink(compress_progress(state, stage));
  }
}

namespace {

// File `index` of the plan compressed; it joins the totals, its note among them, or the skipped
// files with its reason.
BatchFileStep compress_planned_file(const PdfCompressOptions& options, const PdfCompressPlan& plan,
                                    std::size_t index, const jobs::JobContext& context,
                                    RunTotals& totals, std::string& output_path) {
  const CompressFileState state{.index = index,
                                .total = plan.inputs.size(),
                                .display_name = file_display_name(plan.inputs[index]),
                                .bytes_saved = totals.bytes_saved()};
  FinishedFile finished;
  switch (compress_one(options, plan.inputs[index], plan.outputs[index], context, state,
                       finished)) {
    case FileOutcome::stopped:
      return BatchFileStep::stopped();
    case FileOutcome::failed:
      totals.skipped_file_names.push_back(state.display_name);
      totals.skipped_file_reasons.push_back(finished.skip_reason.empty()
                                                ? std::string(kNotWrittenReason)
                                                : std::move(finished.skip_reason));
      break;
    case FileOutcome::done:
      // A name taken meanwhile was kept; the file took the next free one.
      totals.file_names.push_back(
          file_display_name(finished.placed.empty() ? plan.outputs[index] : finished.placed));
      if (index == 0 && !finished.placed.empty()) {
        output_path = text::path_to_text(finished.placed);
      }
      totals.file_bytes_before.push_back(finished.bytes_before);
      totals.file_bytes_after.push_back(finished.bytes_after);
      totals.bytes_before += finished.bytes_before;
      totals.bytes_after += finished.bytes_after;
      totals.file_notes.push_back(std::move(finished.note));
      ++totals.successes;
      break;
  }
  return BatchFileStep::next_file();
}

}  // namespace

jobs::RunResult run_pdf_compress(const PdfCompressOptions& options,
                                 const jobs::JobContext& context) {
  if (context.is_cancelled()) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  auto planned = plan_pdf_compress(options);
  if (!planned) {
    return jobs::failed_run_result(planned.error());
  }
  const PdfCompressPlan& plan = *planned;
  const std::string output_root = pdf_compress_output_root(options, plan);
  std::string output_path =
      plan.outputs.empty() ? std::string() : text::path_to_text(plan.outputs.front());
  report_pdf_task_ready(context, plan.inputs.size(), true);

  RunTotals totals;
  const FileBatch batch{
      .file_count = plan.inputs.size(),
      .run_file =
          [&](std::size_t index) {
            return compress_planned_file(options, plan, index, context, totals, output_path);
          },
      .stopped_at =
          [&](std::size_t index) {
            return stopped_run_result(plan.inputs, index, output_path, output_root, totals);
          },
  };
  if (auto ended = run_file_batch(batch, context)) {
    return std::move(*ended);
  }
  if (totals.successes == 0) {
    // The headline stays the tool's; each file says why it failed.
    return with_skipped_files(jobs::failed_run_result(kNoneCompressedText), totals);
  }
  jobs::RunResult finished;
  finished.ok = true;
  finished.message = "PDF compression finished.";
  finished.summary = plan.summary;
  return with_skipped_files(with_run_totals(std::move(finished), output_path, output_root,
                                            plan.inputs.size(), totals),
                            totals);
}

const jobs::ToolEntry& pdf_compress_tool() {
  static constexpr std::string_view kHelpers[] = {"pdfcpu", "qpdf", "gs"};
  static constexpr jobs::CliToolWords kWords[] = {{"pdf", "compress"}};
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<PdfCompressOptions, PdfCompressPlan>{
          .id = "pdf_compress",
          .display_name = "Make PDFs Smaller",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "pdf_compress",
                             .json_name = "PdfCompress",
                             .saves_space = true},
          .input_kind = runtime::InputKind::pdf,
          .cli_words = kWords,
          .read_options = read_pdf_compress_options,
          .plan = plan_pdf_compress,
          .run = run_pdf_compress,
          .id_family = kPdfToolFamily,
          .family_refusal = kPdfToolFamilyRefusal,
          .options = kPdfCompressOptions,
      });
  return entry;
}

}  // namespace corvanthel::tools
