// One row of the tool list the core is handed: everything it knows of one tool, its stable id,
// names, the inputs it takes, its command-line words and its entry points.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/result.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/state/activity_history.hpp"

namespace corvanthel::jobs {

// A command-line "tool" word and "action" word that start the tool; an empty action matches
// any action word. A mode, when set, is the job's "mode" option.
struct CliToolWords {
  std::string_view tool;
  std::string_view action;
  std::string_view mode = {};
};

struct ToolEntry {
  std::string_view id;
  // Reads the tool's options and plans the job without changing anything; the plan summary.
  Result<std::string> (*dry_run)(const JobRequest& request) = nullptr;
  // Real runs only, when set: checked before `run`; an error fails the job, a summary is
  // reported at 0.2 before `run` begins.
  Result<std::string> (*check)(const JobRequest& request) = nullptr;
  // Reads the options, plans and runs the job; an option error is returned as
  // failed_run_result of its text, a stop on the flag as cancelled_run_result.
  RunResult (*run)(const JobRequest& request, const JobContext& context) = nullptr;
  // The helper programs a real run cannot do without; one that is not ready fails the job
  // before `check`, naming it and what provides it.
  std::span<const std::string_view> helpers = {};
  // The job's title in snapshots and the activity history.
  std::string_view display_name;
  // The kind its finished jobs are recorded under (Unknown: recorded as such).
  state::ActivityToolKind activity_kind = state::ActivityToolKind::Unknown;
  // The files input discovery accepts for it; none: the tool takes no discovered files.
  std::optional<runtime::InputKind> input_kind;
  // Its "visuals" input role takes pictures and video in place of `input_kind`.
  bool has_visuals_role = false;
  // The command-line words that start it, first match wins across the list.
  std::span<const CliToolWords> cli_words = {};
  // How the tool refuses a picked input, and a visual input, that no file can have ("{}" the
  // path); empty: check_request_paths' general wording.
  std::string_view unusable_input_text;
  std::string_view unusable_visual_text;
  // A dry run of an id that names no tool but begins with `id_family` is refused with
  // "{family_refusal} '{id}'."; other unknown ids get the runner's general refusal.
  std::string_view id_family;
  std::string_view family_refusal;
};

// The tools a job may run, handed to the job engine by its caller.
using ToolList = std::span<const ToolEntry>;

}  // namespace corvanthel::jobs
