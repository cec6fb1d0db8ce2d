#include "core/jobs/job_runner.hpp"

#include <exception>
#include <mutex>
#include <string>

#include "core/text.hpp"
#include "core/tools/pdf_compress.hpp"
#include "core/tools/pdf_password.hpp"
#include "core/tools/pdf_merge.hpp"
#include "core/tools/pdf_request.hpp"
#include "core/tools/pdf_split.hpp"

namespace corvanthel::jobs {

namespace {

// The dispatch table: one line per tool. A tool joins by adding its entry here (and the
// include of its header above); an id without a line is answered as unknown.
const std::vector<const ToolEntry*>& builtin_tool_entries() {
  static const std::vector<const ToolEntry*> table = {
      &tools::pdf_compress_tool(),
      &tools::pdf_password_tool(),
      &tools::pdf_merge_tool(),
      &tools::pdf_split_tool(),
  };
  return table;
}

std::mutex& test_entries_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<ToolEntry>& test_entries() {
  static std::vector<ToolEntry> entries;
  return entries;
}

// A copy of the test entry for `tool_id`, when one is registered.
std::optional<ToolEntry> find_test_entry(std::string_view tool_id) {
  const std::lock_guard<std::mutex> lock(test_entries_mutex());
  for (const ToolEntry& entry : test_entries()) {
    if (entry.id == tool_id) {
      return entry;
    }
  }
  return std::nullopt;
}

std::optional<ToolEntry> lookup(std::string_view tool_id) {
  if (auto entry = find_test_entry(tool_id)) {
    return entry;
  }
  if (const ToolEntry* entry = find_tool_entry(tool_id)) {
    return *entry;
  }
  return std::nullopt;
}

std::string quoted_message(std::string_view lead, std::string_view tool_id) {
  return std::string(lead) + " '" + std::string(tool_id) + "'.";
}

// The link-download check of a dry run.
Result<std::string> check_link_download(const JobRequest& request) {
  if (request.tool_id != "media_download") {
    return make_error(quoted_message("Unsupported media tool", request.tool_id));
  }
  if (request.urls.empty()) {
    return make_error("Add at least one URL to download.");
  }
  if (!request.output_dir) {
    return make_error("Choose where to save the new files.");
  }
  return "Download " + std::to_string(request.urls.size()) + " link(s).";
}

Result<std::string> dry_run_outcome(const JobRequest& request) {
  if (request.tool_id == "media_download") {
    return check_link_download(request);
  }
  if (auto entry = lookup(request.tool_id); entry && entry->dry_run != nullptr) {
    return entry->dry_run(request);
  }
  if (text::starts_with(request.tool_id, "pdf_")) {
    return make_error(quoted_message("Unsupported PDF tool", request.tool_id));
  }
  return check_link_download(request);
}

RunResult dry_run_branch(const JobRequest& request) {
  auto outcome = dry_run_outcome(request);
  if (!outcome) {
    RunResult result = failed_run_result(outcome.error());
    result.summary.clear();
    return result;
  }
  RunResult result;
  result.ok = true;
  result.message = "Dry run complete.";
  result.summary = std::move(outcome.value());
  if (request.output) {
    result.output_path = text::path_to_text(*request.output);
  } else if (request.output_dir) {
    result.output_path = text::path_to_text(*request.output_dir);
  }
  result.output_count = static_cast<std::int32_t>(request.inputs.size());
  return result;
}

RunResult real_run_branch(const JobRequest& request, const JobContext& context) {
  auto entry = lookup(request.tool_id);
  if (!entry || entry->run == nullptr) {
    RunResult result = failed_run_result(quoted_message("Unknown tool", request.tool_id));
    result.summary.clear();
    return result;
  }
  if (entry->check != nullptr) {
    auto checked = entry->check(request);
    if (!checked) {
      return failed_run_result(checked.error());
    }
    context.report(progress_at(std::move(checked.value()), 0.2F));
  }
  return entry->run(request, context);
}

}  // namespace

const ToolEntry* find_tool_entry(std::string_view tool_id) {
  for (const ToolEntry* entry : builtin_tool_entries()) {
    if (entry->id == tool_id) {
      return entry;
    }
  }
  return nullptr;
}

std::vector<const ToolEntry*> tool_entries() { return builtin_tool_entries(); }

void set_test_tool_entries(std::vector<ToolEntry> entries) {
  const std::lock_guard<std::mutex> lock(test_entries_mutex());
  test_entries() = std::move(entries);
}

RunResult run_job(const JobRequest& request, const JobContext& context) {
  try {
    context.report(progress_at("Preparing job...", 0.05F));
    if (context.is_cancelled()) {
      return cancelled_run_result("Job cancelled.");
    }
    if (context.dry_run) {
      return dry_run_branch(request);
    }
    return real_run_branch(request, context);
  } catch (...) {
    return failed_run_result("The job stopped unexpectedly.");
  }
}

}  // namespace corvanthel::jobs
