/*
 * Takes one request from its first progress report to a RunResult. run_job opens the cancel scope,
 * checks the paths, then picks the dry or the real branch; both look the tool up by id in the
 * caller's list. Refusals travel as Result errors and become failed results, while a stop met
 * deeper down arrives as an exception, which run_job turns into a cancelled result.
 */
#include "core/jobs/job_runner.hpp"

#include <string>

#include "core/platform/file_names.hpp"
#include "core/runtime/cancel_flag.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"

namespace corvanthel::jobs {

namespace {

std::string quoted_message(std::string_view lead, std::string_view tool_id) {
  return std::string(lead) + " '" + std::string(tool_id) + "'.";
}

// A tool's own plan; an id that names none is refused by the family it begins with, if any.
Result<std::string> dry_run_outcome(const JobRequest& request, const ToolEntry* entry,
                                    ToolList tools) {
  if (entry != nullptr && entry->dry_run != nullptr) {
    return entry->dry_run(request);
  }
  // Reached also by a known tool without a dry run. The first row whose family fits wins: with the
  // family "pdf-" and the refusal "Unknown PDF tool", the id pdf-x gives "Unknown PDF tool
  // 'pdf-x'."
  for (const ToolEntry& row : tools) {
    if (!row.id_family.empty() && text::starts_with(request.tool_id, row.id_family)) {
      return make_error(quoted_message(row.family_refusal, request.tool_id));
    }
  }
  return make_error(quoted_message("Unsupported media tool", request.tool_id));
}

// The plan, or the refusal without a summary; for a known tool, with what it read.
RunResult dry_run_branch(const JobRequest& request, ToolList tools) {
  const ToolEntry* entry = find_tool_entry(tools, request.tool_id);
  auto outcome = dry_run_outcome(request, entry, tools);
  RunResult result;
  if (!outcome) {
    result = failed_run_result(outcome.error());
    result.summary.clear();
  } else {
    result.ok = true;
    result.message = "Dry run complete.";
    result.summary = std::move(outcome.value());
    // A single output wins over a folder; with neither, output_path stays empty.
    if (request.output) {
      result.output_path = text::path_to_text(*request.output);
    } else if (request.output_dir) {
      result.output_path = text::path_to_text(*request.output_dir);
    }
    // Counts the inputs, not the files a run would write, so a job of URLs alone plans 0.
    result.output_count = static_cast<std::int32_t>(request.inputs.size());
  }
  // Stands outside the branches above, so a refused plan also shows how its options were read.
  if (entry != nullptr) {
    result.read_options = list_read_options(*entry, request);
    result.ignored_options = list_ignored_options(*entry, request);
  }
  return result;
}

RunResult real_run_branch(const JobRequest& request, const JobContext& context,
                          ToolList tools) {
  const ToolEntry* entry = find_tool_entry(tools, request.tool_id);
  if (!entry || entry->run == nullptr) {
    RunResult result = failed_run_result(quoted_message("Unknown tool", request.tool_id));
    result.summary.clear();
    return result;
  }
  // The first helper that is not ready ends the job, before the tool's check or run has started.
  for (const std::string_view helper : entry->helpers) {
    if (!runtime::is_helper_ready(helper, runtime::default_bundle_root())) {
      return failed_run_result(runtime::helper_missing_text(helper));
    }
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

// The pointer leads into the caller's list and is good only as long as that list. With an id
// listed twice the first row wins.
const ToolEntry* find_tool_entry(ToolList tools, std::string_view tool_id) {
  for (const ToolEntry& entry : tools) {
    if (entry.id == tool_id) {
      return &entry;
    }
  }
  return nullptr;
}

namespace {

Result<void> check_paths(const std::vector<std::filesystem::path>& paths,
                         std::string_view wording) {
  for (const std::filesystem::path& path : paths) {
    // Asked before each path, so a long list can still be stopped partway; the stop leaves as an
    // exception for run_job to catch.
    runtime::stop_if_job_cancelled();
    if (!platform::can_name_file(path.native())) {
      return make_error(unusable_path_text(path, wording));
    }
  }
  return ok_result();
}

Result<void> check_optional_path(const std::optional<std::filesystem::path>& path) {
  if (path && !platform::can_name_file(path->native())) {
    return make_error(unusable_path_text(*path));
  }
  return ok_result();
}

}  // namespace

Result<void> check_request_paths(const JobRequest& request, const ToolEntry* tool) {
  // An empty wording, from a null tool or an entry without its own, selects the general text in
  // unusable_path_text.
  const std::string_view input_wording = tool != nullptr ? tool->unusable_input_text : "";
  const std::string_view visual_wording = tool != nullptr ? tool->unusable_visual_text : "";
  if (auto checked = check_paths(request.inputs, input_wording); !checked) {
    return checked;
  }
  if (auto checked = check_paths(request.visual_inputs, visual_wording); !checked) {
    return checked;
  }
  // A second pass, begun only once the names in both lists have passed, so special_input_refusal
  // is never handed an unusable path. The output paths come last: a device among the inputs is
  // refused before a bad output name.
  for (const auto* paths : {&request.inputs, &request.visual_inputs}) {
    for (const std::filesystem::path& path : *paths) {
      runtime::stop_if_job_cancelled();
      if (auto refusal = runtime::special_input_refusal(path)) {
        return make_error(std::move(*refusal));
      }
    }
  }
  if (auto checked = check_optional_path(request.output); !checked) {
    return checked;
  }
  return check_optional_path(request.output_dir);
}

RunResult run_job(const JobRequest& request, const JobContext& context, ToolList tools) {
  // Declared outside the try, so the scope still stands while the handlers below build their
  // result.
  const runtime::JobCancelScope cancel_scope(context.cancel);
  try {
    context.report(progress_at("Preparing job...", 0.05F));
    if (context.is_cancelled()) {
      return cancelled_run_result("Job cancelled.");
    }
    if (auto usable = check_request_paths(request, find_tool_entry(tools, request.tool_id));
        !usable) {
      // As a tool's own refusal: a dry run's failure carries no summary.
      RunResult result = failed_run_result(usable.error());
      if (context.dry_run) {
        result.summary.clear();
      }
      return result;
    }
    if (context.dry_run) {
      return dry_run_branch(request, tools);
    }
    return real_run_branch(request, context, tools);
  } catch (const runtime::JobStopped&) {
    return cancelled_run_result(runtime::kTaskStoppedText);
  } catch (const runtime::UniqueNameSearchError& error) {
    // This error covers both a stop and a real failure; is_stopped tells them apart.
    return error.is_stopped() ? cancelled_run_result(error.text())
                              : failed_run_result(error.text());
  } catch (...) {
    return failed_run_result(kJobStoppedUnexpectedlyText);
  }
}

}  // namespace corvanthel::jobs
