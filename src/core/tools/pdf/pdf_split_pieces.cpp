// qpdf writing a split's pieces: a page range or every page, each piece whole before it takes
// its name, and given its source's layer settings by pdfcpu when asked.
#include "core/tools/pdf/pdf_split_pieces.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/runtime/output_rules.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/pdf/pdf_batch.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

// Pieces per pdfcpu run that puts layer settings into them.
constexpr std::size_t kLayeredPiecesPerRun = 256;

// pdfcpu puts the layer settings of `source` into each piece (a file of the source's pages in
// the list beside it, "3" or "2-5"), rewriting it in place; false when it could not.
bool keep_layers_in_pieces(const fs::path& source,
                           const std::vector<std::pair<fs::path, std::string>>& pieces,
                           const runtime::CancelFlag& cancel) {
  for (std::size_t start = 0; start < pieces.size(); start += kLayeredPiecesPerRun) {
    std::vector<std::string> args = {"keep-layers", "--", runtime::helper_path_arg(source)};
    for (std::size_t i = start; i < std::min(pieces.size(), start + kLayeredPiecesPerRun); ++i) {
      args.push_back(runtime::helper_path_arg(pieces[i].first));
      args.push_back(pieces[i].second);
    }
    if (!runtime::run_helper("pdfcpu", std::move(args), cancel).is_ok()) {
      return false;
    }
  }
  return true;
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

}  // namespace

runtime::HelperOutcome run_qpdf_split_pages(const fs::path& input, const fs::path& pattern,
                                            const runtime::CancelFlag& cancel) {
  return runtime::run_helper("qpdf",
                             {"--warning-exit-0", "--split-pages", runtime::helper_path_arg(input),
                              runtime::helper_path_arg(pattern)},
                             cancel);
}

bool has_layer_settings(const fs::path& file, const runtime::CancelFlag& cancel) {
  // The catalog may stand in an object stream, where its keys are packed out of sight.
  if (!holds_any_key(file, {"/OCProperties", "/OutputIntents", "/ObjStm"})) {
    return false;
  }
  bool has_settings = false;
  runtime::StreamSinks sinks;
  sinks.on_stdout_line = [&has_settings](std::string_view line) {
    has_settings = has_settings || text::trim(line) == "layers";
  };
  const runtime::HelperOutcome probe = runtime::run_helper(
      "pdfcpu", {"keep-layers", "--", runtime::helper_path_arg(file)}, cancel, sinks);
  return probe.is_ok() && has_settings;
}

SplitPiecesWrite write_page_range(const fs::path& input, const std::string& range,
                                  const fs::path& output, const runtime::CancelFlag& cancel,
                                  const std::string& marker, bool keeps_layers) {
  SplitPiecesWrite write;
  const runtime::OutputCheck check = [&](const fs::path& partial) {
    if (keeps_layers && !keep_layers_in_pieces(input, {{partial, range}}, cancel)) {
      write.are_layers_lost = true;
    }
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
      cancel, {}, check, {.replaces = false, .marker = marker});
  // The partial file could not be made or take the name: the runner's own words, not qpdf's.
  if (write.outcome.is_failed() && !write.write_error &&
      write.outcome.message.starts_with("Could not write '")) {
    write.write_error = write.outcome.message;
  }
  if (write.outcome.is_ok()) {
    write.kept.push_back(write.outcome.placed.empty() ? output : write.outcome.placed);
  }
  return write;
}

SplitPiecesWrite split_pages_whole(const fs::path& input, const fs::path& pattern,
                                   const runtime::CancelFlag& cancel, const std::string& marker,
                                   bool keeps_layers) {
  SplitPiecesWrite write;
  const fs::path folder = pattern.parent_path();
  const std::string pattern_name = pattern.filename().string();
  const std::size_t at = pattern_name.find("%d");
  if (at == std::string::npos) {
    write.write_error = "Could not write '" + text::path_to_text(folder) + "'.";
    write.outcome = runtime::HelperOutcome::failed(*write.write_error);
    return write;
  }
  auto work = runtime::create_split_work_folder(folder.empty() ? fs::path(".") : folder);
  if (!work) {
    write.write_error = runtime::output_write_failure_text(pattern, work.error_number);
    write.outcome = runtime::HelperOutcome::failed(*write.write_error);
    return write;
  }
  const std::string prefix = pattern_name.substr(0, at);
  const std::string suffix = pattern_name.substr(at + 2);
  write.outcome = run_qpdf_split_pages(input, work->path / pattern_name, cancel);

  std::vector<std::pair<std::uint64_t, fs::path>> pieces;
  if (auto listed = files_in_folder(work->path)) {
    for (fs::path& file : *listed) {
      if (auto number = split_piece_number(file.filename().string(), prefix, suffix)) {
        pieces.emplace_back(*number, std::move(file));
      }
    }
  }
  std::sort(pieces.begin(), pieces.end());
  if (keeps_layers && write.outcome.is_ok() && !pieces.empty()) {
    std::vector<std::pair<fs::path, std::string>> layered;
    for (const auto& [number, piece] : pieces) {
      layered.emplace_back(piece, std::to_string(number));
    }
    write.are_layers_lost = !keep_layers_in_pieces(input, layered, cancel);
  }
  for (const auto& [number, piece] : pieces) {
    const fs::path name = folder / piece.filename();
    std::string refusal;
    if (auto whole = check_whole_pdf(piece, name); !whole) {
      refusal = whole.error();
    } else if (auto placed = runtime::place_finished_file(
                   piece, name, {.replaces = false, .marker = marker})) {
      write.kept.push_back(*placed);
      continue;
    } else {
      refusal = placed.error();
    }
    // A stopped or failed run leaves its last piece cut short; a run called a success does not.
    if (write.outcome.is_ok() && !write.write_error) {
      write.write_error = std::move(refusal);
    }
  }
  std::error_code ignored;
  fs::remove_all(work->path, ignored);
  return write;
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

}  // namespace corvanthel::tools
