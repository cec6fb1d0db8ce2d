// The call routing both hosts share: which calls reach the dispatcher, the serial thread, the
// host's own operations and the backend, and the texts of the refusals.
#include "page_host/call_router.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/test_kit.hpp"

namespace corvanthel::page_host {
namespace {

// Records what reaches it; dialogs answer at once.
class RouterBackend final : public PageBackend {
 public:
  void show_open_dialog(const OpenDialogOptions&,
                        std::function<void(std::vector<std::string>)> done) override {
    calls.push_back("open dialog");
    // The callback runs before this method returns, so a test can check the answer right after its
    // call without an event loop.
    done({chosen});
  }
  void show_save_dialog(const SaveDialogOptions&,
                        std::function<void(std::optional<std::string>)> done) override {
    calls.push_back("save dialog");
    // An empty result stands for a save dialog closed without a choice.
    done(std::nullopt);
  }
  void show_message_dialog(const MessageDialogOptions& options,
                           std::function<void(bool)> done) override {
    // The message text is recorded with the call, so a test also sees that the page's arguments
    // arrived in the options.
    calls.push_back("message " + options.message);
    done(true);
  }
  Result<void> open_path(const OpenTarget&) override {
    calls.push_back("open path");
    return ok_result();
  }
  Result<void> open_url(const std::string& url) override {
    calls.push_back("open url " + url);
    return ok_result();
  }

  std::vector<std::string> calls;
  std::string chosen = "/chosen.pdf";
};

// The answer a route gave: its refusal, or what came through the answer function.
struct Routed {
  // A refusal is the router's direct return value; an error found after the call was accepted
  // arrives in answers instead. The tests keep the two apart.
  std::optional<std::string> refusal;
  // A list and not a single value, so that a call answered twice is caught by the size check.
  std::vector<Result<Json>> answers;
};

// One answer came: the value, or else the error text.
void expect_one_answer(const Routed& routed, const std::optional<Json>& value,
                       const std::string& error) {
  // Both outcomes need exactly one answer. A failed ASSERT leaves just this helper, and the
  // calling test goes on.
  ASSERT_EQ(routed.answers.size(), 1u);
  if (value) {
    ASSERT_TRUE(routed.answers[0].ok());
    EXPECT_EQ(routed.answers[0].value(), *value);
  } else {
    ASSERT_FALSE(routed.answers[0].ok());
    EXPECT_EQ(routed.answers[0].error(), error);
  }
}

class CallRouterTest : public ::testing::Test {
 protected:
  // Builds a router whose handlers write to the fixture's members through this, so the router must
  // not outlive the fixture. The window label is the one thing that differs between routers.
  CallRouter make_router(std::string window_label) {
    PermissionSet permissions = default_permission_set();
    // Both extra grants are for the main window. host.echo also gets an implementation below,
    // while granted.nowhere gets none, so it passes the permission check and then finds nobody to
    // carry it out.
    permissions.grants.push_back(Grant{.operation = "host.echo", .window_label = "main"});
    permissions.grants.push_back(Grant{.operation = "granted.nowhere", .window_label = "main"});
    CallRoutes routes{
        .window_label = std::move(window_label),
        .permissions = std::move(permissions),
        .handler = [this](const commands::CommandContext&, std::string_view name, const Json& args,
                          commands::AnswerFn answer) {
          // The name is recorded before it is judged, so an unknown command also shows that it got
          // this far. Returning false leaves the answer function uncalled, and the not found text
          // has to come from the router.
          handled.emplace_back(name);
          if (name == "known") {
            answer(Json{{"echo", args}});
            return true;
          }
          return false;
        },
        .run_serial =
            [this](std::function<void()> work) {
              // The work runs at once on the calling thread and is merely counted, so the answer
              // is in place when run_command returns.
              ++serial_runs;
              work();
            },
        .context = {},
        .scope_folders = [] { return ScopeFolders{}; },
        .host_operations = {}};
    routes.host_operations.emplace("host.echo", [this](const Json& args, const PageAnswerFn& answer) {
      host_operations.push_back(args);
      answer(Json("echoed"));
    });
    return CallRouter(std::move(routes));
  }

  // The callback holds a reference to a local, which works because the fixture's handlers answer
  // before the call returns. A handler that answered later would write to a variable that is gone.
  Routed command(const CallRouter& router, const std::string& name, const Json& args) {
    Routed routed;
    auto refused = router.run_command(
        name, args, [&routed](Result<Json> answer) { routed.answers.push_back(std::move(answer)); });
    if (!refused) {
      routed.refusal = refused.error();
    }
    return routed;
  }

  // Works like command, but the backend is handed over with each call and is not part of the
  // routes.
  Routed operation(const CallRouter& router, const std::string& name, const Json& args) {
    Routed routed;
    auto refused = router.run_shell_operation(
        backend, name, args, [&routed](Result<Json> answer) { routed.answers.push_back(std::move(answer)); });
    if (!refused) {
      routed.refusal = refused.error();
    }
    return routed;
  }

  std::vector<std::string> handled;
  int serial_runs = 0;
  std::vector<Json> host_operations;
  RouterBackend backend;
};

TEST_F(CallRouterTest, CommandsRunOnTheSerialThreadAndUnknownNamesGetTheDispatchersText) {
  struct Case {
    const char* window;
    const char* name;
    std::optional<std::string> refusal;
    std::optional<Json> value;  // else the answer is the error below
    std::string error;
    int serial_runs;
  };
  // The unknown command still counts one serial run, since its name is first checked by the
  // handler on that thread. The second window is refused earlier: no serial run, no handler call
  // and no answer.
  const Json args = {{"a", 1}};
  const Case cases[] = {
      {"main", "known", std::nullopt, Json{{"echo", args}}, "", 1},
      {"main", "no_such_command", std::nullopt, std::nullopt, "Command no_such_command not found", 1},
      {"second", "known", "Commands are only accepted from the main window.", std::nullopt, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.name);
    // The rows share one fixture, so the records of the previous row have to be cleared first.
    handled.clear();
    serial_runs = 0;
    const CallRouter router = make_router(c.window);
    const Routed routed = command(router, c.name, args);
    EXPECT_EQ(routed.refusal, c.refusal);
    EXPECT_EQ(serial_runs, c.serial_runs);
    if (c.refusal) {
      EXPECT_TRUE(routed.answers.empty());
      EXPECT_TRUE(handled.empty());
      continue;
    }
    EXPECT_EQ(handled, std::vector<std::string>{c.name});
    expect_one_answer(routed, c.value, c.error);
  }
}

TEST_F(CallRouterTest, ShellOperationsPassTheirGrantThenReachTheHostOrTheBackend) {
  struct Case {
    const char* window;
    const char* name;
    Json args;
    std::optional<std::string> refusal;
    std::optional<Json> value;  // else the answer is the error below
    std::string error;
    std::vector<std::string> backend_calls;
    size_t host_operations;
  };
  // A missing grant gives a refusal, while a problem found after the grant gives an error answer.
  // The ftp address and granted.nowhere are of the second sort: both pass their grant, then fail
  // without touching the backend. host.echo works in the main window and is refused in the second
  // because its grant names main.
  const Case cases[] = {
      {"main", "host.echo", Json{{"x", 1}}, std::nullopt, Json("echoed"), "", {}, 1},
      {"main", "dialog.message", Json{{"message", "Sure?"}}, std::nullopt, Json(true), "", {"message Sure?"}, 0},
      {"main", "opener.open_url", Json{{"url", "ftp://example.com/"}}, std::nullopt, std::nullopt,
       "Opening the address 'ftp://example.com/' is not allowed.", {}, 0},
      {"main", "granted.nowhere", Json::object(), std::nullopt, std::nullopt,
       "The shell operation 'granted.nowhere' is not available.", {}, 0},
      {"main", "window.close", Json::object(), "The shell operation 'window.close' is not allowed for this page.",
       std::nullopt, "", {}, 0},
      {"second", "dialog.message", Json{{"message", "Sure?"}},
       "The shell operation 'dialog.message' is not allowed for this page.", std::nullopt, "", {}, 0},
      {"second", "host.echo", Json::object(), "The shell operation 'host.echo' is not allowed for this page.",
       std::nullopt, "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.name);
    backend.calls.clear();
    host_operations.clear();
    const CallRouter router = make_router(c.window);
    const Routed routed = operation(router, c.name, c.args);
    EXPECT_EQ(routed.refusal, c.refusal);
    EXPECT_EQ(backend.calls, c.backend_calls);
    // The count must stop the test when it is wrong, because the next check reads the first
    // element.
    ASSERT_EQ(host_operations.size(), c.host_operations);
    if (c.host_operations > 0) {
      EXPECT_EQ(host_operations[0], c.args);
    }
    if (c.refusal) {
      EXPECT_TRUE(routed.answers.empty());
      continue;
    }
    expect_one_answer(routed, c.value, c.error);
  }
}

// A file outside the scope folders becomes openable once the user has picked it in a dialog. One
// router serves all four calls, since the choice has to be remembered between them.
TEST_F(CallRouterTest, AFileChosenInADialogOpensWhereverItLies) {
  testing::TempDir temp;
  // Both files really exist, so a failed open below cannot be put down to a missing file.
  testing::write_file(temp.path() / "chosen.pdf", "%PDF");
  testing::write_file(temp.path() / "other.pdf", "%PDF");
  backend.chosen = (temp.path() / "chosen.pdf").string();
  const CallRouter router = make_router("main");
  const Json chosen{{"path", backend.chosen}};
  const Json other{{"path", (temp.path() / "other.pdf").string()}};
  // The order matters: the path must fail before the dialog, or its later success would not show
  // that the dialog made the difference.
  ASSERT_FALSE(operation(router, "opener.open_path", chosen).answers.at(0).ok());
  expect_one_answer(operation(router, "dialog.open", Json::object()), Json(backend.chosen), "");
  expect_one_answer(operation(router, "opener.open_path", chosen), Json(nullptr), "");
  // other.pdf lies in the same folder as the chosen file and still fails, so the choice covers
  // that one file and not its folder.
  EXPECT_FALSE(operation(router, "opener.open_path", other).answers.at(0).ok());
  // Four operations leave two backend calls, because the two failed opens stop before the backend.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"open dialog", "open path"}));
}

}  // namespace
}  // namespace corvanthel::page_host
