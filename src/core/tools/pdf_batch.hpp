// What the per-file PDF tools share: the stop text, option reading, picked folders expanded
// into PDFs, output names kept apart within one job, and the pending part of a stopped run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/result.hpp"

namespace corvanthel::tools {

inline constexpr const char* kPdfStoppedText = "You stopped this task before it finished.";

// The option's value as sent, `fallback` when the key is absent.
std::string request_option_or(const jobs::JobRequest& request, const std::string& key,
                              std::string fallback);

// The count, capped at the largest 32-bit unsigned value.
std::uint32_t clamp_u32(std::uint64_t value);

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

// The path an output keeps below an output folder: its place under the picked folder, else
// its display name.
std::filesystem::path relative_output_path(const PickedPdf& entry);

// How an output is matched against the job's planned outputs: component by component only, or
// also as the same existing file (links, "a/../a"). Inputs are always matched as files.
enum class PlannedOutputMatch { same_path, same_file };

// With `unique_names`, the next name no planned output and no existing file holds. Without,
// overwriting is for files that were there before the job: a name another output or an input
// of this job holds still moves on. `timestamp` is taken on first need.
std::filesystem::path place_output_in_job(std::filesystem::path output, bool unique_names,
                                          const std::vector<std::filesystem::path>& planned,
                                          PlannedOutputMatch planned_match,
                                          const std::vector<PickedPdf>& job_inputs,
                                          std::string& timestamp, const std::string& marker);

// Paths, names and sizes of the inputs from `from` on.
void add_pending_inputs(jobs::RunResult& result, const std::vector<std::filesystem::path>& inputs,
                        std::size_t from);

// The runner of a tool entry: the options read from the request, then the run.
template <typename Options>
jobs::RunResult run_read_options(Result<Options> options,
                                 jobs::RunResult (*run)(const Options&, const jobs::JobContext&),
                                 const jobs::JobContext& context) {
  if (!options) {
    return jobs::failed_run_result(options.error());
  }
  return run(*options, context);
}

}  // namespace corvanthel::tools
