// The page's call routing, shared by the window's bridge and the headless page server.
#include "page_host/call_router.hpp"

#include "core/commands/command_args.hpp"

namespace corvanthel::page_host {

// Sends page calls on to commands or shell operations, each after a permission check. A refusal is
// returned at once; success only means the call was handed on, and its result arrives through the
// answer callback. Commands go to the serial runner in a closure that holds this router's address,
// so the router must outlive the queued work. Shell operations start on the calling thread.
Result<void> CallRouter::run_command(std::string name, Json args, PageAnswerFn answer) const {
  if (auto allowed = check_command_call(routes_.window_label); !allowed) {
    return allowed;
  }
  routes_.run_serial([this, name = std::move(name), args = std::move(args),
                      answer = std::move(answer)] {
    if (!routes_.handler(routes_.context, name, args, answer)) {
      answer(make_error(commands::unknown_command_text(name)));
    }
  });
  return ok_result();
}

Result<void> CallRouter::run_shell_operation(PageBackend& backend, std::string_view name,
                                             const Json& args, const PageAnswerFn& answer) const {
  if (auto allowed = check_shell_operation(routes_.permissions, routes_.window_label, name);
      !allowed) {
    return allowed;
  }
  // An operation the host registers takes precedence over a page operation of the same name.
  if (const auto own = routes_.host_operations.find(name); own != routes_.host_operations.end()) {
    own->second(args, answer);
  } else {
    const std::shared_ptr<OpenGrants> grants = routes_.open_grants;
    const auto& scope_folders = routes_.scope_folders;
    const std::function<ScopeFolders()> granted_folders = [&scope_folders, &grants] {
      return grants ? grants->add_to(scope_folders()) : scope_folders();
    };
    if (grants && (name == kDialogOpen || name == kDialogSave)) {
      // What the user picks may be opened later, wherever it lies.
      run_page_operation(backend, name, args, granted_folders, [grants, answer](Result<Json> given) {
        // The pick is noted before the answer goes out, so the page can open it as soon as it
        // hears of it. Failed dialogs add nothing.
        if (given.ok()) {
          grants->note_chosen(given.value());
        }
        answer(std::move(given));
      });
    } else {
      run_page_operation(backend, name, args, granted_folders, answer);
    }
  }
  return ok_result();
}

}  // namespace corvanthel::page_host
