// The one job of the window: its shared state and the four job commands.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/app_handle.hpp"
#include "core/commands/command.hpp"
#include "core/jobs/job_records.hpp"
#include "core/jobs/job_slot.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/result.hpp"

namespace corvanthel::jobs {

// Starts `work` on a new detached thread; throws when no thread can be started.
using ThreadStarter = std::function<void(std::function<void()> work)>;

class JobManagerState {
 public:
  // `tools`: the tools its jobs may run (copied).
  explicit JobManagerState(ToolList tools);

  const std::shared_ptr<JobSlot>& slot() const { return slot_; }
  ToolList tools() const { return tools_; }

  // Replaces how job threads are started (tests use one that fails).
  void set_thread_starter(ThreadStarter starter) { start_thread_ = std::move(starter); }
  const ThreadStarter& thread_starter() const { return start_thread_; }

 private:
  std::shared_ptr<JobSlot> slot_;
  std::vector<ToolEntry> tools_;
  ThreadStarter start_thread_;
};

// The tools of the context's job state; none without one.
ToolList tools_of(const commands::CommandContext& context);

Result<Json> start_job_command(const commands::CommandContext& context,
                               const commands::CommandArgs& args);
Result<Json> cancel_job_command(const commands::CommandContext& context,
                                const commands::CommandArgs& args);
Result<Json> get_job_state_command(const commands::CommandContext& context,
                                   const commands::CommandArgs& args);
Result<Json> clear_job_command(const commands::CommandContext& context,
                               const commands::CommandArgs& args);

}  // namespace corvanthel::jobs
