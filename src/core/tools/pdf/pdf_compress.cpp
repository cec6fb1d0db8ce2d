// "pdf_compress": options, plan, the five helper passes per file and the result.
#include "core/tools/pdf/pdf_compress.hpp"

#include <algorithm>
#include <system_error>

#include "core/platform/environment.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/text.hpp"
#include "core/tools/common/destination_options.hpp"
#include "core/tools/pdf/pdf_batch.hpp"
#include "core/tools/pdf/pdf_request.hpp"
#include "core/tools/common/output_root.hpp"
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

// The work folder of one file: a folder this run created, never one that was already there.
Result<fs::path> make_work_folder(const fs::path& output) {
  const fs::path base = parent_or_dot(output);
  const std::string name = kCompressWorkPrefix + runtime::output_timestamp_text();
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    fs::path candidate = base / (attempt == 1 ? name : name + "-" + std::to_string(attempt));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      return candidate;
    }
    if (error) {
      return make_error(error.message());
    }
  }
  return make_error("No free name for a work folder in '" + text::path_to_text(base) + "'.");
}

void remove_work_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

enum class FileOutcome { done, failed, stopped };

struct FinishedFile {
  std::int64_t bytes_before = 0;
  std::int64_t bytes_after = 0;
  std::string skip_reason;  // a failed file only
};

// Runs the five passes for one file and places the result. Any stop, the one during the last
// pass included, removes the work folder and places nothing.
FileOutcome compress_one(const PdfCompressOptions& options, const fs::path& input,
                         const fs::path& planned_output, const jobs::JobContext& context,
                         const CompressFileState& state, FinishedFile& finished) {
  report_compress_progress(context.progress, state, 0.05F);
  // Over an existing link (overwrite mode) the file it points at is replaced, with the work
  // folder beside that file, so that the link stays a link.
  Result<fs::path> placed = runtime::in_place_write_target(planned_output);
  if (!placed) {
    return FileOutcome::failed;
  }
  const fs::path output = std::move(placed.value());
  std::error_code error;
  if (output.has_parent_path()) {
    fs::create_directories(output.parent_path(), error);
    if (error) {
      return FileOutcome::failed;
    }
  }
  auto work = make_work_folder(output);
  if (!work) {
    return FileOutcome::failed;
  }
  const fs::path folder = *work;
  enum class Helper { pdfcpu, qpdf, gs };
  struct Pass {
    Helper helper;
    fs::path target;
    float stage_after;
  };
  const Pass passes[] = {
      {Helper::pdfcpu, folder / kPrePdfcpuFile, 0.2F},
      {Helper::qpdf, folder / kPreQpdfFile, 0.4F},
      {Helper::gs, folder / kGhostscriptFile, 0.6F},
      {Helper::qpdf, folder / kQpdfFile, 0.8F},
      {Helper::pdfcpu, folder / kPdfcpuFile, 0.95F},
  };
  // Each pass reads the smallest file so far: a pass whose file came out larger than the one
  // it read is passed over.
  fs::path current = input;
  // The files the first qpdf pass read and wrote. Given either again (the passes in between
  // were passed over), the second would write the first one's file again but for its id, no
  // smaller than the file it reads: it is not run.
  std::vector<fs::path> qpdf_files;
  for (const Pass& pass : passes) {
    const bool is_repeat =
        pass.helper == Helper::qpdf &&
        std::find(qpdf_files.begin(), qpdf_files.end(), current) != qpdf_files.end();
    runtime::HelperOutcome outcome = runtime::HelperOutcome::ok();
    if (!is_repeat) {
      switch (pass.helper) {
        case Helper::pdfcpu:
          outcome = runtime::run_helper("pdfcpu", pdfcpu_optimize_args(current, pass.target),
                                        context.cancel);
          break;
        case Helper::qpdf:
          outcome = runtime::run_helper("qpdf", qpdf_structure_args(current, pass.target),
                                        context.cancel, {}, {qpdf_memory_setting()});
          qpdf_files.push_back(current);
          qpdf_files.push_back(pass.target);
          break;
        case Helper::gs:
          outcome = runtime::run_helper(
              "gs", ghostscript_compress_args(options.level, current, pass.target),
              context.cancel);
          break;
      }
    }
    if (outcome.is_failed()) {
      remove_work_folder(folder);
      finished.skip_reason = pdf_skip_reason(current, outcome.message);
      return FileOutcome::failed;
    }
    report_compress_progress(context.progress, state, pass.stage_after);
    if (outcome.is_cancelled() || context.is_cancelled()) {
      remove_work_folder(folder);
      return FileOutcome::stopped;
    }
    if (is_repeat) {
      continue;
    }
    if (!fs::is_regular_file(pass.target, error)) {
      remove_work_folder(folder);
      return FileOutcome::failed;
    }
    if (file_bytes_or_zero(pass.target) <= file_bytes_or_zero(current)) {
      current = pass.target;
    }
  }

  const std::int64_t bytes_before = file_bytes_or_zero(input);
  // When no pass made the file smaller, the output is a copy of the input, made inside the
  // work folder so that only a whole file is ever moved to the output.
  fs::path chosen = current;
  const bool is_input_copy = current == input;
  if (is_input_copy) {
    chosen = folder / kInputCopyFile;
    if (!fs::copy_file(input, chosen, fs::copy_options::overwrite_existing, error)) {
      remove_work_folder(folder);
      return FileOutcome::failed;
    }
  }
  const bool had_output = fs::exists(fs::symlink_status(output, error));
  fs::rename(chosen, output, error);
  if (error) {
    error.clear();
    fs::copy_file(chosen, output, fs::copy_options::overwrite_existing, error);
    if (error) {
      // A copy that broke off is no output.
      if (!had_output) {
        fs::remove(output, error);
      }
      remove_work_folder(folder);
      return FileOutcome::failed;
    }
  }
  remove_work_folder(folder);
  if (!fs::exists(output, error)) {
    return FileOutcome::failed;
  }
  finished.bytes_before = bytes_before;
  finished.bytes_after = is_input_copy ? bytes_before : file_bytes_or_zero(output);
  return FileOutcome::done;
}

}  // namespace

PdfCompressionLevel parse_compression_level(const std::optional<std::string>& preset) {
  if (!preset) {
    return PdfCompressionLevel::low;
  }
  const std::string lowered = text::ascii_lower(*preset);
  if (lowered == "low") {
    return PdfCompressionLevel::low;
  }
  if (lowered == "high") {
    return PdfCompressionLevel::high;
  }
  return PdfCompressionLevel::medium;
}

const PdfCompressionSettings& compression_settings(PdfCompressionLevel level) {
  return kLevels[static_cast<int>(level)];
}

Result<PdfCompressOptions> read_pdf_compress_options(const jobs::JobRequest& request) {
  if (request.inputs.empty()) {
    return make_error("Choose at least one PDF or folder.");
  }
  if (auto names = runtime::check_file_name_options(
          request.options, {"destination_suffix", "new_folder_name"});
      !names) {
    return std::move(names).take_error();
  }
  PdfCompressOptions options;
  options.inputs = request.inputs;
  options.output_dir = request.output_dir;
  DestinationOptions destination = read_destination_options(
      request.options, {.suffix = "-compressed", .new_folder_name = "compressed"});
  options.destination_mode = destination.mode;
  options.destination_suffix = std::move(destination.suffix);
  options.new_folder_name = std::move(destination.new_folder_name);
  options.unique_names = destination.unique_names;
  options.unique_marker = std::move(destination.unique_marker);
  options.level = parse_compression_level(request.preset);
  return options;
}

Result<PdfCompressPlan> plan_pdf_compress(const PdfCompressOptions& options) {
  auto expanded = expand_picked_pdfs(options.inputs, PickedFileRule::as_picked);
  if (!expanded) {
    return std::move(expanded).take_error();
  }
  std::vector<PickedPdf> entries = std::move(expanded).value();
  if (entries.empty()) {
    return make_error("No PDF files were found in the selected items.");
  }

  // Overwrite mode still keeps the outputs of one job apart, so the time stamp is taken on
  // first need there.
  JobOutputPlacer placer(entries, options.unique_names, PlannedOutputMatch::same_path,
                         options.unique_marker,
                         options.unique_names ? runtime::output_timestamp_text() : std::string());
  PdfCompressPlan plan;
  plan.outputs.reserve(entries.size());
  for (const PickedPdf& entry : entries) {
    fs::path output;
    switch (options.destination_mode) {
      case runtime::DestinationMode::in_place_suffix:
        output = suffixed_pdf_path(entry.file, options.destination_suffix);
        break;
      case runtime::DestinationMode::output_directory:
        if (!options.output_dir) {
          return make_error("Choose a folder for the compressed files.");
        }
        output = *options.output_dir / relative_output_path(entry);
        break;
      case runtime::DestinationMode::new_folder: {
        fs::path base = entry.from_folder ? entry.root : entry.file.parent_path();
        if (base.empty()) {
          base = entry.root;
        }
        output = base / options.new_folder_name / relative_output_path(entry);
        break;
      }
    }
    if (placer.names_input(output, entry.file)) {
      return make_error("Output path '" + text::path_to_text(output) +
                        "' would overwrite the input. Use a suffix or another output mode.");
    }
    plan.outputs.push_back(placer.place(std::move(output)));
  }
  plan.inputs.reserve(entries.size());
  plan.roots.reserve(entries.size());
  plan.from_folder.reserve(entries.size());
  for (PickedPdf& entry : entries) {
    plan.inputs.push_back(std::move(entry.file));
    plan.roots.push_back(std::move(entry.root));
    plan.from_folder.push_back(entry.from_folder);
  }
  plan.summary = "Make " + std::to_string(plan.inputs.size()) + " PDF input(s) smaller with the " +
                 compression_settings(options.level).label + " preset.";
  return plan;
}

std::string pdf_compress_output_root(const PdfCompressOptions& options,
                                     const PdfCompressPlan& plan) {
  return destination_output_root({.destination_mode = options.destination_mode,
                                  .output_dir = options.output_dir,
                                  .new_folder_name = options.new_folder_name,
                                  .inputs = plan.inputs,
                                  .outputs = plan.outputs,
                                  .bases = plan.roots,
                                  .from_folder = plan.from_folder});
}

std::vector<std::string> pdfcpu_optimize_args(const fs::path& source, const fs::path& target) {
  return {"optimize", runtime::helper_path_arg(source), runtime::helper_path_arg(target)};
}

std::vector<std::string> qpdf_structure_args(const fs::path& source, const fs::path& target) {
  return {"--warning-exit-0",      "--object-streams=generate", "--compress-streams=y",
          "--recompress-flate",    "--compression-level=9",     runtime::helper_path_arg(source),
          runtime::helper_path_arg(target)};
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
      "-dNOPAUSE",
      "-dQUIET",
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
  const std::string output_path =
      plan.outputs.empty() ? std::string() : text::path_to_text(plan.outputs.front());
  report_pdf_task_ready(context, plan.inputs.size(), true);

  RunTotals totals;
  for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
    if (context.is_cancelled()) {
      return stopped_run_result(plan.inputs, i, output_path, output_root, totals);
    }
    const CompressFileState state{.index = i,
                                  .total = plan.inputs.size(),
                                  .display_name = file_display_name(plan.inputs[i]),
                                  .bytes_saved = totals.bytes_saved()};
    FinishedFile finished;
    switch (compress_one(options, plan.inputs[i], plan.outputs[i], context, state, finished)) {
      case FileOutcome::stopped:
        return stopped_run_result(plan.inputs, i, output_path, output_root, totals);
      case FileOutcome::failed:
        totals.skipped_file_names.push_back(state.display_name);
        totals.skipped_file_reasons.push_back(finished.skip_reason.empty()
                                                  ? std::string(kNotWrittenReason)
                                                  : std::move(finished.skip_reason));
        break;
      case FileOutcome::done:
        totals.file_names.push_back(file_display_name(plan.outputs[i]));
        totals.file_bytes_before.push_back(finished.bytes_before);
        totals.file_bytes_after.push_back(finished.bytes_after);
        totals.bytes_before += finished.bytes_before;
        totals.bytes_after += finished.bytes_after;
        ++totals.successes;
        break;
    }
  }
  if (totals.successes == 0) {
    return jobs::failed_run_result(kNoneCompressedText);
  }
  jobs::RunResult finished;
  finished.ok = true;
  finished.message = "PDF compression finished.";
  finished.summary = plan.summary;
  jobs::RunResult result =
      with_run_totals(std::move(finished), output_path, output_root, plan.inputs.size(), totals);
  result.skipped_file_names = std::move(totals.skipped_file_names);
  result.skipped_file_reasons = std::move(totals.skipped_file_reasons);
  return result;
}

const jobs::ToolEntry& pdf_compress_tool() {
  static constexpr std::string_view kHelpers[] = {"pdfcpu", "qpdf", "gs"};
  static constexpr jobs::CliToolWords kWords[] = {{"pdf", "compress"}};
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<PdfCompressOptions, PdfCompressPlan>{
          .id = "pdf_compress",
          .display_name = "Make PDFs Smaller",
          .helpers = kHelpers,
          .activity_kind = state::ActivityToolKind::PdfCompress,
          .input_kind = runtime::InputKind::pdf,
          .cli_words = kWords,
          .read_options = read_pdf_compress_options,
          .plan = plan_pdf_compress,
          .run = run_pdf_compress,
          .id_family = kPdfToolFamily,
          .family_refusal = kPdfToolFamilyRefusal,
      });
  return entry;
}

}  // namespace corvanthel::tools
