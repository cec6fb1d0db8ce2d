// Routing of the page's calls, the answers and events as scripts, and the bridge script.
#include "shell/bridge.hpp"

#include <utility>

#include "core/commands/command_args.hpp"
#include "core/text.hpp"
#include "page_host/page_call.hpp"
#include "page_host/url_text.hpp"

namespace corvanthel::shell {
namespace {

// Carries calls, answers and events between the page's script and the native side. A message
// enters through receive, which checks token and origin before the router runs it as a command or
// shell operation; the answer goes back as a script that settles the page's promise. Events enter
// through emit or emit_text and are posted to the main thread, where their listeners are looked
// up. outgoing_mutex_ gives posted events and command answers one order, while shell operation
// answers and file drops do not take it.
constexpr std::string_view kRefusedCaller =
    "A call from outside the application's own page was refused.";

// The page-side half of the bridge. The token and the handler name are placed into it through
// the JSON serialiser.
constexpr std::string_view kPageScriptBody = R"JS(
  "use strict";
  if (window.top !== window || window.__CORVANTHEL__) {
    return;
  }
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers[handlerName];
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;
  const textOf = (failure) =>
      typeof failure === "string" ? failure : String((failure && failure.message) || failure);
  const call = (kind, name, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      channel.postMessage(JSON.stringify({ token, id, kind, name, args: args === undefined ? {} : args }));
    } catch (failure) {
      pending.delete(id);
      reject(textOf(failure));
    }
  });
  const deliver = (ids, payload) => {
    for (const id of ids) {
      const handler = handlers.get(id);
      if (handler) {
        try {
          handler(payload);
        } catch (failure) {
          console.error(failure);
        }
      }
    }
  };
  const bridge = Object.freeze({
    settle(id, isOk, value) {
      const entry = pending.get(id);
      if (!entry) {
        return;
      }
      pending.delete(id);
      if (isOk) {
        entry.resolve(value);
      } else {
        entry.reject(value);
      }
    },
    deliver,
    // One frame's events of one name, each handed to the listeners in order.
    deliverEach(ids, payloads) {
      for (const payload of payloads) {
        deliver(ids, payload);
      }
    },
  });
  const shell = Object.freeze({
    invoke: (command, args) => call("invoke", String(command), args),
    listen: async (event, handler) => {
      const id = await call("shell", "event.listen", { event: String(event) });
      handlers.set(id, handler);
      return () => {
        if (handlers.delete(id)) {
          call("shell", "event.unlisten", { id }).catch(() => {});
        }
      };
    },
    dialog: Object.freeze({
      open: (options) => call("shell", "dialog.open", options || {}),
      save: (options) => call("shell", "dialog.save", options || {}),
      message: (message, options) =>
          call("shell", "dialog.message", Object.assign({}, options || {}, { message: String(message) })),
    }),
    opener: Object.freeze({
      openPath: (path) => call("shell", "opener.open_path", { path: String(path) }),
      openUrl: (url) => call("shell", "opener.open_url", { url: String(url) }),
    }),
  });
  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, "__CORVANTHEL_BRIDGE__", Object.assign({ value: bridge }, fixed));
  Object.defineProperty(window, "__CORVANTHEL__", Object.assign({ value: shell }, fixed));
)JS";

// The window's services with each dialog's answer settled from the main loop, after the
// dialog's own handler has returned.
class DialogsAnswerLater final : public PageBackend {
 public:
  DialogsAnswerLater(BridgeHost& host, ShellServices& services) : host_(host), services_(services) {}

  void show_open_dialog(const OpenDialogOptions& options,
                        std::function<void(std::vector<std::string>)> done) override {
    services_.show_open_dialog(options, later(std::move(done)));
  }
  void show_save_dialog(const SaveDialogOptions& options,
                        std::function<void(std::optional<std::string>)> done) override {
    services_.show_save_dialog(options, later(std::move(done)));
  }
  void show_message_dialog(const MessageDialogOptions& options,
                           std::function<void(bool)> done) override {
    services_.show_message_dialog(options, later(std::move(done)));
  }
  // Opening returns its result straight away, so there is no callback to postpone.
  Result<void> open_path(const OpenTarget& target) override { return services_.open_path(target); }
  Result<void> open_url(const std::string& url) override { return services_.open_url(url); }

 private:
  // Wraps done so that the dialog's value travels in a posted task. The lambda captures the host
  // and done but not this, because the adapter is a local of run_shell_operation and can be gone
  // by the time the user closes the dialog.
  template <typename Value>
  std::function<void(Value)> later(std::function<void(Value)> done) {
    return [&host = host_, done = std::move(done)](Value value) {
      host.post_to_main([done, value = std::move(value)] { done(value); });
    };
  }

  BridgeHost& host_;
  ShellServices& services_;
};

}  // namespace

// The flag selects resolve or reject in the page, and a failure sends its error as the value.
// Invalid UTF-8 is replaced, since the serialiser would otherwise throw. Call 7 answered with null
// gives "settle(7, true, null);" on the bridge object.
std::string settle_script(int64_t id, const Result<Json>& answer) {
  const Json value = answer.ok() ? answer.value() : Json(answer.error());
  return "window.__CORVANTHEL_BRIDGE__.settle(" + std::to_string(id) + ", " +
         (answer.ok() ? "true" : "false") + ", " +
         value.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

std::vector<std::string> dropped_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (std::string_view uri : uris) {
    uri = text::trim(uri);
    // Blank lines and "#" comment lines of a URI list name no file.
    if (uri.empty() || uri.front() == '#') {
      continue;
    }
    std::string_view rest;
    if (text::starts_with(text::ascii_lower(uri.substr(0, 17)), "file://localhost/")) {
      rest = uri.substr(16);
    } else if (text::starts_with(text::ascii_lower(uri.substr(0, 8)), "file:///")) {
      rest = uri.substr(7);
    } else {
      continue;
    }
    // Query and fragment are cut off before decoding, so an encoded "%23" survives as a "#" in the
    // file name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // A URI that fails to decode is left out without stopping the others. A "%00" would put a null
    // character in the path, where C file functions would end it early.
    if (auto path = percent_decode(rest); path && !path->empty() &&
                                         path->find('\0') == std::string::npos) {
      paths.push_back(std::move(*path));
    }
  }
  return paths;
}

// own_routes reads setup_, so setup_ has to be declared before router_ in the class; members are
// initialised in declaration order.
Bridge::Bridge(BridgeHost& host, ShellServices& services, BridgeSetup setup)
    : host_(host), services_(services), setup_(std::move(setup)), router_(own_routes()) {}

// The routes get copies, because setup_ is still needed later for the token and the frame length.
// The two listener operations capture this, which stays valid because a Bridge cannot be copied or
// moved.
CallRoutes Bridge::own_routes() {
  CallRoutes routes{.window_label = setup_.window_label,
                    .permissions = setup_.permissions,
                    .handler = setup_.handler,
                    .run_serial = setup_.run_serial,
                    .context = setup_.context,
                    .scope_folders = setup_.scope_folders,
                    .host_operations = {}};
  routes.host_operations.emplace(kEventListen, [this](const Json& args, const PageAnswerFn& answer) {
    listen(args, answer);
  });
  routes.host_operations.emplace(kEventUnlisten, [this](const Json& args, const PageAnswerFn& answer) {
    unlisten(args, answer);
  });
  return routes;
}

// The body becomes a function called at once, so the token is a parameter inside the closure
// rather than a property of window. Serialising both arguments gives quoted, escaped string
// literals.
std::string Bridge::page_script() const {
  return "(function (token, handlerName) {" + std::string(kPageScriptBody) + "})(" +
         Json(setup_.token).dump() + ", " + Json(std::string(kMessageHandlerName)).dump() + ");";
}

// Messages refused up to and including the id check are only logged. After it, failures are sent
// back under the id, so that the page's promise does not stay pending.
void Bridge::receive(std::string_view message_text, std::string_view page_uri) {
  ReadPageCall read = read_page_call(message_text);
  if (!read.is_json_object) {
    host_.log_warning("The page sent a message the bridge cannot read.");
    return;
  }
  // An empty configured token matches nothing, so a bridge set up without one refuses every call.
  const bool has_token = read.token && !setup_.token.empty() && *read.token == setup_.token;
  if (!has_token || !is_own_origin(page_uri)) {
    host_.log_warning(std::string(kRefusedCaller) + " (" + std::string(page_uri) + ")");
    return;
  }
  if (!read.id) {
    host_.log_warning("The page sent a call without an id.");
    return;
  }
  if (!read.call) {
    settle(*read.id, make_error(read.call.error()));
    return;
  }
  PageCall& call = read.call.value();
  if (call.kind == CallKind::command) {
    run_command(*read.id, std::move(call.name), std::move(call.args));
  } else {
    run_shell_operation(*read.id, call.name, call.args);
  }
}

void Bridge::run_command(int64_t id, std::string name, Json args) {
  // The callback takes its own copy of name, as the original is moved into the router below. It
  // logs and queues without touching main-thread state, so it may run on another thread.
  PageAnswerFn answer = [this, id, name](Result<Json> given) {
    host_.log_debug("command " + name + (given.ok() ? " answered" : " failed"));
    settle_later(id, std::move(given));
  };
  // A call the router turns down is settled here directly. If an id were settled twice, the page
  // would ignore the second script, as the first removes the pending entry.
  if (auto routed = router_.run_command(std::move(name), std::move(args), std::move(answer));
      !routed) {
    settle(id, std::move(routed).take_error());
  }
}

void Bridge::run_shell_operation(int64_t id, const std::string& name, const Json& args) {
  // The adapter lives only for the routing call; the callbacks it hands to the dialogs do not
  // refer to it.
  DialogsAnswerLater backend(host_, services_);
  if (auto routed = router_.run_shell_operation(
          backend, name, args, [this, id](Result<Json> answer) { settle(id, answer); });
      !routed) {
    settle(id, std::move(routed).take_error());
  }
}

void Bridge::listen(const Json& args, const PageAnswerFn& answer) {
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
    answer(make_error("Listening needs an event name."));
    return;
  }
  // Ids start at 1 and keep counting after forget_page, so a late unlisten from an earlier
  // document cannot remove a newer listener.
  const int64_t listener = next_listener_id_++;
  listeners_[listener] = args["event"].get<std::string>();
  answer(Json(listener));
}

// An unknown or malformed id is still answered with null, so unlistening twice changes nothing.
void Bridge::unlisten(const Json& args, const PageAnswerFn& answer) {
  if (args.is_object() && args.contains("id") && args["id"].is_number_integer()) {
    listeners_.erase(args["id"].get<int64_t>());
  }
  answer(Json(nullptr));
}

void Bridge::emit(std::string_view event, const Json& payload) {
  // open_grants is told of the event before it is queued for the page. A direct call to emit_text
  // skips this step.
  router_.routes().open_grants->note_event(event, payload);
  emit_text(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Bridge::emit_text(std::string_view event, std::string payload_text) {
  std::lock_guard lock(outgoing_mutex_);
  if (is_batched_event(event)) {
    held_progress_.push_back(std::move(payload_text));
    // With no frame open, progress P1 is posted at once and opens frame 1. P2 and P3 then wait in
    // held_progress_ until end_frame(1) posts them in one script.
    if (!is_frame_pending_) {
      post_held();
      is_frame_pending_ = true;
      ++frame_number_;
      host_.post_to_main_after(setup_.event_frame, [this, frame = frame_number_] { end_frame(frame); });
    } else if (held_progress_.size() >= kMaxEventsPerBatch) {
      post_held();
    }
    return;
  }
  // Held progress is posted first to keep the call order. Closing the frame lets the next progress
  // event go out at once.
  post_held();
  is_frame_pending_ = false;
  // Listeners are looked up when the task runs, because listeners_ belongs to the main thread. The
  // task holds a bare this, so the bridge must outlive the tasks it posts.
  host_.post_to_main([this, event = std::string(event), payload = std::move(payload_text)] {
    deliver(event, payload);
  });
}

void Bridge::end_frame(uint64_t frame) {
  // Posted rather than run here: events and answers posted before it are still queued.
  std::lock_guard lock(outgoing_mutex_);
  // If another event cut frame 1 short and new progress opened frame 2, the timer of frame 1
  // arrives with 1 against 2 and must leave frame 2 alone.
  if (!is_frame_pending_ || frame != frame_number_) {
    return;  // ended early by another event
  }
  // A whole frame without progress closes it, and the next progress event is again sent without
  // waiting.
  if (held_progress_.empty()) {
    is_frame_pending_ = false;
    return;
  }
  post_held();
  // The frame is extended under the same number, so this timer still matches it.
  host_.post_to_main_after(setup_.event_frame, [this, frame] { end_frame(frame); });
}

void Bridge::post_held() {
  if (held_progress_.empty()) {
    return;
  }
  host_.post_to_main([this, payloads = std::move(held_progress_)] { deliver_batch(payloads); });
  // A moved-from vector has no guaranteed content, so it is cleared before it is filled again.
  held_progress_.clear();
}

// Runs the script directly instead of posting it, so a drop can reach the page ahead of events
// still queued.
void Bridge::deliver_drop(const std::vector<std::string>& paths) {
  Json payload = Json::object();
  payload["paths"] = paths;
  router_.routes().open_grants->note_event(kFileDropEvent, payload);
  deliver(std::string(kFileDropEvent),
          payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The map is ordered by id, so listeners are called in the order they registered.
Json Bridge::listener_ids(std::string_view event) const {
  Json ids = Json::array();
  for (const auto& [id, name] : listeners_) {
    if (name == event) {
      ids.push_back(id);
    }
  }
  return ids;
}

// The payload text goes into the script unquoted as a literal, so it must be complete JSON.
// Without listeners no script is run.
void Bridge::deliver(const std::string& event, const std::string& payload_text) {
  const Json ids = listener_ids(event);
  if (ids.empty()) {
    return;
  }
  host_.run_script("window.__CORVANTHEL_BRIDGE__.deliver(" + ids.dump() + ", " + payload_text +
                   ");");
}

// Only kBatchedEvent is ever held, so one listener lookup serves the whole batch. Listener 3 with
// two payloads gives "deliverEach([3], [{...},{...}]);".
void Bridge::deliver_batch(const std::vector<std::string>& payload_texts) {
  const Json ids = listener_ids(kBatchedEvent);
  if (ids.empty()) {
    return;
  }
  std::string script = "window.__CORVANTHEL_BRIDGE__.deliverEach(" + ids.dump() + ", [";
  for (size_t i = 0; i < payload_texts.size(); ++i) {
    if (i > 0) {
      script += ",";
    }
    script += payload_texts[i];
  }
  host_.run_script(script + "]);");
}

void Bridge::settle(int64_t id, const Result<Json>& answer) {
  host_.run_script(settle_script(id, answer));
}

// Held progress is posted ahead of the answer, so the page sees a command's earlier progress
// before its promise settles. Unlike another event, an answer leaves the frame open.
void Bridge::settle_later(int64_t id, Result<Json> answer) {
  std::lock_guard lock(outgoing_mutex_);
  post_held();
  host_.post_to_main([this, id, answer = std::move(answer)] { settle(id, answer); });
}

}  // namespace corvanthel::shell
