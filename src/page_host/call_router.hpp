// The page's calls routed the one way both hosts share: a command through the window check to
// the dispatcher on the serial command thread, an unknown name answered with the dispatcher's
// text; a shell operation through its grant to the host's own operations or the page
// operations over the host's backend.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/commands/command.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "page_host/page_call.hpp"
#include "page_host/page_operations.hpp"
#include "page_host/permissions.hpp"

namespace corvanthel::page_host {

// The dispatcher's shape: false for an unknown name, else the answer comes exactly once.
using CommandHandler = std::function<bool(const commands::CommandContext&, std::string_view,
                                          const Json&, commands::AnswerFn)>;
// Runs work on the serial command thread.
using SerialRunner = std::function<void(std::function<void()>)>;
// A shell operation the host answers itself (the window's event listeners); `answer` once.
using HostOperation = std::function<void(const Json& args, const PageAnswerFn& answer)>;

struct CallRoutes {
  std::string window_label = "main";
  PermissionSet permissions;
  CommandHandler handler;
  SerialRunner run_serial;
  commands::CommandContext context;
  std::function<ScopeFolders()> scope_folders = current_scope_folders;
  // Added to the scope folders; the host notes its events here, the router the dialogs' answers.
  std::shared_ptr<OpenGrants> open_grants = std::make_shared<OpenGrants>();
  std::map<std::string, HostOperation, std::less<>> host_operations;
};

class CallRouter {
 public:
  explicit CallRouter(CallRoutes routes) : routes_(std::move(routes)) {}

  // A refused call answers its refusal here and `answer` is never called. Otherwise the command
  // runs on the serial thread and `answer` is called exactly once with its answer, or with the
  // unknown-name text: there, or later from the blocking pool for an asynchronous command.
  Result<void> run_command(std::string name, Json args, PageAnswerFn answer) const;

  // A refused operation answers its refusal here and `answer` is never called. Otherwise
  // `answer` is called exactly once: by a host operation, or as run_page_operation calls it
  // (during the call, or from the backend's dialog).
  Result<void> run_shell_operation(PageBackend& backend, std::string_view name, const Json& args,
                                   const PageAnswerFn& answer) const;

  const CallRoutes& routes() const { return routes_; }

 private:
  CallRoutes routes_;
};

}  // namespace corvanthel::page_host
