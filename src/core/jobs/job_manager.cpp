/*
 * Runs the start, cancel, read and clear commands against the single job record in the state's
 * slot. Each command finds the slot through slot_of and touches the record only inside
 * with_job_lock, whose false return becomes the lock error. Starting a job writes a new record and
 * launches a detached thread that shares the slot and the cancel flag. Cancelling only raises that
 * flag, and clearing leaves a running job alone.
 */
#include "core/jobs/job_manager.hpp"

#include <thread>
#include <utility>

#include "core/jobs/job_request.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/jobs/job_thread.hpp"

namespace corvanthel::jobs {

namespace {

// Nothing joins the thread, so `work` must own what it uses; an exception that escapes it would
// end the program.
void start_detached_thread(std::function<void()> work) {
  std::thread(std::move(work)).detach();
}

// The pointer is borrowed from the state's shared_ptr, so it is for use within the command only;
// the job thread gets the shared_ptr itself.
Result<JobSlot*> slot_of(const commands::CommandContext& context) {
  if (context.state == nullptr) {
    return make_error("The job manager is not available.");
  }
  return context.state->slot().get();
}

Error lock_failed() { return make_error(kJobLockFailed); }

}  // namespace

JobManagerState::JobManagerState(ToolList tools)
    : slot_(std::make_shared<JobSlot>()),
      tools_(tools.begin(), tools.end()),
      start_thread_(start_detached_thread) {}

ToolList tools_of(const commands::CommandContext& context) {
  return context.state != nullptr ? context.state->tools() : ToolList{};
}

Result<Json> start_job_command(const commands::CommandContext& context,
                               const commands::CommandArgs& args) {
  auto slot = slot_of(context);
  if (!slot) {
    return std::move(slot).take_error();
  }
  auto request = read_start_job_request_arg(args);
  if (!request) {
    return std::move(request).take_error();
  }
  StartJobRequest& start = request.value();
  JobManagerState& state = *context.state;
  // Copied now because start.job is moved into the thread's input below, while the record needs
  // the id too.
  const std::string tool_id = start.job.tool_id;
  // Refused before any job state is touched, as a malformed request is.
  if (auto usable = check_request_paths(start.job, find_tool_entry(state.tools(), tool_id));
      !usable) {
    return std::move(usable).take_error();
  }

  // Filled on every path through the callback, so it holds a value whenever the lock was usable.
  std::optional<Result<Json>> answer;
  const bool usable = with_job_lock(*slot.value(), [&](std::optional<JobRecord>& record) {
    // Checked under the same lock that writes the new record, so two starts at once cannot both
    // find the slot free.
    if (record && record->status.state == JobState::running) {
      answer = make_error("Another job is already running.");
      return;
    }
    record.reset();
    // The same flag goes into the record, where cancel_job_command reaches it, and into the
    // thread's input.
    const runtime::CancelFlag cancel;
    record = JobRecord{
        .live = progress_at("Starting...", 0.0F),
        .tool_id = tool_id,
        .result = std::nullopt,
        .status = JobStatus::running(),
        .cancel = cancel,
    };
    // The detached thread can outlive this command, so it takes the request by move, its own list
    // of tool entries and a share in the slot.
    JobThreadInput input{
        .app = context.app,
        .tool_id = tool_id,
        .request = std::move(start.job),
        .tools = {state.tools().begin(), state.tools().end()},
        .started_at = unix_time_text(),
        .slot = state.slot(),
        .cancel = cancel,
        .dry_run = start.dry_run,
    };
    try {
      state.thread_starter()([input = std::move(input)]() mutable {
        run_job_thread(std::move(input));
      });
    } catch (...) {
      // No thread: the job never ran, so its record goes.
      record.reset();
      answer = make_error("Could not start the job. Try again.");
      return;
    }
    // Taken before the lock is released, so the answer describes the job just started and not a
    // later state.
    answer = snapshot_json(snapshot_job_record(*record), result_payload_keys(state.tools()));
  });
  if (!usable) {
    return lock_failed();
  }
  return std::move(*answer);
}

Result<Json> cancel_job_command(const commands::CommandContext& context,
                                const commands::CommandArgs& /*args*/) {
  auto slot = slot_of(context);
  if (!slot) {
    return std::move(slot).take_error();
  }
  bool found = false;
  const bool usable = with_job_lock(*slot.value(), [&](std::optional<JobRecord>& record) {
    if (record) {
      // Carried out of the callback so that an empty slot and a failed lock give different errors.
      found = true;
      record->cancel.cancel();
    }
  });
  if (!usable) {
    return lock_failed();
  }
  if (!found) {
    return make_error("No active job to cancel.");
  }
  return Json(nullptr);
}

Result<Json> get_job_state_command(const commands::CommandContext& context,
                                   const commands::CommandArgs& /*args*/) {
  auto slot = slot_of(context);
  if (!slot) {
    return std::move(slot).take_error();
  }
  // Built before locking, since it needs nothing from the record and would only hold the lock
  // longer.
  const std::vector<std::string_view> payload_keys = result_payload_keys(tools_of(context));
  // An empty slot is no error: the answer then stays null.
  Json answer = nullptr;
  const bool usable = with_job_lock(*slot.value(), [&](std::optional<JobRecord>& record) {
    if (record) {
      answer = snapshot_json(snapshot_job_record(*record), payload_keys);
    }
  });
  if (!usable) {
    return lock_failed();
  }
  return answer;
}

Result<Json> clear_job_command(const commands::CommandContext& context,
                               const commands::CommandArgs& /*args*/) {
  auto slot = slot_of(context);
  if (!slot) {
    return std::move(slot).take_error();
  }
  const bool usable = with_job_lock(*slot.value(), [&](std::optional<JobRecord>& record) {
    // A running job keeps its record, and the command still answers null.
    if (record && record->status.state != JobState::running) {
      record.reset();
    }
  });
  if (!usable) {
    return lock_failed();
  }
  return Json(nullptr);
}

}  // namespace corvanthel::jobs
