// The loopback page server: sockets, the token, Host and Origin checks, the routes.
#include "invoke/page_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/app/command_table.hpp"
#include "core/commands/app_handle.hpp"
#include "core/commands/command_args.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/text.hpp"
#include "core/tools/tool_table.hpp"
#include "invoke/http_message.hpp"
#include "invoke/stop_signals.hpp"
#include "page_host/asset_server.hpp"
#include "page_host/assets.hpp"
#include "page_host/bridge_token.hpp"
#include "page_host/command_thread.hpp"
#include "page_host/dialog_options.hpp"
#include "page_host/permissions.hpp"

namespace corvanthel::invoke {
namespace {

using page_host::kDialogMessage;
using page_host::kDialogOpen;
using page_host::kDialogSave;
using page_host::kOpenerOpenPath;
using page_host::kOpenerOpenUrl;

// The permission checks see each call as coming from the window with this label.
constexpr std::string_view kWindowLabel = "main";
constexpr std::string_view kTokenCookie = "corvanthel_token";
constexpr std::string_view kTokenHeader = "x-corvanthel-token";
constexpr int kIdleTimeoutMs = 60000;
constexpr auto kKeepAliveComment = std::chrono::seconds(15);
constexpr auto kJobStopWait = std::chrono::seconds(15);

void log_line(const std::string& text) {
  std::cerr << "page server: " << text << "\n" << std::flush;
}

// Folds the differences of all bytes together instead of stopping at the first, so the time taken
// does not tell how much of a candidate token matched. Strings of unequal length return at once.
bool equals_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// Writes compact JSON on one line. The replace handler swaps invalid UTF-8 for the replacement
// character; the library's default would throw, for instance on a file name with stray bytes. The
// event stream also needs the single line, because a line break would end its data field.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Gives {"ok": true, "value": ...} or {"ok": false, "error": ...}. A failed command thus still
// travels in an HTTP 200 answer; the 4xx statuses are left for calls that never reached a command.
Json answer_json(const Result<Json>& answer) {
  Json out = Json::object();
  out["ok"] = answer.ok();
  if (answer.ok()) {
    out["value"] = answer.value();
  } else {
    out["error"] = answer.error();
  }
  return out;
}

// One emitted event. Ids start at 1 and rise by one, which leaves 0 free to mean that a stream has
// sent nothing yet.
struct EventRecord {
  uint64_t id = 0;
  std::string event;
  Json payload;
};

class PageServer;

// The core's road to the page: events go to the stream, an exit request ends the server.
class ServerAppHandle final : public commands::AppHandle {
 public:
  explicit ServerAppHandle(PageServer& server) : server_(server) {}
  void emit(std::string_view event, const Json& payload) override;
  void exit_application(int exit_code) override;

 private:
  PageServer& server_;
};

class PageServer {
 public:
  // The context keeps the addresses of app_ and jobs_, and app_ keeps a reference to this object,
  // so a server must stay where it was built: copying or moving it would leave them pointing at
  // the old one.
  PageServer(const ListenAddress& address, int listen_fd, uint16_t port)
      : address_(address), listen_fd_(listen_fd), port_(port), token_(page_host::make_bridge_token()),
        app_(*this), jobs_(tools::tool_table()), context_{.app = &app_, .state = &jobs_} {}

  std::string page_address() const {
    return "http://" + address_.url_host + ":" + std::to_string(port_) + "/?token=" + token_;
  }

  void accept_loop();
  void emit(std::string_view event, const Json& payload);
  // Once: stops a running job, then ends the process with the status.
  void shut_down(int exit_code);

 private:
  void serve_connection(int fd);
  // False when the connection must end after this request.
  bool handle(int fd, const HttpRequest& request);
  // Answers the reason for a 403, or nothing when the request may go on.
  std::optional<std::string> refusal(const HttpRequest& request) const;
  bool is_allowed_host(std::string_view host) const;
  HttpResponse serve_asset(const HttpRequest& request) const;
  HttpResponse shell_call(const HttpRequest& request);
  Result<Json> run_command(const std::string& name, const Json& args);
  Result<Json> run_shell_operation(const std::string& name, const Json& args);
  // The caller must hold mutex_.
  Json next_dialog_answer();
  HttpResponse test_endpoint(const HttpRequest& request);
  void stream_events(int fd, const HttpRequest& request);
  // Blocks until the command has answered. It must not be called from the command thread itself,
  // which would then wait for its own answer.
  Result<Json> on_command_thread(const std::string& name, const Json& args);

  ListenAddress address_;
  int listen_fd_;
  uint16_t port_;
  std::string token_;
  ServerAppHandle app_;
  jobs::JobManagerState jobs_;
  commands::CommandContext context_;
  page_host::SerialCommandThread commands_;
  std::atomic<int> connections_{0};
  // Atomic because connection threads read it without the mutex between requests.
  std::atomic<bool> is_shutting_down_{false};

  std::mutex mutex_;  // guards everything below
  std::condition_variable events_changed_;
  std::deque<EventRecord> events_;  // the newest kEventReplayCount
  // Every event since the start, for the test endpoint; events_ holds just the tail that a
  // reconnecting stream can replay.
  std::vector<EventRecord> event_log_;
  uint64_t next_event_id_ = 1;
  std::deque<Json> dialog_answers_;
  // These start as arrays so that an empty record reads as [] and not as null.
  Json dialog_calls_ = Json::array();
  Json opened_ = Json::array();
  Json calls_ = Json::array();
};

void ServerAppHandle::emit(std::string_view event, const Json& payload) { server_.emit(event, payload); }

void ServerAppHandle::exit_application(int exit_code) {
  // Called from a command; the shutdown waits for the command thread, so it runs elsewhere.
  std::thread([this, exit_code] { server_.shut_down(exit_code); }).detach();
}

// The id is taken and the record queued under one lock, so ids in events_ rise without gaps and a
// stream can compare just the newest one with what it has sent. Takes mutex_, which is not
// recursive, so no caller may hold it. With 1500 events emitted, events_ holds ids 501 to 1500.
void PageServer::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  EventRecord record{.id = next_event_id_++, .event = std::string(event), .payload = payload};
  event_log_.push_back(record);
  events_.push_back(std::move(record));
  while (events_.size() > kEventReplayCount) {
    events_.pop_front();
  }
  events_changed_.notify_all();
}

Result<Json> PageServer::on_command_thread(const std::string& name, const Json& args) {
  // Shared by the queued task and the answer callback, so the promise stays alive if the command
  // answers after dispatch_command has returned. The task copies name and args for its own use.
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  commands_.run([this, promise, name, args] {
    const bool is_known = app::dispatch_command(
        context_, name, args, [promise](Result<Json> answer) { promise->set_value(std::move(answer)); });
    if (!is_known) {
      promise->set_value(make_error(commands::unknown_command_text(name)));
    }
  });
  return future.get();
}

void PageServer::shut_down(int exit_code) {
  // The exchange lets one caller through. A second stop signal, or an exit request during a stop,
  // returns here and leaves the first caller's exit status in force.
  if (is_shutting_down_.exchange(true)) {
    return;
  }
  log_line("stopping");
  {
    // The flag is set before this lock is taken. A stream that tested the flag just earlier holds
    // the mutex until it is asleep, so the notification cannot fall between its test and its wait.
    std::lock_guard lock(mutex_);
    events_changed_.notify_all();
  }
  const auto deadline = std::chrono::steady_clock::now() + kJobStopWait;
  // The job is asked about and cancelled through the ordinary commands, so these calls queue
  // behind whatever the command thread is doing.
  auto state = on_command_thread("get_job_state", Json::object());
  if (state && state->is_object() && state->value("state", "") == "running") {
    (void)on_command_thread("cancel_job", Json::object());
    // Cancelling is a request, so the state is polled until it is no longer "running". With 50 ms
    // between polls and a 15 second deadline, that is at most about 300 rounds.
    while (std::chrono::steady_clock::now() < deadline) {
      state = on_command_thread("get_job_state", Json::object());
      if (!state || !state->is_object() || state->value("state", "") != "running") {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // _exit runs no destructors or exit handlers, which matters because detached threads still use
  // the server. It also skips flushing the streams, so that is done by hand.
  std::fflush(stdout);
  std::cerr << std::flush;
  ::_exit(exit_code);
}

void PageServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These errors concern one connection or a passing shortage, so the loop goes on. Any other
      // error ends it, and with it run_page_server.
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        // Out of file descriptors: the waiting connection stays in the queue and accept4 would
        // fail again at once, so the pause keeps the loop from spinning until a connection closes.
        if (errno == EMFILE || errno == ENFILE) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        continue;
      }
      log_line(std::string("accept failed: ") + std::strerror(errno));
      return;
    }
    // fetch_add answers the count before this connection. With a limit of 32, the 32nd sees 31 and
    // is served; the 33rd sees 32, takes its count back and gets a 503.
    if (connections_.fetch_add(1) >= kMaxConnections) {
      connections_.fetch_sub(1);
      (void)write_all(fd, serialize_response(text_response(503, "Too many connections."), false));
      ::close(fd);
      continue;
    }
    // The thread owns the descriptor from here on. It closes it before giving the place back, so
    // the count never falls below the number of descriptors in use.
    std::thread([this, fd] {
      serve_connection(fd);
      ::close(fd);
      connections_.fetch_sub(1);
    }).detach();
  }
}

void PageServer::serve_connection(int fd) {
  // Lives across requests, so bytes that read_request leaves in it are there for the next request
  // on the same connection.
  std::string buffer;
  for (;;) {
    ReadResult read = read_request(fd, buffer, kIdleTimeoutMs);
    // A request that arrives once the stop has begun is dropped without an answer.
    if (read.outcome == ReadOutcome::closed || is_shutting_down_) {
      return;
    }
    if (read.outcome == ReadOutcome::refused) {
      log_line(std::to_string(read.refusal.status) + " " + std::string(text::trim(read.refusal.body)));
      (void)write_all(fd, serialize_response(read.refusal, false));
      return;
    }
    if (!handle(fd, read.request)) {
      return;
    }
  }
}

bool PageServer::is_allowed_host(std::string_view host) const {
  const std::string port = ":" + std::to_string(port_);
  return text::ascii_iequals(host, address_.url_host + port) || text::ascii_iequals(host, "localhost" + port);
}

std::optional<std::string> PageServer::refusal(const HttpRequest& request) const {
  if (!is_allowed_host(request.header("host"))) {
    return "The Host header does not name this server.";
  }
  const bool is_post = request.method == "POST";
  // A POST can change state, so its token must come in the custom header. Browsers attach cookies
  // by themselves, so a cookie is not proof that the page itself made the call.
  if (is_post) {
    const std::string origin = request.header("origin");
    if (!origin.empty() && !(text::starts_with(origin, "http://") &&
                             is_allowed_host(std::string_view(origin).substr(7)))) {
      return "Calls from another origin are refused.";
    }
    if (!equals_in_constant_time(request.header(kTokenHeader), token_)) {
      return "The token is missing or wrong.";
    }
    return std::nullopt;
  }
  // Other methods may bring the token in the header, the query or the cookie, and one correct copy
  // is enough. A page load cannot set headers: the first uses the query from the printed address,
  // later ones the cookie.
  for (const std::optional<std::string>& candidate :
       {std::optional<std::string>(request.header(kTokenHeader)), query_value(request.query, "token"),
        cookie_value(request.header("cookie"), kTokenCookie)}) {
    if (candidate && equals_in_constant_time(*candidate, token_)) {
      return std::nullopt;
    }
  }
  return "The token is missing or wrong.";
}

bool PageServer::handle(int fd, const HttpRequest& request) {
  const bool keep_alive = !request.wants_close();
  // Answers whether the connection may serve another request: false if the write failed or the
  // client asked to close. The log takes the path without the query, which can hold the token.
  auto send = [&](const HttpResponse& response) {
    log_line(request.method + " " + request.path + " " + std::to_string(response.status));
    return write_all(fd, serialize_response(response, keep_alive)) && keep_alive;
  };
  // Comes before all routing, so without the token every path answers 403 and does not show
  // whether it exists.
  if (const auto refused = refusal(request)) {
    return send(text_response(403, *refused));
  }
  if (request.method != "GET" && request.method != "POST") {
    return send(text_response(405, "Only GET and POST are served."));
  }
  if (request.path == "/__shell/events") {
    if (request.method != "GET") {
      return send(text_response(405, "The event stream is read with GET."));
    }
    // The stream has no end of its own, so when it returns the connection is finished and cannot
    // carry another request.
    stream_events(fd, request);
    return false;
  }
  if (request.path == "/__shell/call") {
    if (request.method != "POST") {
      return send(text_response(405, "Calls are sent with POST."));
    }
    return send(shell_call(request));
  }
  if (text::starts_with(request.path, "/__test/")) {
    return send(test_endpoint(request));
  }
  // Must follow the two exact shell paths above. It keeps a mistyped shell path from being looked
  // up as a page file.
  if (text::starts_with(request.path, "/__shell/")) {
    return send(text_response(404, "No such shell endpoint."));
  }
  if (request.method != "GET") {
    return send(text_response(405, "Page files are read with GET."));
  }
  HttpResponse response = serve_asset(request);
  // Opening the printed address stores the token as a cookie, so the scripts and styles the page
  // then loads pass refusal() without a query. HttpOnly hides the cookie from scripts, which is
  // why serve_asset writes the token into the page as well.
  if (const auto from_query = query_value(request.query, "token");
      from_query && equals_in_constant_time(*from_query, token_)) {
    response.headers.emplace_back("Set-Cookie", std::string(kTokenCookie) + "=" + token_ +
                                                    "; Path=/; HttpOnly; SameSite=Strict");
  }
  return send(response);
}

HttpResponse PageServer::serve_asset(const HttpRequest& request) const {
  const page_host::AssetLookup lookup = page_host::find_asset(page_host::builtin_assets(), request.path);
  if (lookup.warning) {
    log_line(*lookup.warning);
  }
  if (lookup.asset == nullptr) {
    return text_response(404, "Not found.");
  }
  auto bytes = page_host::decompress_asset(*lookup.asset);
  if (!bytes) {
    return text_response(500, bytes.error());
  }
  HttpResponse response;
  response.content_type = std::string(page_host::content_type_for(lookup.asset->path));
  response.body = std::move(bytes).value();
  // Tests the path of the asset found, not of the request, so any request that resolves to the
  // index page gets the tag.
  if (lookup.asset->path == "/index.html") {
    const std::string tag = "<meta name=\"corvanthel-http-token\" content=\"" + token_ + "\">";
    // The tag goes right behind "<head>", which is 6 characters long, or at the very start if the
    // page has no such text.
    const size_t head = response.body.find("<head>");
    response.body.insert(head == std::string::npos ? 0 : head + 6, tag);
  }
  return response;
}

HttpResponse PageServer::shell_call(const HttpRequest& request) {
  // The call wraps its arguments one level deep; deeper arguments are never built.
  if (auto depth = check_argument_depth(request.body, 1); !depth) {
    return text_response(400, depth.error());
  }
  Json call;
  try {
    call = Json::parse(request.body);
  } catch (const std::exception&) {
    return text_response(400, "The call is not valid JSON.");
  }
  // Each contains() comes before its [] access, because on a non-const object [] would insert a
  // null for a missing key.
  const bool is_well_formed = call.is_object() && call.contains("kind") && call["kind"].is_string() &&
                              call.contains("name") && call["name"].is_string() &&
                              (!call.contains("args") || call["args"].is_object() || call["args"].is_null());
  if (!is_well_formed) {
    return text_response(400, "A call needs a kind, a name and an argument object.");
  }
  const std::string kind = call["kind"].get<std::string>();
  const std::string name = call["name"].get<std::string>();
  // Missing and null arguments both become an empty object, so the code after this can look up
  // keys without testing the type.
  const Json args = call.contains("args") && call["args"].is_object() ? call["args"] : Json::object();
  if (kind != "invoke" && kind != "shell") {
    return text_response(400, "A call's kind is \"invoke\" or \"shell\".");
  }
  size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    Json entry = Json::object();
    entry["kind"] = kind;
    entry["name"] = name;
    entry["args"] = redact_passwords(args);
    entry["ok"] = nullptr;
    entry["error"] = nullptr;
    // The entry is written before the call runs, with "ok" still null, so a call in progress is
    // visible. Entries are only appended, so the index stays right while other calls are added.
    index = calls_.size();
    calls_.push_back(std::move(entry));
  }
  // Runs without the mutex: a command may emit events and a shell operation locks for itself, and
  // both would deadlock if it were held here.
  Result<Json> answer = kind == "invoke" ? run_command(name, args) : run_shell_operation(name, args);
  {
    std::lock_guard lock(mutex_);
    calls_[index]["ok"] = answer.ok();
    if (!answer.ok()) {
      calls_[index]["error"] = answer.error();
    }
  }
  return json_response(200, dump(answer_json(answer)));
}

Result<Json> PageServer::run_command(const std::string& name, const Json& args) {
  if (auto allowed = page_host::check_command_call(kWindowLabel); !allowed) {
    return std::move(allowed).take_error();
  }
  return on_command_thread(name, args);
}

Json PageServer::next_dialog_answer() {
  if (dialog_answers_.empty()) {
    return Json();  // none queued: cancel (a message dialog: OK)
  }
  Json answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

Result<Json> PageServer::run_shell_operation(const std::string& name, const Json& args) {
  if (auto allowed =
          page_host::check_shell_operation(page_host::default_permission_set(), kWindowLabel, name);
      !allowed) {
    return std::move(allowed).take_error();
  }
  // Held to the end, so taking a queued answer and recording the dialog are one step, and two
  // dialogs at once cannot swap answers or records.
  std::lock_guard lock(mutex_);
  auto record_dialog = [&](const Json& answer) {
    Json entry = Json::object();
    entry["name"] = name;
    entry["options"] = redact_passwords(args);
    entry["answer"] = answer;
    dialog_calls_.push_back(std::move(entry));
  };
  if (name == kDialogOpen) {
    // Options are read before an answer is taken, so a dialog call with bad options leaves the
    // queue as it was. The save and message dialogs keep the same order.
    auto options = page_host::read_open_dialog_options(args);
    if (!options) {
      return std::move(options).take_error();
    }
    const Json queued = next_dialog_answer();
    std::vector<std::string> paths;
    // A text stands for one chosen path and an array for several, with items that are not text
    // skipped. Anything else, an empty queue included, leaves no paths.
    if (queued.is_string()) {
      paths.push_back(queued.get<std::string>());
    } else if (queued.is_array()) {
      for (const Json& path : queued) {
        if (path.is_string()) {
          paths.push_back(path.get<std::string>());
        }
      }
    }
    Json answer = page_host::open_dialog_answer(*options, paths);
    record_dialog(answer);
    return answer;
  }
  if (name == kDialogSave) {
    auto options = page_host::read_save_dialog_options(args);
    if (!options) {
      return std::move(options).take_error();
    }
    const Json queued = next_dialog_answer();
    Json answer = queued.is_string() ? queued : Json(nullptr);
    record_dialog(answer);
    return answer;
  }
  if (name == kDialogMessage) {
    auto options = page_host::read_message_dialog_options(args);
    if (!options) {
      return std::move(options).take_error();
    }
    const Json queued = next_dialog_answer();
    // An answer of the wrong type is used up all the same. With "/a" and then false queued, the
    // first message dialog answers true and the second false.
    Json answer = queued.is_boolean() ? queued : Json(true);
    record_dialog(answer);
    return answer;
  }
  if (name == kOpenerOpenPath) {
    if (!args.contains("path") || !args["path"].is_string()) {
      return make_error("Opening needs a path.");
    }
    auto target = page_host::check_open_path(args["path"].get<std::string>(),
                                             page_host::current_scope_folders());
    if (!target) {
      return std::move(target).take_error();
    }
    Json entry = Json::object();
    entry["name"] = name;
    // Records the path that the check resolved, not the text the page sent, so a test sees which
    // file or folder would have been opened.
    entry["path"] = target->canonical_path.string();
    entry["is_directory"] = target->is_directory;
    opened_.push_back(std::move(entry));
    return Json(nullptr);
  }
  if (name == kOpenerOpenUrl) {
    if (!args.contains("url") || !args["url"].is_string()) {
      return make_error("Opening needs an address.");
    }
    const std::string url = args["url"].get<std::string>();
    if (auto allowed = page_host::check_open_url(url); !allowed) {
      return std::move(allowed).take_error();
    }
    Json entry = Json::object();
    entry["name"] = name;
    entry["url"] = url;
    opened_.push_back(std::move(entry));
    return Json(nullptr);
  }
  return make_error("The shell operation '" + name + "' is not available.");
}

HttpResponse PageServer::test_endpoint(const HttpRequest& request) {
  // Drops "/__test/", 8 characters. handle() has already matched that prefix, so substr cannot run
  // past the end.
  const std::string_view what = std::string_view(request.path).substr(8);
  const bool is_post = request.method == "POST";
  Json body;
  if (is_post) {
    try {
      body = Json::parse(request.body);
    } catch (const std::exception&) {
      return text_response(400, "The body is not valid JSON.");
    }
    if (!body.is_object()) {
      return text_response(400, "The body must be a JSON object.");
    }
  }
  Json ok = Json::object();
  ok["ok"] = true;
  if (what == "dialogs" && is_post) {
    if (!body.contains("answers") || !body["answers"].is_array()) {
      return text_response(400, "Send {\"answers\": [...]}.");
    }
    std::lock_guard lock(mutex_);
    for (const Json& answer : body["answers"]) {
      dialog_answers_.push_back(answer);
    }
    // The length of the whole queue, not the number just added: three answers sent while two are
    // waiting give 5.
    ok["queued"] = dialog_answers_.size();
    return json_response(200, dump(ok));
  }
  if (what == "drop" && is_post) {
    // An empty array passes, because all_of is true for no items. The type tests come first so
    // that all_of walks nothing but an array.
    const bool has_paths = body.contains("paths") && body["paths"].is_array() &&
                           std::all_of(body["paths"].begin(), body["paths"].end(),
                                       [](const Json& path) { return path.is_string(); });
    if (!has_paths) {
      return text_response(400, "Send {\"paths\": [text, ...]}.");
    }
    Json payload = Json::object();
    payload["paths"] = body["paths"];
    // emit() takes mutex_ itself, so the POST branches that call it must stay above the lock that
    // the GET branches share.
    emit("file-drop", payload);
    return json_response(200, dump(ok));
  }
  if (what == "emit" && is_post) {
    if (!body.contains("event") || !body["event"].is_string() || body["event"].get<std::string>().empty()) {
      return text_response(400, "Send {\"event\": text, \"payload\": value}.");
    }
    emit(body["event"].get<std::string>(), body.contains("payload") ? body["payload"] : Json(nullptr));
    return json_response(200, dump(ok));
  }
  if (is_post) {
    return text_response(404, "No such test endpoint.");
  }
  std::lock_guard lock(mutex_);
  if (what == "dialogs") {
    Json out = Json::object();
    out["calls"] = dialog_calls_;
    out["queued"] = Json(std::vector<Json>(dialog_answers_.begin(), dialog_answers_.end()));
    return json_response(200, dump(out));
  }
  if (what == "opened") {
    return json_response(200, dump(opened_));
  }
  if (what == "calls") {
    return json_response(200, dump(calls_));
  }
  if (what == "events") {
    Json out = Json::array();
    for (const EventRecord& record : event_log_) {
      Json entry = Json::object();
      entry["id"] = record.id;
      entry["event"] = record.event;
      entry["payload"] = record.payload;
      out.push_back(std::move(entry));
    }
    return json_response(200, dump(out));
  }
  return text_response(404, "No such test endpoint.");
}

void PageServer::stream_events(int fd, const HttpRequest& request) {
  uint64_t sent = 0;
  const std::string last = request.header("last-event-id");
  if (!last.empty()) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), value);
    // The whole header must be a number. With text such as "12x", sent stays 0 and the stream
    // replays everything still in events_.
    if (error == std::errc() && end == last.data() + last.size()) {
      sent = value;
    }
  }
  {
    std::lock_guard lock(mutex_);
    if (last.empty()) {
      // With five events emitted next_event_id_ is 6, so sent becomes 5 and the first event
      // delivered is number 6.
      sent = next_event_id_ - 1;  // a new stream starts with the events still to come
    }
  }
  log_line("GET /__shell/events 200 (stream)");
  // There is no Content-Length because the body ends with the connection. The retry field asks the
  // browser to reconnect after 500 ms, and it then sends Last-Event-ID, from which the replay
  // resumes.
  std::string out =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\nretry: 500\n\n";
  if (!write_all(fd, out)) {
    return;
  }
  for (;;) {
    std::string chunk;
    {
      std::unique_lock lock(mutex_);
      // Wakes for a stop, for an event newer than the last one sent, or after 15 seconds with
      // neither.
      const bool has_news = events_changed_.wait_for(lock, kKeepAliveComment, [&] {
        return is_shutting_down_.load() || (!events_.empty() && events_.back().id > sent);
      });
      if (is_shutting_down_) {
        return;
      }
      if (!has_news) {
        // A line that starts with a colon is a comment, which event stream readers ignore. Writing
        // it also uncovers a client that has gone away, which would otherwise hold its connection
        // place until the next event.
        chunk = ": keep-alive\n\n";
      }
      // Gathers every record not yet sent, so a slow reader catches up in one write. A reader so
      // far behind that records have left events_ continues with the oldest one still held.
      for (const EventRecord& record : events_) {
        if (record.id <= sent) {
          continue;
        }
        Json data = Json::object();
        data["event"] = record.event;
        data["payload"] = record.payload;
        chunk += "id: " + std::to_string(record.id) + "\ndata: " + dump(data) + "\n\n";
        sent = record.id;
      }
    }
    // Written after the lock is released, so a client that reads slowly does not hold up emit() or
    // the other streams.
    if (!write_all(fd, chunk)) {
      return;
    }
  }
}

}  // namespace

Result<ListenAddress> parse_listen_address(std::string_view text) {
  // Splits at the last colon because an IPv6 host contains colons itself: "[::1]:8080" gives
  // "[::1]" and "8080".
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return make_error("Give the address as HOST:PORT, for example 127.0.0.1:0.");
  }
  const std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character that is no digit, so the end is compared as well:
  // "80a" is refused here, and 65536 by the range test, before the cast to 16 bits could turn it
  // into 0.
  if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
    return make_error("The port must be a number from 0 to 65535.");
  }
  ListenAddress address;
  address.port = static_cast<uint16_t>(port);
  if (host == "127.0.0.1" || text::ascii_iequals(host, "localhost")) {
    address.family = AF_INET;
    address.bind_host = "127.0.0.1";
    address.url_host = "127.0.0.1";
  } else if (host == "[::1]") {
    address.family = AF_INET6;
    address.bind_host = "::1";
    address.url_host = "[::1]";
  } else {
    return make_error(std::string(kLoopbackOnlyText));
  }
  return address;
}

Json redact_passwords(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      // A password's value is replaced whole, even if it is an object or array. Other values are
      // walked: [{"password": "x", "n": 1}] becomes [{"password": "[password]", "n": 1}]. The key
      // must match exactly, case included.
      out[it.key()] = it.key() == "password" ? Json("[password]") : redact_passwords(it.value());
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) {
      out.push_back(redact_passwords(item));
    }
    return out;
  }
  return value;
}

int run_page_server(const ListenAddress& address) {
  // Comes before the server exists, because new threads inherit the signal mask of the thread that
  // starts them. SIGPIPE is ignored so that writing to a closed connection fails with an error
  // instead of ending the process.
  block_stop_signals();
  ::signal(SIGPIPE, SIG_IGN);

  const int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::cerr << "The page server could not open a socket: " << std::strerror(errno) << "\n";
    return 1;
  }
  // SO_REUSEADDR lets a restarted server bind a fixed port while connections of the previous run
  // are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int bound = -1;
  if (address.family == AF_INET6) {
    sockaddr_in6 socket_address{};
    socket_address.sin6_family = AF_INET6;
    socket_address.sin6_port = htons(address.port);
    socket_address.sin6_addr = in6addr_loopback;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&socket_address), sizeof socket_address);
  } else {
    sockaddr_in socket_address{};
    socket_address.sin_family = AF_INET;
    socket_address.sin_port = htons(address.port);
    socket_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&socket_address), sizeof socket_address);
  }
  if (bound != 0 || ::listen(fd, 64) != 0) {
    std::cerr << "The page server could not listen on " << address.url_host << ":" << address.port
              << ": " << std::strerror(errno) << "\n";
    ::close(fd);
    return 1;
  }
  // For port 0 the system picks the port at bind, so the real one is read back. Both the printed
  // address and the Host check depend on it. sockaddr_storage is large enough for either family.
  sockaddr_storage actual{};
  socklen_t actual_size = sizeof actual;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &actual_size);
  const uint16_t port = ntohs(address.family == AF_INET6
                                  ? reinterpret_cast<sockaddr_in6*>(&actual)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&actual)->sin_port);

  // Lives until the process ends: connection and job threads use it to the last moment.
  auto* server = new PageServer(address, fd, port);
  start_stop_signal_thread([server](int) { server->shut_down(0); });
  // Printed once the socket is listening, so whoever reads the line can connect at once. The flush
  // matters when the output is a pipe, which is buffered.
  std::cout << server->page_address() << "\n" << std::flush;
  server->accept_loop();
  // Reached only when accept_loop gives up on an error. An ordinary stop ends the process inside
  // shut_down.
  return 1;
}

}  // namespace corvanthel::invoke
