// The command table: one row per command; bodies live in their subsystems.
#include "core/app/command_table.hpp"

#include <array>
#include <exception>
#include <future>
#include <memory>
#include <vector>

#include "core/app/activity_history.hpp"
#include "core/app/app_data.hpp"
#include "core/app/blocking_pool.hpp"
#include "core/app/cli_mode.hpp"
#include "core/app/edit_templates.hpp"
#include "core/app/preferences.hpp"
#include "core/app/recipes.hpp"
#include "core/bootstrap/readiness.hpp"
#include "core/bootstrap/setup_session.hpp"
#include "core/update/installer_handoff.hpp"
#include "core/update/update_check.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/runtime/runtime_commands.hpp"

namespace corvanthel::app {
namespace {

constexpr CommandThread serial = CommandThread::serial;
constexpr CommandThread pool = CommandThread::pool;

const CommandRow kCommands[] = {
    {"get_app_info", serial, get_app_info_command, nullptr},
    {"get_preferences", serial, get_preferences_command, nullptr},
    {"save_preferences", serial, save_preferences_command, nullptr},
    {"get_activity_summary", serial, get_activity_summary_command, nullptr},
    {"get_audio_templates", serial, get_audio_templates_command, nullptr},
    {"get_video_templates", serial, get_video_templates_command, nullptr},
    {"run_cli", serial, run_cli_command, nullptr},
    {"dry_run_recipe", serial, dry_run_recipe_command, nullptr},
    {"open_full_disk_access_settings", serial, open_full_disk_access_settings_command, nullptr},
    {"start_job", serial, jobs::start_job_command, nullptr},
    {"cancel_job", serial, jobs::cancel_job_command, nullptr},
    {"get_job_state", serial, jobs::get_job_state_command, nullptr},
    {"clear_job", serial, jobs::clear_job_command, nullptr},
    {"scan_tool_input", pool, runtime::scan_tool_input_command, runtime::scan_tool_input_lost_worker},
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
};

constexpr size_t kMaxNameLength = 64;

// Row indices by name length, built once.
const std::array<std::vector<const CommandRow*>, kMaxNameLength + 1>& rows_by_length() {
  static const auto table = [] {
    std::array<std::vector<const CommandRow*>, kMaxNameLength + 1> by_length;
    for (const CommandRow& row : kCommands) {
      by_length[row.name.size()].push_back(&row);
    }
    return by_length;
  }();
  return table;
}

std::string failure_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "The command stopped unexpectedly.";
  }
}

Result<Json> run_body(const CommandRow& row, const CommandContext& context, const Json& args) {
  const CommandArgs reader(std::string(row.name), args);
  return row.body(context, reader);
}

}  // namespace

std::span<const CommandRow> command_table() { return kCommands; }

const CommandRow* find_command(std::string_view name) {
  if (name.size() > kMaxNameLength) {
    return nullptr;
  }
  for (const CommandRow* row : rows_by_length()[name.size()]) {
    if (row->name == name) {
      return row;
    }
  }
  return nullptr;
}

void dispatch_row(const CommandRow& row, const CommandContext& context, const Json& args,
                  AnswerFn answer) {
  if (row.thread == CommandThread::serial) {
    Result<Json> result = make_error("");
    try {
      result = run_body(row, context, args);
    } catch (...) {
      result = make_error(failure_text(std::current_exception()));
    }
    answer(std::move(result));
    return;
  }
  blocking_pool().submit([&row, context, args, answer = std::move(answer)] {
    Result<Json> result = make_error("");
    try {
      result = run_body(row, context, args);
    } catch (...) {
      const std::string failure = failure_text(std::current_exception());
      result = row.lost_worker_answer ? row.lost_worker_answer(failure) : make_error(failure);
    }
    answer(std::move(result));
  });
}

bool dispatch_command(const CommandContext& context, std::string_view name, const Json& args,
                      AnswerFn answer) {
  const CommandRow* row = find_command(name);
  if (row == nullptr) {
    return false;
  }
  dispatch_row(*row, context, args, std::move(answer));
  return true;
}

Result<Json> invoke_command(const CommandContext& context, std::string_view name,
                            const Json& args) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  const bool is_known = dispatch_command(context, name, args, [promise](Result<Json> result) {
    promise->set_value(std::move(result));
  });
  if (!is_known) {
    return make_error(unknown_command_text(name));
  }
  return future.get();
}

}  // namespace corvanthel::app
