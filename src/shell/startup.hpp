// Program start: the services, the job state and the dispatcher registered in a fixed order,
// the application context built on its own thread, then the window's event loop.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <span>

#include "core/result.hpp"
#include "shell/app_context.hpp"
#include "shell/bridge.hpp"

namespace corvanthel::jobs {
class JobManagerState;
}

namespace corvanthel::shell {

// The shell as start-up sees it; the window shell and the tests' recording shell implement it.
class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;
  virtual void register_dialog_service() = 0;
  // With link handling on, links the page hands to the system open in the system's handler.
  virtual void register_opener_service(bool handles_links) = 0;
  // Shared state is keyed by type: a second registration is refused.
  virtual Result<void> manage_job_state(std::shared_ptr<jobs::JobManagerState> state) = 0;
  virtual void install_command_handler(CommandHandler handler) = 0;
  // Creates the windows, loads the page and runs the event loop; answers the exit status.
  virtual Result<int> build_and_run(AppContext context) = 0;
};

using ContextBuilder = std::function<AppContext(std::span<const Asset>)>;

struct StartupOptions {
  ContextBuilder build_context = create_generated_context;
  std::span<const Asset> assets = builtin_assets();
  std::ostream* errors = nullptr;  // fatal messages; standard error when null
};

inline constexpr size_t kContextThreadStackBytes = 8 * 1024 * 1024;
inline constexpr int kFatalStartupStatus = 101;

// The fixed start-up order; answers the process's exit status.
int run_startup(ShellBuilder& builder, const StartupOptions& options = {});

// The program's entry: start-up with the window shell.
int run_application();

}  // namespace corvanthel::shell
