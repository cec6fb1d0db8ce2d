// One row of the tool list the core is handed: everything it knows of one tool, its stable id,
// names, the inputs it takes, its command-line words, how its jobs are recorded and answered,
// its own commands and its entry points. A tool declares its row as a ToolSpec typed by its
// options and plan; tool_entry() composes the row's dry run and real run from the tool's
// reader, planner and runner.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/commands/command.hpp"
#include "core/jobs/job_options.hpp"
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
  std::function<Result<std::string>(const JobRequest& request)> dry_run;
  // Real runs only, when set: checked before `run`; an error fails the job, a summary is
  // reported at 0.2 before `run` begins.
  std::function<Result<std::string>(const JobRequest& request)> check;
  // Reads the options, plans and runs the job; an option error is returned as
  // failed_run_result of its text, a stop on the flag as cancelled_run_result.
  std::function<RunResult(const JobRequest& request, const JobContext& context)> run;
  // The helper programs a real run cannot do without; one that is not ready fails the job
  // before `check`, naming it and what provides it.
  std::span<const std::string_view> helpers = {};
  // The job's title in snapshots and the activity history.
  std::string_view display_name;
  // The kind its finished jobs are recorded under in the activity history, and whether they
  // count as space saved (the unknown kind: none of its own).
  state::ActivityKind activity_kind = state::kUnknownActivityKind;
  // The run result's key its payload (RunResult::payload) is written under; empty: none.
  std::string_view result_key;
  // Commands of its own beside its jobs; the command table lists them after its own rows.
  std::span<const commands::CommandRow> commands = {};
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
  // The option keys it reads, as its reader reads them; a dry run lists them as read
  // (list_read_options) and names the keys sent beside them (list_ignored_options).
  std::span<const OptionDeclaration> options = {};
  // When set, shapes the history record the engine made of a run of it (its own fields in
  // `record.own_fields`), given the run's result.
  void (*shape_activity_record)(state::ActivityRecord& record, const RunResult& result) = nullptr;
};

// The tool's declared options as read from the request.
inline std::vector<ReadOption> list_read_options(const ToolEntry& tool, const JobRequest& request) {
  return read_job_options(request, tool.options).listing();
}

// The keys of the request's options the tool does not read, in key order.
inline std::vector<std::string> list_ignored_options(const ToolEntry& tool,
                                                     const JobRequest& request) {
  return unread_option_keys(request, tool.options);
}

// The tools a job may run, handed to the job engine by its caller.
using ToolList = std::span<const ToolEntry>;

// The kinds of the tools' records, for reading the activity history.
inline std::vector<state::ActivityKind> activity_kinds(ToolList tools) {
  std::vector<state::ActivityKind> kinds;
  for (const ToolEntry& entry : tools) {
    if (entry.activity_kind != state::kUnknownActivityKind) {
      kinds.push_back(entry.activity_kind);
    }
  }
  return kinds;
}

// The keys of the tools' result payloads, in the list's order: every run result writes them.
inline std::vector<std::string_view> result_payload_keys(ToolList tools) {
  std::vector<std::string_view> keys;
  for (const ToolEntry& entry : tools) {
    if (!entry.result_key.empty()) {
      keys.push_back(entry.result_key);
    }
  }
  return keys;
}

// What a tool's own file declares: its facts as in ToolEntry, and its entry points typed by its
// options and plan. A Plan is its summary text, or a record with a `summary`.
template <typename Options, typename Plan>
struct ToolSpec {
  std::string_view id;
  std::string_view display_name;
  std::span<const std::string_view> helpers = {};
  state::ActivityKind activity_kind = state::kUnknownActivityKind;
  std::string_view result_key = {};
  std::span<const commands::CommandRow> commands = {};
  std::optional<runtime::InputKind> input_kind;
  bool has_visuals_role = false;
  std::span<const CliToolWords> cli_words = {};
  // Its entry points: the option reader, the planner and the runner.
  Result<Options> (*read_options)(const JobRequest& request) = nullptr;
  Result<Plan> (*plan)(const Options& options) = nullptr;
  RunResult (*run)(const Options& options, const JobContext& context) = nullptr;
  // A real run plans first too: a planning error fails the job, the summary is reported at 0.2
  // before `run` begins.
  bool is_planned_before_run = false;
  // When set, the dry run is this check of the request in place of reading and planning.
  Result<std::string> (*dry_run_check)(const JobRequest& request) = nullptr;
  std::string_view unusable_input_text = {};
  std::string_view unusable_visual_text = {};
  std::string_view id_family = {};
  std::string_view family_refusal = {};
  // The option keys read_options reads, each with its kind, default and rule for other values.
  std::span<const OptionDeclaration> options = {};
  void (*shape_activity_record)(state::ActivityRecord& record, const RunResult& result) = nullptr;
};

namespace detail {

template <typename Options, typename Plan>
Result<std::string> planned_summary(const ToolSpec<Options, Plan>& spec,
                                    const JobRequest& request) {
  Result<Options> options = spec.read_options(request);
  if (!options) {
    return std::move(options).take_error();
  }
  Result<Plan> planned = spec.plan(*options);
  if (!planned) {
    return std::move(planned).take_error();
  }
  if constexpr (std::is_same_v<Plan, std::string>) {
    return std::move(planned.value());
  } else {
    return std::move(planned.value().summary);
  }
}

}  // namespace detail

// The row of a tool: its dry run reads the options and plans (or runs the tool's own check),
// its real run reads the options and runs; an option error fails the job with its text. An
// entry point the tool lacks stays empty, which the tool table's test refuses.
template <typename Options, typename Plan>
ToolEntry tool_entry(const ToolSpec<Options, Plan>& spec) {
  ToolEntry entry{
      .id = spec.id,
      .helpers = spec.helpers,
      .display_name = spec.display_name,
      .activity_kind = spec.activity_kind,
      .result_key = spec.result_key,
      .commands = spec.commands,
      .input_kind = spec.input_kind,
      .has_visuals_role = spec.has_visuals_role,
      .cli_words = spec.cli_words,
      .unusable_input_text = spec.unusable_input_text,
      .unusable_visual_text = spec.unusable_visual_text,
      .id_family = spec.id_family,
      .family_refusal = spec.family_refusal,
      .options = spec.options,
      .shape_activity_record = spec.shape_activity_record,
  };
  const bool can_plan = spec.read_options != nullptr && spec.plan != nullptr;
  if (spec.dry_run_check != nullptr) {
    entry.dry_run = spec.dry_run_check;
  } else if (can_plan) {
    entry.dry_run = [spec](const JobRequest& request) {
      return detail::planned_summary(spec, request);
    };
  }
  if (spec.is_planned_before_run && can_plan) {
    entry.check = [spec](const JobRequest& request) {
      return detail::planned_summary(spec, request);
    };
  }
  if (spec.read_options == nullptr || spec.run == nullptr) {
    return entry;
  }
  entry.run = [spec](const JobRequest& request, const JobContext& context) {
    Result<Options> options = spec.read_options(request);
    if (!options) {
      return failed_run_result(options.error());
    }
    RunResult result = spec.run(*options, context);
    if (result.payload) {
      result.payload_key = spec.result_key;
    }
    return result;
  };
  return entry;
}

}  // namespace corvanthel::jobs
