// The split run: per PDF, its pages through qpdf, then optionally its pictures through pdfcpu.
#include "core/tools/pdf/pdf_split.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/platform/private_files.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/pdf/pdf_batch.hpp"
#include "core/tools/pdf/pdf_request.hpp"
#include "core/tools/common/tool_batch.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;
using jobs::JobContext;
using jobs::RunResult;

namespace {

std::int32_t clamp_i32(std::uint64_t value) {
  return static_cast<std::int32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

bool same_path(const fs::path& a, const fs::path& b) {
  return !runtime::path_order_less(a, b) && !runtime::path_order_less(b, a);
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::uint64_t step_total(const PdfSplitPlan& plan) {
  const std::uint64_t pictures = plan.extract_images ? 1 : 0;
  const std::uint64_t pdfs = plan.inputs.size();
  std::uint64_t total = 0;
  switch (plan.split_mode) {
    case SplitMode::all_pages:
      total = pdfs * (1 + pictures);
      break;
    case SplitMode::specific_pages: {
      // Up to 2^32 pages per PDF: saturate rather than wrap.
      const std::uint64_t per_pdf = plan.pages.size() + pictures;
      total = pdfs == 0 ? 0
              : per_pdf > std::numeric_limits<std::uint64_t>::max() / pdfs
                  ? std::numeric_limits<std::uint64_t>::max()
                  : pdfs * per_pdf;
      break;
    }
    case SplitMode::every_n_pages: {
      const std::uint64_t per_chunk = std::max<std::uint32_t>(plan.pages_per_chunk, 2);
      for (std::uint32_t count : plan.page_counts) {
        total += pictures;
        if (count > 0) {
          total += (count + per_chunk - 1) / per_chunk;
        }
      }
      break;
    }
  }
  return std::max<std::uint64_t>(total, 1);
}

// Progress state of one run.
struct StepCounter {
  const JobContext& context;
  std::uint32_t total = 1;
  std::uint64_t completed = 0;

  void report(const std::string& current_file, const std::string& message) const {
    // A PDF whose count was only read during the run can add steps the total did not foresee.
    report_split_progress(context.progress, std::min(clamp_u32(completed), total), total,
                          current_file, message);
  }
};

// One qpdf page-selection run, "--empty --pages IN RANGE -- OUT", through a partial file that
// takes OUT's name once it is whole.
SplitPiecesWrite write_page_range(const fs::path& input, const std::string& range,
                                  const fs::path& output, const runtime::CancelFlag& cancel) {
  SplitPiecesWrite write;
  const runtime::OutputCheck check = [&write, &output](const fs::path& partial) {
    auto whole = check_whole_pdf(partial, output);
    if (!whole) {
      write.write_error = whole.error();
    }
    return whole;
  };
  write.outcome = runtime::run_helper_writing(
      "qpdf", output,
      {"--warning-exit-0", "--empty", "--pages", runtime::helper_path_arg(input), range, "--",
       runtime::helper_path_arg(output)},
      cancel, {}, check);
  // The partial file could not be made or take the name: the runner's own words, not qpdf's.
  if (write.outcome.is_failed() && !write.write_error &&
      write.outcome.message.starts_with("Could not write '")) {
    write.write_error = write.outcome.message;
  }
  if (write.outcome.is_ok()) {
    write.kept.push_back(output);
  }
  return write;
}

// The page number of a piece qpdf wrote along a pattern: the digits between `prefix` and
// `suffix` of its name.
std::optional<std::uint64_t> split_piece_number(const std::string& name, const std::string& prefix,
                                                const std::string& suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !text::starts_with(name, prefix) ||
      !text::ends_with(name, suffix)) {
    return std::nullopt;
  }
  const std::string_view digits =
      std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoull(std::string(digits));
}

// The page number after "{stem}_" at the start of the name, when it reads as a u32.
std::optional<std::uint32_t> page_in_picture_name(const std::string& name, std::string_view stem) {
  const std::string prefix = std::string(stem) + "_";
  if (!text::starts_with(name, prefix)) {
    return std::nullopt;
  }
  std::size_t end = prefix.size();
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') {
    ++end;
  }
  if (end == prefix.size()) {
    return std::nullopt;
  }
  return text::parse_unsigned_32(std::string_view(name).substr(prefix.size(), end - prefix.size()));
}

// Renames the pictures pdfcpu has just added to the folder; files that were there before the
// extraction keep their names.
std::optional<RunResult> rename_new_pictures(const fs::path& folder,
                                             const std::vector<fs::path>& before,
                                             const std::string& stem, bool simple_number,
                                             const std::string& marker) {
  auto after = files_in_folder(folder);
  if (!after.ok()) {
    return jobs::failed_run_result("Could not inspect extracted images in '" +
                                   text::path_to_text(folder) + "': " + after.error());
  }
  std::vector<fs::path> created;
  for (const fs::path& file : *after) {
    const bool was_there = std::any_of(before.begin(), before.end(),
                                       [&file](const fs::path& old) { return same_path(old, file); });
    if (!was_there) {
      created.push_back(file);
    }
  }
  runtime::sort_in_path_order(created);

  const std::string timestamp = runtime::output_timestamp_text();
  runtime::PlannedOutputs recorded;
  std::uint32_t position = 0;
  for (const fs::path& file : created) {
    ++position;
    const fs::path wanted =
        folder / extracted_picture_name(file, stem, position, simple_number);
    if (same_path(wanted, file)) {
      recorded.add(file);
      continue;
    }
    const fs::path target = runtime::make_unique_output_path(wanted, recorded, timestamp, marker);
    std::error_code error;
    fs::rename(file, target, error);
    if (error) {
      return jobs::failed_run_result("Could not rename extracted image '" +
                                     path_display_name(file) + "' to '" +
                                     path_display_name(target) + "': " + error.message());
    }
    recorded.add(target);
  }
  return std::nullopt;
}

// None when every piece is a file on disk; else what is missing, naming its folder.
std::optional<std::string> missing_pieces_text(const std::vector<fs::path>& piece_paths) {
  std::vector<const fs::path*> missing;
  for (const fs::path& piece : piece_paths) {
    std::error_code error;
    if (!fs::is_regular_file(piece, error)) {
      missing.push_back(&piece);
    }
  }
  if (missing.empty()) {
    return std::nullopt;
  }
  const fs::path folder = missing.front()->parent_path();
  if (auto gone = runtime::gone_folder_text(folder)) {
    return gone;
  }
  const std::string first = path_display_name(*missing.front());
  if (missing.size() == 1) {
    return "The split file '" + first + "' is no longer in '" + text::path_to_text(folder) +
           "'. Another program may have moved or deleted it.";
  }
  return std::to_string(missing.size()) + " of the " + std::to_string(piece_paths.size()) +
         " split files, '" + first + "' among them, are no longer where they were written ('" +
         text::path_to_text(folder) + "'). Another program may have moved or deleted them.";
}

Result<void> create_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return make_error(error.message());
  }
  return ok_result();
}

}  // namespace

runtime::HelperOutcome run_qpdf_split_pages(const fs::path& input, const fs::path& pattern,
                                            const runtime::CancelFlag& cancel) {
  return runtime::run_helper("qpdf",
                             {"--warning-exit-0", "--split-pages", runtime::helper_path_arg(input),
                              runtime::helper_path_arg(pattern)},
                             cancel);
}

SplitPiecesWrite split_pages_whole(const fs::path& input, const fs::path& pattern,
                                   const runtime::CancelFlag& cancel) {
  SplitPiecesWrite write;
  // The reserved partial file's name is the pattern's with a partial tag before it: qpdf
  // writes the pieces under that tag, and the reservation keeps the tag this run's own.
  auto reserved = runtime::PartialOutput::create(pattern);
  if (!reserved) {
    write.outcome = runtime::HelperOutcome::failed(reserved.error());
    write.write_error = reserved.error();
    return write;
  }
  const std::string pattern_name = pattern.filename().string();
  const std::string partial_name = reserved->path().filename().string();
  const std::size_t marker = pattern_name.find("%d");
  if (marker == std::string::npos || !text::ends_with(partial_name, pattern_name)) {
    write.write_error = "Could not write '" + text::path_to_text(pattern.parent_path()) +
                        "': the file names are too long.";
    write.outcome = runtime::HelperOutcome::failed(*write.write_error);
    return write;
  }
  const std::string tag = partial_name.substr(0, partial_name.size() - pattern_name.size());
  const std::string prefix = tag + pattern_name.substr(0, marker);
  const std::string suffix = pattern_name.substr(marker + 2);
  write.outcome = run_qpdf_split_pages(input, reserved->path(), cancel);

  const fs::path folder = reserved->path().parent_path();
  std::vector<std::pair<std::uint64_t, fs::path>> pieces;
  if (auto listed = files_in_folder(folder.empty() ? fs::path(".") : folder)) {
    for (fs::path& file : *listed) {
      if (auto number = split_piece_number(file.filename().string(), prefix, suffix)) {
        pieces.emplace_back(*number, std::move(file));
      }
    }
  }
  std::sort(pieces.begin(), pieces.end());
  for (const auto& [number, piece] : pieces) {
    const fs::path name = folder / piece.filename().string().substr(tag.size());
    auto whole = check_whole_pdf(piece, name);
    std::error_code error;
    if (whole) {
      fs::rename(piece, name, error);
      if (!error) {
        write.kept.push_back(name);
        continue;
      }
      whole = make_error("Could not write '" + text::path_to_text(name) +
                         "': " + error.message() + ".");
    }
    fs::remove(piece, error);
    // A stopped or failed run leaves its last piece cut short; a run called a success does not.
    if (write.outcome.is_ok() && !write.write_error) {
      write.write_error = whole.error();
    }
  }
  return write;
}

std::optional<std::uint32_t> count_split_page_files(const fs::path& pattern) {
  const std::string last = pattern.filename().string();
  if (!text::is_valid_utf8(last)) {
    return std::nullopt;
  }
  const std::size_t marker = last.find("%d");
  if (marker == std::string::npos) {
    return std::nullopt;
  }
  const std::string prefix = last.substr(0, marker);
  const std::string suffix = last.substr(marker + 2);
  if (!pattern.has_parent_path()) {
    return std::nullopt;
  }
  std::error_code error;
  fs::directory_iterator it(pattern.parent_path(), error);
  if (error) {
    return std::nullopt;
  }
  std::uint32_t count = 0;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      break;
    }
    const std::string name = text::path_to_text(it->path().filename());
    if (name.size() >= prefix.size() + suffix.size() && text::starts_with(name, prefix) &&
        text::ends_with(name, suffix)) {
      ++count;
    }
  }
  return count;
}

void report_split_progress(const jobs::ProgressSink& sink, std::uint32_t completed,
                           std::uint32_t total, const std::string& current_file,
                           const std::string& message) {
  if (!sink) {
    return;
  }
  jobs::JobProgress update;
  update.message = message;
  const float fraction = total == 0 ? 0.0F
                                    : static_cast<float>(completed) / static_cast<float>(total);
  update.progress = fraction * 0.9F + 0.05F;
  update.completed_files = completed;
  update.total_files = total;
  update.current_file = current_file;
  sink(update);
}

void record_split_failure(const fs::path& input, std::string_view failure_text,
                          SplitFailures& failures) {
  const std::string lowered = text::ascii_lower(failure_text);
  const std::string path_text = text::path_to_text(input);
  if (lowered.find("password") != std::string::npos ||
      lowered.find("encrypted") != std::string::npos) {
    failures.password_failures.push_back(path_text);
  } else {
    failures.read_failures.push_back(path_text);
  }
  failures.failed_paths.insert(input);
  const std::string name = path_display_name(input);
  if (!contains(failures.skipped_names, name)) {
    failures.skipped_names.push_back(name);
    failures.skipped_reasons.push_back(pdf_skip_reason(input, failure_text));
  }
}

bool is_known_failed_input(const fs::path& input, const SplitFailures& failures) {
  return failures.failed_paths.count(input) > 0;
}

std::string split_failure_message(const SplitFailures& failures) {
  if (!failures.password_failures.empty()) {
    return "None of the selected PDFs could be split. Some files need a password.";
  }
  if (!failures.read_failures.empty()) {
    return "None of the selected PDFs could be split. Some files could not be read.";
  }
  if (!failures.skipped_names.empty()) {
    return "None of the selected PDFs could be split. Some files were not PDFs.";
  }
  return "None of the selected PDFs could be split.";
}

Result<std::vector<fs::path>> files_in_folder(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) {
    return make_error(error.message());
  }
  std::vector<fs::path> files;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      break;
    }
    std::error_code entry_error;
    if (it->is_regular_file(entry_error) && !entry_error) {
      files.push_back(it->path());
    }
  }
  return files;
}

std::string extracted_picture_name(const fs::path& picture, std::string_view stem,
                                   std::uint32_t position, bool simple_number) {
  const std::string name = text::path_to_text(picture.filename());
  const std::uint32_t page = page_in_picture_name(name, stem).value_or(position);
  std::string wanted =
      simple_number ? std::to_string(page) : std::string(stem) + "-" + std::to_string(page);
  const std::string extension = text::path_to_text(picture.extension());
  if (extension.size() > 1) {
    wanted += extension;
  }
  return wanted;
}

RunResult run_pdf_split(const PdfSplitOptions& options, const JobContext& context) {
  if (context.is_cancelled()) {
    return jobs::cancelled_run_result(kTaskStoppedText);
  }
  auto planned = plan_pdf_split(options);
  if (!planned.ok()) {
    return jobs::failed_run_result(planned.error());
  }
  const PdfSplitPlan& plan = *planned;
  if (!plan.output_root.empty() && !create_folder(fs::path(plan.output_root)).ok()) {
    return jobs::failed_run_result("Could not create output directory '" + plan.output_root +
                                   "'.");
  }

  StepCounter steps{.context = context, .total = clamp_u32(step_total(plan))};
  const std::string timestamp = runtime::output_timestamp_text();
  std::uint64_t bytes_before = 0;
  for (const fs::path& pdf : plan.inputs) {
    bytes_before += runtime::file_size_or_zero(pdf);
  }
  {
    jobs::JobProgress ready;
    ready.message = kPdfTaskReadyMessage;
    ready.progress = kPdfTaskReadyProgress;
    ready.completed_files = 0;
    ready.total_files = steps.total;
    context.report(ready);
  }

  SplitFailures failures;
  for (const fs::path& skipped : plan.skipped_inputs) {
    failures.skipped_names.push_back(path_display_name(skipped));
    failures.skipped_reasons.push_back("This file is not a PDF.");
  }

  RunResult result;
  std::uint64_t output_count = 0;
  std::vector<std::string> split_names;
  std::vector<std::string> split_notes;  // parallel to split_names
  std::optional<platform::PrivateTempDir> repair_folder;
  // Every piece this run put under its name: what a stop or a failed write leaves and names.
  std::vector<std::string> pieces;
  std::vector<fs::path> piece_paths;
  // The folders this run has written into: one that disappears is not made again.
  std::vector<fs::path> used_folders;
  auto keep_pieces = [&pieces, &piece_paths](const SplitPiecesWrite& write) {
    for (const fs::path& piece : write.kept) {
      pieces.push_back(path_display_name(piece));
      piece_paths.push_back(piece);
    }
  };
  auto with_pieces = [&pieces, &failures, &plan](RunResult ended) {
    ended.output_count = clamp_i32(pieces.size());
    ended.file_names = pieces;
    ended.output_root = plan.output_root;
    ended.skipped_file_names = failures.skipped_names;
    ended.skipped_file_reasons = failures.skipped_reasons;
    return ended;
  };
  auto stopped_result = [&with_pieces]() {
    return with_pieces(jobs::cancelled_run_result(kTaskStoppedText));
  };

  for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
    const fs::path& input = plan.inputs[i];
    const fs::path& folder = plan.folders[i];
    const std::string& base = plan.base_names[i];
    const std::string name = path_display_name(input);
    if (context.is_cancelled()) {
      return stopped_result();
    }
    if (is_known_failed_input(input, failures)) {
      continue;
    }
    std::error_code status_error;
    if (!fs::is_regular_file(input, status_error)) {
      failures.read_failures.push_back(text::path_to_text(input));
      failures.failed_paths.insert(input);
      failures.skipped_names.push_back(name);
      failures.skipped_reasons.push_back("The file could not be found.");
      continue;
    }
    const bool is_used_folder = std::any_of(used_folders.begin(), used_folders.end(),
                                            [&folder](const fs::path& used) {
                                              return same_path(used, folder);
                                            });
    if (is_used_folder) {
      if (auto gone = runtime::gone_folder_text(folder)) {
        return with_pieces(jobs::failed_run_result(*gone));
      }
    } else {
      if (!create_folder(folder).ok()) {
        return jobs::failed_run_result("Could not create output directory '" +
                                       text::path_to_text(folder) + "'.");
      }
      used_folders.push_back(folder);
    }
    std::uint32_t count = plan.page_counts[i];
    // The file qpdf reads the pages from: the PDF itself, or a copy Ghostscript repaired when
    // qpdf cannot read the PDF but Ghostscript can.
    fs::path source = input;
    bool is_rewritten = false;
    if (count == 0) {
      const std::optional<std::uint32_t> probed = probe_pdf_page_count(input);
      count = probed.value_or(0);
      // A file qpdf reads with warnings is split as qpdf reads it: a repaired copy renders
      // no better and may lose its links and form fields.
      std::optional<QpdfPageCount> read;
      if (!probed) {
        read = count_pages_with_qpdf(input);
        count = read ? read->pages : 0;
      }
      if (!probed && (!read || read->pages == 0)) {
        if (!repair_folder) {
          if (auto made = platform::PrivateTempDir::create(".corvanthel-split-")) {
            repair_folder = std::move(made.value());
          }
        }
        if (repair_folder) {
          const fs::path copy = repair_folder->path() / ("repaired-" + std::to_string(i) + ".pdf");
          const GhostscriptRewrite rewrite = rewrite_with_ghostscript(input, copy, context.cancel);
          if (rewrite.outcome.is_cancelled()) {
            return stopped_result();
          }
          if (rewrite.is_written) {
            source = copy;
            count = rewrite.page_count;
            is_rewritten = true;
          }
        }
      }
    }

    std::uint64_t written = 0;
    runtime::PlannedOutputs placed;
    const bool single_pages = plan.split_mode == SplitMode::all_pages ||
                              (plan.split_mode == SplitMode::every_n_pages && count == 0);
    // Keeps a write's whole pieces and answers whether this file goes on; a stop or a refused
    // write ends the job (`ended`), a failed read ends this file.
    std::optional<RunResult> ended;
    const auto settle = [&](const SplitPiecesWrite& write) {
      keep_pieces(write);
      if (write.outcome.is_cancelled()) {
        ended = stopped_result();
      } else if (auto gone = write.outcome.is_ok() ? std::optional<std::string>()
                                                   : runtime::gone_folder_text(folder)) {
        ended = with_pieces(jobs::failed_run_result(*gone));
      } else if (write.write_error) {
        ended = with_pieces(jobs::failed_run_result(*write.write_error));
      } else if (write.outcome.is_failed()) {
        record_split_failure(input, write.outcome.message, failures);
      } else {
        return true;
      }
      return false;
    };
    if (plan.split_mode == SplitMode::specific_pages) {
      plan.pages.for_each_page([&](std::uint32_t page) {
        if (context.is_cancelled()) {
          ended = stopped_result();
          return false;
        }
        steps.report(name, "Extracting page " + std::to_string(page) + " from " + name + ".");
        const fs::path output = runtime::make_unique_output_path(
            split_page_file(folder, base, page), placed, timestamp, options.unique_marker);
        const SplitPiecesWrite write =
            write_page_range(source, std::to_string(page), output, context.cancel);
        if (!settle(write)) {
          return false;
        }
        placed.add(output);
        ++written;
        ++steps.completed;
        return true;
      });
      if (ended) {
        return *ended;
      }
    } else if (!single_pages) {
      const std::uint64_t per_chunk = std::max<std::uint32_t>(plan.pages_per_chunk, 2);
      std::uint64_t chunk = 0;
      for (std::uint64_t start = 1; start <= count; start += per_chunk) {
        const std::uint64_t end = std::min<std::uint64_t>(start + per_chunk - 1, count);
        const std::string range = start == end ? std::to_string(start)
                                               : std::to_string(start) + "-" + std::to_string(end);
        if (context.is_cancelled()) {
          return stopped_result();
        }
        steps.report(name, "Writing pages " + range + " from " + name + ".");
        ++chunk;
        const fs::path output = runtime::make_unique_output_path(
            split_chunk_file(folder, base, chunk), placed, timestamp, options.unique_marker);
        const SplitPiecesWrite write = write_page_range(source, range, output, context.cancel);
        if (!settle(write)) {
          if (ended) {
            return *ended;
          }
          break;
        }
        placed.add(output);
        ++written;
        ++steps.completed;
      }
    } else {
      if (plan.split_mode == SplitMode::all_pages) {
        steps.report(name, "Splitting " + name + " into separate pages.");
      }
      const SplitPiecesWrite write =
          split_pages_whole(source, plan.split_patterns[i], context.cancel);
      if (!settle(write)) {
        if (ended) {
          return *ended;
        }
        continue;
      }
      written = write.kept.size();
      ++steps.completed;
    }
    if (is_known_failed_input(input, failures)) {
      continue;
    }

    // A file that yields no page at all (qpdf reads no page in it, with or without a
    // complaint) is skipped with that reason, not passed over in silence.
    if (written == 0) {
      if (auto gone = runtime::gone_folder_text(folder)) {
        return with_pieces(jobs::failed_run_result(*gone));
      }
      record_split_failure(input, "", failures);
      continue;
    }
    if (result.output_path.empty()) {
      result.output_path = text::path_to_text(folder);
    }
    split_names.push_back(name);
    split_notes.push_back(is_rewritten ? "It was damaged: a repaired copy was split, which may "
                                         "lack its links and form fields."
                                       : "");
    output_count += written;

    if (!plan.extract_images) {
      continue;
    }
    if (context.is_cancelled()) {
      return stopped_result();
    }
    const fs::path& pictures = plan.image_folders[i];
    std::error_code exists_error;
    const bool pictures_existed = fs::exists(fs::symlink_status(pictures, exists_error));
    if (!create_folder(pictures).ok()) {
      return jobs::failed_run_result("Could not create image output directory '" +
                                     text::path_to_text(pictures) + "'.");
    }
    auto before = files_in_folder(pictures);
    if (!before.ok()) {
      return jobs::failed_run_result("Could not inspect extracted images in '" +
                                     text::path_to_text(pictures) + "': " + before.error());
    }
    steps.report(name, "Saving pictures from " + name + ".");
    auto outcome = runtime::run_helper("pdfcpu",
                                       {"extract", "-mode", "image", "--",
                                        runtime::helper_path_arg(source),
                                        runtime::helper_path_arg(pictures)},
                                       context.cancel);
    if (outcome.is_cancelled()) {
      return stopped_result();
    }
    if (outcome.is_failed()) {
      if (!pictures_existed) {
        std::error_code ignored;
        fs::remove(pictures, ignored);  // only when it is still empty
      }
      record_split_failure(input, outcome.message, failures);
      continue;
    }
    if (auto failed = rename_new_pictures(pictures, *before, split_output_stem(input),
                                          plan.simple_number_images, options.unique_marker)) {
      return *failed;
    }
    ++steps.completed;
  }

  if (output_count == 0) {
    return with_pieces(jobs::failed_run_result(split_failure_message(failures)));
  }
  // Every piece counted must still be on disk: another program may have moved or removed some.
  if (auto missing = missing_pieces_text(piece_paths)) {
    std::vector<std::string> still_there;
    for (const fs::path& piece : piece_paths) {
      std::error_code error;
      if (fs::is_regular_file(piece, error)) {
        still_there.push_back(path_display_name(piece));
      }
    }
    pieces = std::move(still_there);
    return with_pieces(jobs::failed_run_result(*missing));
  }
  {
    jobs::JobProgress last;
    last.message = "Finished splitting the selected PDF files.";
    last.progress = 0.95F;
    last.completed_files = steps.total;
    last.total_files = steps.total;
    context.report(last);
  }

  result.ok = true;
  result.message = "PDF pages split into separate files.";
  result.summary = plan.summary;
  if (!plan.output_root.empty()) {
    result.output_root = plan.output_root;
  } else if (!result.output_path.empty()) {
    result.output_root = result.output_path;
  } else if (plan.inputs.front().has_parent_path()) {
    result.output_root = text::path_to_text(plan.inputs.front().parent_path());
  }
  result.output_count = clamp_i32(output_count);
  result.bytes_before = static_cast<std::int64_t>(bytes_before);
  result.bytes_after = 0;
  result.files_discovered = static_cast<std::int32_t>(plan.files_discovered);
  result.file_names = std::move(split_names);
  if (std::any_of(split_notes.begin(), split_notes.end(),
                  [](const std::string& note) { return !note.empty(); })) {
    result.file_notes = std::move(split_notes);
  }
  result.skipped_file_names = std::move(failures.skipped_names);
  result.skipped_file_reasons = std::move(failures.skipped_reasons);
  return result;
}

const jobs::ToolEntry& pdf_split_tool() {
  static constexpr std::string_view kHelpers[] = {"qpdf"};
  static constexpr jobs::CliToolWords kWords[] = {{"pdf", "split"}};
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<PdfSplitOptions, PdfSplitPlan>{
          .id = "pdf_split",
          .display_name = "Split PDFs",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "pdf_split", .json_name = "PdfSplit"},
          .input_kind = runtime::InputKind::pdf,
          .cli_words = kWords,
          .read_options = read_pdf_split_options,
          .plan = plan_pdf_split,
          .run = run_pdf_split,
          .unusable_input_text = "Split input '{}' does not exist.",
          .id_family = kPdfToolFamily,
          .family_refusal = kPdfToolFamilyRefusal,
          .options = pdf_split_option_declarations(),
      });
  return entry;
}

}  // namespace corvanthel::tools
