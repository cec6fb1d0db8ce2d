// Splitting PDFs, before any work: the options read from a job request, the plan with its output
// folders and unique base names, and the qpdf page-count probe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_request.hpp"
#include "core/result.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/tools/common/destination_options.hpp"
#include "core/tools/pdf/pdf_page_ranges.hpp"

namespace corvanthel::tools {

enum class SplitMode { all_pages = 0, specific_pages = 1, every_n_pages = 2 };

// "all pages", "specific pages", "every-N pages".
const char* split_mode_label(SplitMode mode);

// The option keys read_pdf_split_options reads.
std::span<const jobs::OptionDeclaration> pdf_split_option_declarations();

// Into one folder (a new folder too), straight in it, or in place with the suffix (trimmed,
// "-split" when blank); names are always kept apart, and the root is no folder.
inline constexpr DestinationDefaults kPdfSplitDestination{
    .mode = runtime::DestinationMode::output_directory,
    .suffix = "-split",
    .suffix_use = SuffixUse::in_place_only,
    .new_folder_use = NewFolderUse::as_output_folder,
    .keeps_tree_in_folder = false,
    .no_folder_text = "Split requires an output folder.",
    .has_conflict_mode = false,
    .refuses_root_folder = true};

struct PdfSplitOptions {
  std::vector<std::filesystem::path> inputs;
  Destination destination;
  SplitMode split_mode = SplitMode::all_pages;
  std::string specific_pages;
  std::uint32_t pages_per_chunk = 2;
  bool extract_images = false;
  bool simple_number_images = false;
};

Result<PdfSplitOptions> read_pdf_split_options(const jobs::JobRequest& request);

// The first six lists are parallel: one entry per planned PDF, in processing order.
struct PdfSplitPlan {
  std::vector<std::filesystem::path> inputs;
  std::vector<std::filesystem::path> folders;
  std::vector<std::string> base_names;
  std::vector<std::filesystem::path> split_patterns;  // folder / "{base}_page-%d.pdf"
  std::vector<std::filesystem::path> image_folders;
  std::vector<std::uint32_t> page_counts;  // 0: not read
  PageList pages;                          // specific-pages mode only
  std::uint32_t pages_per_chunk = 2;
  bool extract_images = false;
  bool simple_number_images = false;
  SplitMode split_mode = SplitMode::all_pages;
  std::vector<std::filesystem::path> skipped_inputs;  // picked files that are not PDFs
  std::string output_root;                            // folder modes only
  std::uint32_t files_discovered = 0;
  std::string summary;
};

// Reads folders and runs the page-count probe; writes nothing.
Result<PdfSplitPlan> plan_pdf_split(const PdfSplitOptions& options);

// qpdf --show-npages; nothing when qpdf cannot start, fails or prints anything but a number.
std::optional<std::uint32_t> probe_pdf_page_count(const std::filesystem::path& pdf);

// "Page {page} is not in '{name}' (that PDF has {page_count} page(s))."
std::string split_page_missing_text(std::uint32_t page, const std::filesystem::path& pdf,
                                    std::uint32_t page_count);

// The last component as text, else the whole path as text.
std::string path_display_name(const std::filesystem::path& path);

// The file stem as text; "output" when there is none or it is not valid UTF-8.
std::string split_output_stem(const std::filesystem::path& pdf);

// The made-unique names of one PDF's outputs, before uniqueness.
std::filesystem::path split_page_file(const std::filesystem::path& folder, std::string_view base,
                                      std::uint32_t page);
std::filesystem::path split_chunk_file(const std::filesystem::path& folder, std::string_view base,
                                       std::uint64_t chunk);

}  // namespace corvanthel::tools
