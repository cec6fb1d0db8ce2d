/*
 * Answers the activity summary command by reading the history with the kinds the context's tools
 * record; a failed read passes its own error on in place of the JSON.
 */
#include "core/jobs/activity_summary.hpp"

#include <utility>

#include "core/jobs/job_manager.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/state/activity_history.hpp"

namespace corvanthel::jobs {

Result<Json> get_activity_summary_command(const commands::CommandContext& context,
                                          const commands::CommandArgs& /*args*/) {
  auto summary = state::activity_summary(10, activity_kinds(tools_of(context)));
  if (!summary) {
    return std::move(summary).take_error();
  }
  return state::to_json(summary.value());
}

}  // namespace corvanthel::jobs
