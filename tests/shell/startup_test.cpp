// The start-up order, the context thread and the fatal exits, with a recording shell.
#include "shell/startup.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/app/command_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::shell {
namespace {

// Plays the part of the window shell for run_startup: each method logs its call, and build_and_run
// also acts as the page by sending one command through the installed handler. Tests then compare
// the log, the returned status and the error text. The job state and the handler have to arrive
// before build_and_run, which uses both to answer that command. Setting has_job_state or
// run_failure beforehand forces the matching failure.
class RecordingShell final : public ShellBuilder {
 public:
  void register_dialog_service() override { calls.push_back("dialog service"); }
  void register_opener_service(bool handles_links) override {
    calls.push_back(handles_links ? "opener service with links" : "opener service");
  }
  Result<void> manage_job_state(std::shared_ptr<jobs::JobManagerState> state) override {
    calls.push_back("job state");
    // A second state is refused and the first one stays. A test that presets the flag gets this
    // error on the very first call.
    if (has_job_state) {
      return make_error("a state of this type is already registered");
    }
    has_job_state = true;
    job_state = std::move(state);
    return ok_result();
  }
  void install_command_handler(CommandHandler installed) override {
    calls.push_back("command handler");
    handler = std::move(installed);
  }
  Result<int> build_and_run(AppContext context) override {
    calls.push_back("build and run");
    // front() on an empty vector is undefined, so a context without windows gives an empty label.
    window_label = context.windows.empty() ? "" : context.windows.front().label;
    // The page's first command, as soon as it has loaded.
    if (handler) {
      // Hides the parameter of the same name inside this block. It borrows raw pointers, and the
      // job_state member keeps the state alive while the command uses it.
      const commands::CommandContext context{.app = &events, .state = job_state.get()};
      const bool is_known =
          handler(context, "get_app_info", Json::object(), [this](Result<Json> answer) {
            // An error is stored as a JSON string, so a failed command shows its text in the test
            // instead of dereferencing a result that holds no value.
            first_answer = answer.ok() ? *answer : Json(answer.error());
          });
      EXPECT_TRUE(is_known);
    }
    // Tested after the page's command, so a run that fails has still logged its call and sent the
    // command.
    if (run_failure) {
      return make_error(*run_failure);
    }
    return exit_status;
  }

  std::vector<std::string> calls;
  bool has_job_state = false;
  std::shared_ptr<jobs::JobManagerState> job_state;
  CommandHandler handler;
  testing::RecordingAppHandle events;
  std::string window_label;
  Json first_answer;
  std::optional<std::string> run_failure;
  int exit_status = 0;
};

// Filled in by the context builder on its own thread and read by the test once run_startup has
// returned.
struct ContextThreadFacts {
  std::thread::id thread;
  size_t stack_bytes = 0;
  std::vector<std::string> calls_before;
};

TEST(Startup, RegistersEverythingInOrderBeforeTheWindowExists) {
  testing::SandboxedApp sandbox;
  RecordingShell shell;
  // A status other than the default 0 shows that run_startup passes on what the shell returned.
  shell.exit_status = 3;
  ContextThreadFacts facts;
  StartupOptions options;
  options.build_context = [&](std::span<const Asset> assets) {
    facts.thread = std::this_thread::get_id();
    // pthread_getattr_np is a GNU extension that reads the attributes of the running thread, here
    // its real stack size. The attributes it fills in must be destroyed afterwards.
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &facts.stack_bytes);
    pthread_attr_destroy(&attributes);
    // A snapshot taken while the context is being built: the four registrations are in it and
    // "build and run" is not.
    facts.calls_before = shell.calls;
    return create_generated_context(assets);
  };
  std::ostringstream errors;
  options.errors = &errors;

  EXPECT_EQ(run_startup(shell, options), 3);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"dialog service", "opener service with links",
                                                   "job state", "command handler",
                                                   "build and run"}));
  EXPECT_EQ(facts.calls_before.size(), 4u);  // the context is built after the handler
  EXPECT_NE(facts.thread, std::this_thread::get_id());
  EXPECT_EQ(facts.stack_bytes, 8u * 1024 * 1024);
  EXPECT_EQ(shell.window_label, "main");
  EXPECT_EQ(shell.first_answer["name"], "Corvanthel");
  EXPECT_EQ(errors.str(), "");
}

TEST(Startup, FirstJobStateHoldsNoJob) {
  if (app::find_command("get_job_state") == nullptr) {
    GTEST_SKIP() << "the job commands are not in the table yet";
  }
  testing::SandboxedApp sandbox;
  RecordingShell shell;
  std::ostringstream errors;
  StartupOptions options;
  options.errors = &errors;
  ASSERT_EQ(run_startup(shell, options), 0);
  // The shell still shares the state after start-up has ended, so the command below can borrow it
  // through a raw pointer.
  ASSERT_NE(shell.job_state, nullptr);
  const auto answer = app::invoke_command(
      commands::CommandContext{.app = &shell.events, .state = shell.job_state.get()},
      "get_job_state", Json::object());
  ASSERT_TRUE(answer.ok()) << answer.error();
  // With no job to report, the command succeeds and answers JSON null; it does not fail.
  EXPECT_TRUE(answer->is_null());
}

TEST(Startup, EndsWithStatus101OnFatalFailures) {
  struct Case {
    const char* name;
    bool context_throws;
    std::optional<std::string> run_failure;
    bool state_taken;
    std::string expected_message;
    // Tells whether "build and run" is the last logged call. A throwing context builder leaves
    // "command handler" last, and a refused state leaves "job state" last.
    bool reaches_run;
  };
  const Case cases[] = {
      {.name = "context builder fails", .context_throws = true, .run_failure = std::nullopt,
       .state_taken = false,
       .expected_message = "Creating the generated application context failed: out of luck\n",
       .reaches_run = false},
      {.name = "shell fails to run", .context_throws = false,
       .run_failure = "cannot open the display", .state_taken = false,
       .expected_message = "The application failed to run: cannot open the display\n",
       .reaches_run = true},
      {.name = "job state already registered", .context_throws = false,
       .run_failure = std::nullopt, .state_taken = true,
       .expected_message =
           "The job state could not be registered: a state of this type is already registered\n",
       .reaches_run = false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    testing::SandboxedApp sandbox;
    RecordingShell shell;
    shell.run_failure = item.run_failure;
    shell.has_job_state = item.state_taken;
    StartupOptions options;
    if (item.context_throws) {
      options.build_context = [](std::span<const Asset>) -> AppContext {
        // Thrown on the context thread. An exception that leaves a thread's function terminates
        // the process, so getting a status back shows that it was caught there and its text
        // carried over to the message.
        throw std::runtime_error("out of luck");
      };
    }
    std::ostringstream errors;
    options.errors = &errors;
    // The whole error stream is compared next, so each failure must write exactly one line, with
    // its newline.
    EXPECT_EQ(run_startup(shell, options), kFatalStartupStatus);
    EXPECT_EQ(errors.str(), item.expected_message);
    // The empty check comes first because back() on an empty vector is undefined.
    EXPECT_EQ(!shell.calls.empty() && shell.calls.back() == "build and run", item.reaches_run);
  }
}

TEST(GeneratedContext, DescribesTheOneWindowAndItsPage) {
  const AppContext context = create_generated_context(builtin_assets());
  // Must stop the test on failure, since the first window is indexed right after.
  ASSERT_EQ(context.windows.size(), 1u);
  const WindowConfig& window = context.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Corvanthel");
  EXPECT_EQ(page_url(window.page), "corvanthel://localhost/index.html");
  EXPECT_EQ(window.inner_size.width, 1440);
  EXPECT_EQ(window.inner_size.height, 900);
  EXPECT_EQ(window.min_inner_size.width, 820);
  EXPECT_EQ(window.min_inner_size.height, 620);
  EXPECT_FALSE(window.max_inner_size.has_value());
  EXPECT_TRUE(window.is_resizable && window.delivers_drops && !window.has_zoom_shortcuts);
  EXPECT_FALSE(window.content_security_policy.has_value());
  EXPECT_EQ(context.package.identifier, "com.tamberlyx.corvanthel");
  EXPECT_EQ(context.default_icon_rgba.size(), 1024u);
  // Equal addresses, not just equal contents: the context has to refer to the built-in table
  // itself and not to a copy.
  EXPECT_EQ(context.assets.data(), builtin_assets().data());
}

}  // namespace
}  // namespace corvanthel::shell
