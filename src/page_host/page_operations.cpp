// The shell operations of the page, shared by the window and the headless page server.
#include "page_host/page_operations.hpp"

#include <utility>

namespace corvanthel::page_host {
namespace {

// False when args is not an object, so after a true result the lookup finds a string under the
// key.
bool has_text(const Json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_string();
}

// The openers have nothing to return, so success reaches the page as null and a failure keeps its
// own error.
Result<Json> null_or_error(Result<void> done) {
  return done ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(done).take_error());
}

}  // namespace

// Picks the branch by exact name. Arguments are checked before the backend is asked to act, and
// each refusal returns at once so that answer is not called a second time.
void run_page_operation(PageBackend& backend, std::string_view name, const Json& args,
                        const std::function<ScopeFolders()>& scope_folders,
                        const PageAnswerFn& answer) {
  if (name == kDialogOpen) {
    auto options = read_open_dialog_options(args);
    if (!options) {
      answer(std::move(options).take_error());
      return;
    }
    // The callback holds its own copies of answer and the options, since it may run after this
    // function has returned and the references are gone.
    backend.show_open_dialog(*options,
                             [answer, options = *options](std::vector<std::string> paths) {
                               answer(open_dialog_answer(options, paths));
                             });
  } else if (name == kDialogSave) {
    auto options = read_save_dialog_options(args);
    if (!options) {
      answer(std::move(options).take_error());
      return;
    }
    backend.show_save_dialog(*options, [answer](std::optional<std::string> path) {
      answer(path ? Json(*path) : Json(nullptr));
    });
  } else if (name == kDialogMessage) {
    auto options = read_message_dialog_options(args);
    if (!options) {
      answer(std::move(options).take_error());
      return;
    }
    backend.show_message_dialog(*options, [answer](bool is_ok) { answer(Json(is_ok)); });
  } else if (name == kOpenerOpenPath) {
    if (!has_text(args, "path")) {
      answer(make_error("Opening needs a path."));
      return;
    }
    // The folders are fetched once the path is known to be text. The backend then gets the
    // canonical target, not the page's spelling.
    auto target = check_open_path(args["path"].get<std::string>(), scope_folders());
    if (!target) {
      answer(std::move(target).take_error());
      return;
    }
    answer(null_or_error(backend.open_path(*target)));
  } else if (name == kOpenerOpenUrl) {
    if (!has_text(args, "url")) {
      answer(make_error("Opening needs an address."));
      return;
    }
    const std::string url = args["url"].get<std::string>();
    if (auto allowed = check_open_url(url); !allowed) {
      answer(std::move(allowed).take_error());
      return;
    }
    answer(null_or_error(backend.open_url(url)));
  } else {
    answer(make_error("The shell operation '" + std::string(name) + "' is not available."));
  }
}

}  // namespace corvanthel::page_host
