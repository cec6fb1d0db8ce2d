// The command table: one row per command, then each tool's own commands; bodies live in their
// subsystems.
#include "core/app/command_table.hpp"

#include <iterator>
#include <vector>

#include "core/app/app_info.hpp"
#include "core/app/cli_mode.hpp"
#include "core/app/edit_templates.hpp"
#include "core/app/preferences.hpp"
#include "core/app/recipes.hpp"
#include "core/bootstrap/readiness.hpp"
#include "core/bootstrap/setup_session.hpp"
#include "core/jobs/activity_summary.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/jobs/tool_input.hpp"
#include "core/runtime/runtime_commands.hpp"
#include "core/tools/housekeeping/path_commands.hpp"
#include "core/tools/tool_table.hpp"
#include "core/update/installer_handoff.hpp"
#include "core/update/update_check.hpp"

namespace corvanthel::app {
namespace {

using commands::CommandRow;
using commands::CommandThread;

// Joins the fixed rows below with the commands each tool brings along, and answers lookups and
// calls by name from that one list. The list is built at the first request and kept for the life
// of the process. The three functions at the end add no logic of their own: each passes the list
// to the dispatcher's function of the same name. A new general command needs a row here, while a
// tool's command comes in through its entry in the tool table.
constexpr CommandThread serial = CommandThread::serial;
constexpr CommandThread pool = CommandThread::pool;

// The fields are the command's name, the thread it runs on, its function, and a function for a
// lost worker. The pool rows each give that last function and the serial rows pass null, so a
// command moved from one kind to the other needs its last field changed too.
const CommandRow kCommands[] = {
    {"get_app_info", serial, get_app_info_command, nullptr},
    {"get_preferences", serial, get_preferences_command, nullptr},
    {"save_preferences", serial, save_preferences_command, nullptr},
    {"get_activity_summary", serial, jobs::get_activity_summary_command, nullptr},
    {"get_audio_templates", serial, get_audio_templates_command, nullptr},
    {"get_video_templates", serial, get_video_templates_command, nullptr},
    {"run_cli", serial, run_cli_command, nullptr},
    {"dry_run_recipe", serial, dry_run_recipe_command, nullptr},
    {"open_full_disk_access_settings", serial, open_full_disk_access_settings_command, nullptr},
    {"start_job", serial, jobs::start_job_command, nullptr},
    {"cancel_job", serial, jobs::cancel_job_command, nullptr},
    {"get_job_state", serial, jobs::get_job_state_command, nullptr},
    {"clear_job", serial, jobs::clear_job_command, nullptr},
    {"scan_tool_input", pool, jobs::scan_tool_input_command,
     runtime::scan_tool_input_lost_worker},
    {"get_helper_resolution", serial, runtime::get_helper_resolution_command, nullptr},
    {"get_catalog_snapshot", serial, runtime::get_catalog_snapshot_command, nullptr},
    {"get_bundled_catalog_text", serial, runtime::get_bundled_catalog_text_command, nullptr},
    {"ensure_helpers_ready", pool, bootstrap::ensure_helpers_ready_command,
     bootstrap::ensure_helpers_ready_lost_worker},
    {"verify_helpers_ready", pool, bootstrap::verify_helpers_ready_command,
     bootstrap::verify_helpers_ready_lost_worker},
    {"finalize_bootstrap", serial, bootstrap::finalize_bootstrap_command, nullptr},
    {"prepare_bootstrap_plan", serial, bootstrap::prepare_bootstrap_plan_command, nullptr},
    {"begin_bootstrap_download", serial, bootstrap::begin_bootstrap_download_command, nullptr},
    {"append_bootstrap_download", serial, bootstrap::append_bootstrap_download_command, nullptr},
    {"install_bootstrap_artifact", serial, bootstrap::install_bootstrap_artifact_command,
     nullptr},
    {"check_update", serial, update::check_update_command, nullptr},
    {"check_update_remote", pool, update::check_update_remote_command,
     update::check_update_remote_lost},
    {"begin_install_update_command", pool, update::begin_install_update_command,
     update::begin_install_update_lost},
    {"get_update_log_path", serial, update::get_update_log_path_command, nullptr},
    {"stat_paths", serial, tools::stat_paths_command, nullptr},
    {"reveal_path_in_folder", serial, tools::reveal_path_in_folder_command, nullptr},
};

}  // namespace

commands::CommandTable command_table() {
  // A function static is initialized once, even when two threads make the first call together, so
  // the lambda does not run again and later calls reuse the same rows.
  static const std::vector<CommandRow> table = [] {
    std::vector<CommandRow> rows(std::begin(kCommands), std::end(kCommands));
    // The tools' rows follow the fixed ones, in the order of the tool table. Nothing here looks
    // for a name that occurs twice, so a tool's command needs a name that no other row uses.
    for (const jobs::ToolEntry& entry : tools::tool_table()) {
      rows.insert(rows.end(), entry.commands.begin(), entry.commands.end());
    }
    return rows;
  }();
  return table;
}

// Looks in the same list that the two calls below use, so a name found here is resolved against
// the very rows they dispatch from.
const commands::CommandRow* find_command(std::string_view name) {
  return commands::find_command(command_table(), name);
}

// The callback is moved on to the dispatcher and not called here. The returned bool is the
// dispatcher's own, unchanged.
bool dispatch_command(const commands::CommandContext& context, std::string_view name,
                      const Json& args, commands::AnswerFn answer) {
  return commands::dispatch_command(command_table(), context, name, args, std::move(answer));
}

// Takes no callback, unlike dispatch_command: the command's answer or error is the return value.
Result<Json> invoke_command(const commands::CommandContext& context, std::string_view name,
                            const Json& args) {
  return commands::invoke_command(command_table(), context, name, args);
}

}  // namespace corvanthel::app
