// The start-up order and the context thread.
#include "shell/startup.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "core/app/command_table.hpp"

#if __has_include("core/jobs/job_manager.hpp")
#include "core/jobs/job_manager.hpp"
#include "core/tools/tool_table.hpp"
#define CORVANTHEL_SHELL_HAS_JOB_MANAGER 1
#endif

namespace corvanthel::shell {
namespace {

// Starts the program in a fixed order: services, job state and command handler first, then the
// application context on a thread with a larger stack, then the event loop. The context, or the
// text of its failure, comes back through one ContextJob shared with that thread. A failed step
// writes one message and ends with kFatalStartupStatus; otherwise the loop's own status is
// returned.
struct ContextJob {
  const StartupOptions* options = nullptr;
  std::optional<AppContext> context;
  std::string failure;
};

void* build_context_on_thread(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  try {
    job->context = job->options->build_context(job->options->assets);
  } catch (const std::exception& error) {
    // An exception leaving a thread's start function would end the process, so it is turned into
    // text here.
    job->failure = error.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

std::shared_ptr<jobs::JobManagerState> make_job_state() {
#ifdef CORVANTHEL_SHELL_HAS_JOB_MANAGER
  return std::make_shared<jobs::JobManagerState>(tools::tool_table());
#else
  return nullptr;
#endif
}

}  // namespace

int run_startup(ShellBuilder& builder, const StartupOptions& options) {
  std::ostream& errors = options.errors != nullptr ? *options.errors : std::cerr;

  builder.register_dialog_service();
  builder.register_opener_service(true);
  if (auto managed = builder.manage_job_state(make_job_state()); !managed) {
    errors << "The job state could not be registered: " << managed.error() << "\n";
    return kFatalStartupStatus;
  }
  builder.install_command_handler(app::dispatch_command);

  ContextJob job{.options = &options, .context = std::nullopt, .failure = {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int status = pthread_attr_setstacksize(&attributes, kContextThreadStackBytes);
  pthread_t thread{};
  if (status == 0) {
    status = pthread_create(&thread, &attributes, build_context_on_thread, &job);
  }
  pthread_attr_destroy(&attributes);
  if (status != 0) {
    // The pthread calls return their error number instead of setting errno, so strerror gets
    // status.
    errors << "Creating a thread with an 8 MiB stack failed: " << std::strerror(status) << "\n";
    return kFatalStartupStatus;
  }
  // The thread writes into job on this stack frame; joining first keeps job alive and makes its
  // result visible here.
  pthread_join(thread, nullptr);
  if (!job.context) {
    errors << "Creating the generated application context failed: " << job.failure << "\n";
    return kFatalStartupStatus;
  }

  Result<int> ran = builder.build_and_run(std::move(*job.context));
  if (!ran) {
    errors << "The application failed to run: " << ran.error() << "\n";
    return kFatalStartupStatus;
  }
  return *ran;
}

}  // namespace corvanthel::shell
