// The split planner: which PDFs, where each one's outputs go and under which free base name.
#include "core/tools/pdf/pdf_split_plan.hpp"

#include <algorithm>
#include <system_error>

#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/text.hpp"
#include "core/tools/common/tool_paths.hpp"
#include "core/tools/pdf/pdf_request.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

// Both limits go into each picked folder's own walk, so they hold per folder and not for the whole
// pick. PDFs picked one by one never count against them.
constexpr std::uint64_t kMaxFolderFiles = 2500;
constexpr std::uint64_t kMaxFolderEntries = 1'000'000;
// The first try is the plain base name, so at most 499 stamped names follow before the search
// gives up.
constexpr int kMaxBaseCandidates = 500;

// Two paths count as the same when neither sorts before the other. This is the order
// collect_split_pdfs sorts by, so paths equal here stand side by side after the sort, which
// std::unique needs.
bool same_pdf_path(const fs::path& a, const fs::path& b) {
  return !runtime::path_order_less(a, b) && !runtime::path_order_less(b, a);
}

// A regular file "{base}_page-*.pdf" or "{base}_chunk-*.pdf" is already in the folder.
bool folder_holds_outputs_of(const fs::path& folder, const std::string& base) {
  // An empty folder path means the current directory. A folder that cannot be opened, such as an
  // output folder not made yet, counts as holding no outputs, so the base stays free.
  std::error_code error;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
  if (error) {
    return false;
  }
  const std::string page_prefix = base + "_page-";
  const std::string chunk_prefix = base + "_chunk-";
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      break;
    }
    // An entry whose type cannot be read is passed over like a subfolder; it does not end the
    // search.
    std::error_code entry_error;
    if (!it->is_regular_file(entry_error) || entry_error) {
      continue;
    }
    const std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name) || !text::ends_with(name, ".pdf")) {
      continue;
    }
    // Both kinds of name block the base whatever mode runs now: "report_chunk-2.pdf" on disk keeps
    // a page split from using "report". What follows the prefix is not read, so
    // "report_page-old.pdf" blocks it too. The prefixes must match the names split_page_file and
    // split_chunk_file build.
    if (text::starts_with(name, page_prefix) || text::starts_with(name, chunk_prefix)) {
      return true;
    }
  }
  return false;
}

// The first candidate that no earlier planned PDF uses in the same folder and that matches no
// earlier split output on disk; none when every candidate clashes.
std::optional<std::string> free_base_name(const PdfSplitPlan& plan, const fs::path& folder,
                                          const std::string& first_base,
                                          const std::string& unique_marker) {
  // The marker is cleaned before it becomes part of a file name. When nothing is left, its
  // underscore goes too, so the name has no doubled separator.
  const std::string marker = runtime::clean_unique_marker(unique_marker);
  const std::string marker_part = marker.empty() ? std::string() : marker + "_";
  std::string candidate = first_base;
  for (int attempt = 0; attempt < kMaxBaseCandidates; ++attempt) {
    bool clashes = false;
    // Nothing is written while planning, so the disk cannot show a clash between two PDFs of one
    // run. When a/report.pdf and b/report.pdf both go to one folder, only the names already in the
    // plan keep the second off "report".
    for (std::size_t i = 0; i < plan.folders.size() && !clashes; ++i) {
      clashes = plan.base_names[i] == candidate && runtime::same_output_path(plan.folders[i], folder);
    }
    if (!clashes) {
      clashes = folder_holds_outputs_of(folder, candidate);
    }
    if (!clashes) {
      return candidate;
    }
    // With first base "report" and marker "ab" the tries run "report", "report_ab_TIME",
    // "report_ab_TIME_1", "report_ab_TIME_2". Each is built anew from the first base, so parts do
    // not pile up, and the counter tells apart tries that read the same time.
    const std::string timestamp = runtime::output_timestamp_text();
    candidate = first_base + "_" + marker_part + timestamp;
    if (attempt > 0) {
      candidate += "_" + std::to_string(attempt);
    }
  }
  return std::nullopt;
}

}  // namespace

const char* split_mode_label(SplitMode mode) {
  switch (mode) {
    case SplitMode::specific_pages:
      return "specific pages";
    case SplitMode::every_n_pages:
      return "every-N pages";
    case SplitMode::all_pages:
      break;
  }
  return "all pages";
}

namespace {

// ASCII letters lowered, nothing trimmed: "specific"/"specific_pages", "every_n"/
// "every_n_pages"/"chunk"; everything else is all pages.
constexpr jobs::OptionChoice kSplitModeChoices[] = {
    {"all_pages", static_cast<int>(SplitMode::all_pages)},
    {"specific_pages", static_cast<int>(SplitMode::specific_pages)},
    {"specific", static_cast<int>(SplitMode::specific_pages)},
    {"every_n_pages", static_cast<int>(SplitMode::every_n_pages)},
    {"every_n", static_cast<int>(SplitMode::every_n_pages)},
    {"chunk", static_cast<int>(SplitMode::every_n_pages)},
};

constexpr jobs::OptionChoice kExtractImagesTexts[] = {{"1"}, {"true"}};

// Pictures numbered simply (1) for "simple" and "simple_number", ASCII case ignored.
constexpr jobs::OptionChoice kImageNameModeChoices[] = {
    {"original_filename_suffix", 0},
    {"simple_number", 1},
    {"simple", 1},
};

// One table serves both the declared options and the reader below, so a key added here reaches
// both. The pages_per_chunk maximum is the largest 32-bit value, which the cast in
// read_pdf_split_options relies on.
constexpr auto kPdfSplitOptions = with_destination<kPdfSplitDestination>({
    {.key = "split_mode",
     .kind = jobs::OptionKind::choice,
     .is_case_insensitive = true,
     .choices = kSplitModeChoices},
    {.key = "specific_pages"},
    // A whole number too large for 32 bits, read as 2, would split into groups the user never
    // asked for.
    {.key = "pages_per_chunk",
     .kind = jobs::OptionKind::whole_number,
     .default_number = 2,
     .other_number = 2,
     .max_number = 4294967295,
     .too_large_refusal = "Choose at most 4294967295 pages per group."},
    {.key = "extract_images", .kind = jobs::OptionKind::flag, .choices = kExtractImagesTexts},
    {.key = "image_name_mode",
     .kind = jobs::OptionKind::choice,
     .is_case_insensitive = true,
     .choices = kImageNameModeChoices},
});

}  // namespace

std::span<const jobs::OptionDeclaration> pdf_split_option_declarations() {
  return kPdfSplitOptions;
}

// The checks come before any value is taken: inputs first, then the option table, then the
// destination. The first failure is returned and no half-filled options leave this function.
Result<PdfSplitOptions> read_pdf_split_options(const jobs::JobRequest& request) {
  if (request.inputs.empty()) {
    return make_error(kChoosePdfsText);
  }
  const jobs::JobOptions read = jobs::read_job_options(request, kPdfSplitOptions);
  if (auto checked = read.check(); !checked) {
    return std::move(checked).take_error();
  }
  Result<Destination> destination = read_destination(read, kPdfSplitDestination);
  if (!destination) {
    return std::move(destination).take_error();
  }
  PdfSplitOptions options;
  options.inputs = request.inputs;
  options.destination = std::move(destination.value());
  options.split_mode = read.choice<SplitMode>("split_mode");
  options.specific_pages = read.text("specific_pages");
  // The narrowing loses nothing at the top end, since check() has already refused numbers above 32
  // bits. The lower bound of 2 is tested later, in read_split_pages.
  options.pages_per_chunk = static_cast<std::uint32_t>(read.number("pages_per_chunk"));
  options.extract_images = read.flag("extract_images");
  options.simple_number_images = read.code("image_name_mode") != 0;
  return options;
}

std::string path_display_name(const fs::path& path) {
  // A path ending in a separator, such as "/data/", has an empty last component, so the whole path
  // is shown instead.
  const fs::path name = path.filename();
  return text::path_to_text(name.empty() ? path : name);
}

std::string split_output_stem(const fs::path& pdf) {
  // Only the last extension is dropped: "a.b.pdf" gives "a.b". Several PDFs may fall back to
  // "output"; free_base_name then keeps them apart.
  const std::string stem = pdf.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) {
    return "output";
  }
  return stem;
}

// The page number is not padded: page 3 of "report" becomes "report_page-3.pdf".
fs::path split_page_file(const fs::path& folder, std::string_view base, std::uint32_t page) {
  return folder / (std::string(base) + "_page-" + std::to_string(page) + ".pdf");
}

fs::path split_chunk_file(const fs::path& folder, std::string_view base, std::uint64_t chunk) {
  return folder / (std::string(base) + "_chunk-" + std::to_string(chunk) + ".pdf");
}

std::optional<std::uint32_t> probe_pdf_page_count(const fs::path& pdf) {
  runtime::HelperCommand command(
      runtime::resolve_helper_path("qpdf", runtime::default_bundle_root()));
  command.args = {"--show-npages", runtime::helper_path_arg(pdf)};
  auto capture = runtime::run_helper_to_end(command);
  // qpdf exits with 3 when it only had warnings, so a PDF it merely warns about gives no count
  // here either. add_split_pdf stores that as 0, not known.
  if (!capture.ok() || capture->exit_code != 0) {
    return std::nullopt;
  }
  return text::parse_unsigned_32(text::trim(text::to_valid_utf8_lossy(capture->stdout_text)));
}

namespace {

// The PDFs of the picked files and folders, sorted and each once; a picked file that is not a
// PDF joins `skipped`.
Result<std::vector<fs::path>> collect_split_pdfs(const std::vector<fs::path>& inputs,
                                                 std::vector<fs::path>& skipped) {
  std::vector<fs::path> pdfs;
  for (const fs::path& input : inputs) {
    std::error_code error;
    const fs::file_status status = fs::status(input, error);
    if (!error && fs::is_directory(status)) {
      auto walk = runtime::collect_input_files(
          input, runtime::InputKind::pdf,
          {.max_files = kMaxFolderFiles, .max_entries = kMaxFolderEntries});
      // One folder that cannot be walked ends the whole plan, with the walk's own message; the
      // PDFs gathered so far are dropped.
      if (walk.failure) {
        return make_error(walk.failure->message);
      }
      if (walk.scan) {
        pdfs.insert(pdfs.end(), walk.scan->files.begin(), walk.scan->files.end());
      }
    } else if (runtime::is_supported_input_file(input, runtime::InputKind::pdf)) {
      pdfs.push_back(input);
    } else {
      // A picked path that is missing or cannot be looked up is an error, while an existing file
      // of another type is only set aside.
      if (error || !fs::exists(status)) {
        return make_error("Split input '" + text::path_to_text(input) + "' does not exist.");
      }
      skipped.push_back(input);
    }
  }
  // The sort must come first, because std::unique drops only neighbours. A PDF picked by itself
  // and again through its folder is then planned once. The order also decides which of two
  // clashing PDFs keeps the plain name.
  runtime::sort_in_path_order(pdfs);
  pdfs.erase(std::unique(pdfs.begin(), pdfs.end(), same_pdf_path), pdfs.end());
  return pdfs;
}

// The chunk size and the page list the split mode asks for.
Result<void> read_split_pages(const PdfSplitOptions& options, PdfSplitPlan& plan) {
  // The bound applies in every-N mode only, so a small number left in the option does not stop the
  // other modes.
  if (options.split_mode == SplitMode::every_n_pages && options.pages_per_chunk < 2) {
    return make_error("Choose at least 2 pages per group.");
  }
  if (options.split_mode == SplitMode::specific_pages) {
    auto pages = parse_specific_pages(options.specific_pages);
    if (!pages.ok()) {
      return std::move(pages).take_error();
    }
    plan.pages = std::move(pages.value());
  }
  return ok_result();
}

// One PDF's place in the plan: its folder (beside it, or the output folder), its free base name
// and the names that follow.
Result<void> add_split_pdf(const PdfSplitOptions& options, const fs::path& pdf,
                           PdfSplitPlan& plan) {
  const Destination& destination = options.destination;
  // In place, each PDF has its own parent folder; otherwise all share the output root, which
  // plan_pdf_split must have set before this runs.
  const fs::path folder =
      destination.is_in_place() ? parent_or_dot(pdf) : fs::path(plan.output_root);
  std::uint32_t count = 0;
  // All-pages mode skips the qpdf run per PDF and leaves the count at 0, which readers of the plan
  // must take as not known, never as an empty PDF.
  if (options.split_mode != SplitMode::all_pages) {
    count = probe_pdf_page_count(pdf).value_or(0);
  }
  // The suffix joins before the search, so the name tested for clashes is the one the outputs
  // really carry.
  const std::string first_base = split_output_stem(pdf) + destination.name_suffix();
  auto base = free_base_name(plan, folder, first_base, destination.unique_marker);
  if (!base) {
    return make_error("Could not find free output names for '" + path_display_name(pdf) +
                      "' in '" + text::path_to_text(folder) +
                      "'. Move earlier split files away and try again.");
  }
  // The parallel lists grow only after the last failure exit, one entry each, so an index stays
  // valid across all of them.
  plan.inputs.push_back(pdf);
  plan.folders.push_back(folder);
  plan.split_patterns.push_back(folder / (*base + "_page-%d.pdf"));
  // With simple numbering, PDFs sharing a folder also share one "images" folder; otherwise
  // "report" gets its own "report_images".
  plan.image_folders.push_back(folder /
                               (options.simple_number_images ? "images" : *base + "_images"));
  // The base is moved from last because the pattern and the image folder above still read it.
  plan.base_names.push_back(std::move(*base));
  plan.page_counts.push_back(count);
  return ok_result();
}

}  // namespace

std::string split_page_missing_text(std::uint32_t page, const fs::path& pdf,
                                    std::uint32_t page_count) {
  return "Page " + std::to_string(page) + " is not in '" + path_display_name(pdf) +
         "' (that PDF has " + std::to_string(page_count) + " page(s)).";
}

namespace {

// Each asked page lies inside every PDF whose page count is known.
Result<void> check_pages_in_pdfs(const PdfSplitPlan& plan) {
  for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
    const std::uint32_t count = plan.page_counts[i];
    // Without this skip a count of 0 would put every asked page past the end and refuse a PDF
    // whose length is merely unknown.
    if (count == 0) {
      continue;
    }
    // One PDF that is too short refuses the whole run: asking for page 9 fails if any PDF is known
    // to have 5 pages, even when the others are longer.
    if (auto missing = plan.pages.first_page_above(count)) {
      return make_error(split_page_missing_text(*missing, plan.inputs[i], count));
    }
  }
  return ok_result();
}

}  // namespace

// The steps run from cheap to costly and stop at the first failure: destination, PDFs, page
// choice, then names and page counts for each PDF. A failure returns no plan at all.
Result<PdfSplitPlan> plan_pdf_split(const PdfSplitOptions& options) {
  if (options.inputs.empty()) {
    return make_error("Split requires at least one PDF file or folder.");
  }
  PdfSplitPlan plan;
  if (!options.destination.is_in_place()) {
    Result<fs::path> folder = options.destination.output_folder();
    if (!folder) {
      return std::move(folder).take_error();
    }
    plan.output_root = runtime::path_text_trimmed(folder.value());
  }
  auto pdfs = collect_split_pdfs(options.inputs, plan.skipped_inputs);
  if (!pdfs) {
    return std::move(pdfs).take_error();
  }
  if (pdfs->empty()) {
    // No skipped files means the picked folders held no PDFs; otherwise files were picked but none
    // of them was a PDF.
    if (plan.skipped_inputs.empty()) {
      return make_error("No PDF files were found in the selected files and folders.");
    }
    return make_error("Split did not have any PDF files left to process.");
  }
  // A bad page list or group size is refused here, before qpdf is started once per PDF in the loop
  // below.
  if (auto pages = read_split_pages(options, plan); !pages) {
    return std::move(pages).take_error();
  }
  // Each PDF is named against those added before it, so this must stay one after another, in
  // sorted order.
  for (const fs::path& pdf : *pdfs) {
    if (auto added = add_split_pdf(options, pdf, plan); !added) {
      return std::move(added).take_error();
    }
  }
  if (options.split_mode == SplitMode::specific_pages) {
    // This needs the counts the loop has just filled in, and the page list, which is set in this
    // mode only.
    if (auto fits = check_pages_in_pdfs(plan); !fits) {
      return std::move(fits).take_error();
    }
  }
  plan.pages_per_chunk = options.pages_per_chunk;
  plan.extract_images = options.extract_images;
  plan.simple_number_images = options.simple_number_images;
  plan.split_mode = options.split_mode;
  // PDFs are counted after duplicates were dropped, and the set-aside picks are added: 3 PDFs and
  // 1 text file give 4.
  plan.files_discovered = static_cast<std::uint32_t>(plan.inputs.size() + plan.skipped_inputs.size());
  plan.summary = "Split " + std::to_string(plan.inputs.size()) + " PDF input(s) using " +
                 split_mode_label(plan.split_mode) + ".";
  return plan;
}

}  // namespace corvanthel::tools
