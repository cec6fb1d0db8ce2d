// The loopback page server: sockets, the token, Host and Origin checks, the routes.
#include "invoke/page_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <iostream>
#include <map>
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
#include "invoke/test_page_backend.hpp"
#include "page_host/asset_server.hpp"
#include "page_host/assets.hpp"
#include "page_host/bridge_token.hpp"
#include "page_host/call_router.hpp"
#include "page_host/command_thread.hpp"
#include "page_host/event_batches.hpp"
#include "page_host/page_call.hpp"
#include "page_host/page_operations.hpp"
#include "page_host/permissions.hpp"

namespace corvanthel::invoke {
namespace {

constexpr std::string_view kWindowLabel = "main";
constexpr std::string_view kTokenCookie = "corvanthel_token";
constexpr std::string_view kTokenHeader = "x-corvanthel-token";
constexpr int kIdleTimeoutMs = 60000;
constexpr int kSendTimeoutSeconds = 30;
// Checked after a send has stopped taking bytes, so it measures what the reader has left behind,
// not the size of one burst. It is 8,388,608 bytes for each stream.
constexpr size_t kMaxUnsentStreamBytes = 8 * 1024 * 1024;
// The longest shut_down waits for a cancelled job to leave "running"; after that the process ends
// whatever the job is doing.
constexpr auto kJobStopWait = std::chrono::seconds(15);

void log_line(const std::string& text) {
  std::cerr << "page server: " << text << "\n" << std::flush;
}

// The differences of all bytes are gathered with OR before the answer is given, so the time does
// not tell where the first wrong byte is. For 'a' against 'b' the XOR is 3, and no later byte can
// clear those bits. Texts of different length are unequal at once.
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

// One line of JSON. Bytes that are not valid UTF-8 become the replacement character, where the
// library's default would throw. Having no raw line breaks matters for event streams, where a line
// break would cut a "data:" field in two.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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

struct EventRecord {
  uint64_t id = 0;
  std::string event;
  Json payload;
  std::chrono::steady_clock::time_point emitted_at;
};

// What a connection's thread is doing. When the slots run short, an idle connection is ended
// first, then one still sending its request; one being answered never is.
enum class ConnectionState {
  idle = 1,   // waiting for a request to begin
  reading,    // a request has begun and is not whole
  answering,
};

// The slot number, not the fd, identifies a connection: the kernel reuses fd numbers after a
// close, while slot numbers only go up.
struct ConnectionSlot {
  int fd = -1;
  ConnectionState state = ConnectionState::idle;
  uint64_t since = 0;  // order of the last change of state
};

// An event stream the stream thread writes to; its socket does not block.
struct EventStream {
  int fd = -1;
  uint64_t sent = 0;  // the id of the last event queued
  // Bytes queued but not yet taken by the socket. After a partial send this may begin in the
  // middle of a message, so new text may only be appended to it, or written when it is empty.
  std::string unsent;
  std::chrono::steady_clock::time_point last_queued;
  // When the open progress frame began (page_host/event_batches.hpp); none while quiet.
  std::optional<std::chrono::steady_clock::time_point> frame_began;
  bool is_over = false;
};

// Queues events [begin, end) on a stream as messages: one event as {"event", "payload"}, a run
// of progress as {"events": [{"event", "payload"}, ...]}. A message's id is its last event's, so
// a page that reconnects with it resumes with the event after it.
void queue_messages(EventStream& stream, const std::deque<EventRecord>& events, size_t begin, size_t end) {
  // For events 10 (other), 11, 12 and 13 (batched) this queues two messages: id 10 with the single
  // form, then id 13 with a list of three. A run longer than kMaxEventsPerBatch is split into
  // several messages, and a batched event that stands alone takes the single form.
  for (size_t index = begin; index < end;) {
    size_t last = index + 1;
    if (page_host::is_batched_event(events[index].event)) {
      while (last < end && last - index < page_host::kMaxEventsPerBatch &&
             page_host::is_batched_event(events[last].event)) {
        ++last;
      }
    }
    Json data = Json::object();
    if (last - index == 1) {
      data["event"] = events[index].event;
      data["payload"] = events[index].payload;
    } else {
      Json list = Json::array();
      for (size_t item = index; item < last; ++item) {
        Json entry = Json::object();
        entry["event"] = events[item].event;
        entry["payload"] = events[item].payload;
        list.push_back(std::move(entry));
      }
      data["events"] = std::move(list);
    }
    // The empty line at the end is what makes the browser deliver the message. The id moves
    // forward when the message is queued, not when it is sent, so the same event is not queued
    // twice for a slow reader.
    stream.unsent += "id: " + std::to_string(events[last - 1].id) + "\ndata: " + dump(data) + "\n\n";
    stream.sent = events[last - 1].id;
    index = last;
  }
}

// Says who closes the socket. With `close`, the connection's own thread releases the slot and
// closes it; with `handed_to_streams`, that thread must leave both alone, because the stream
// thread may already be using the socket.
enum class Handled {
  keep_open = 1,
  close,
  handed_to_streams,  // the socket belongs to the stream thread now
};

// A stream's poll answer: closed, or bytes nobody asked for, which are read and dropped.
void note_stream_input(EventStream& stream, short revents) {
  if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    stream.is_over = true;
  } else if ((revents & POLLIN) != 0) {
    char discard[4096];
    const ssize_t got = ::recv(stream.fd, discard, sizeof discard, 0);
    // Zero bytes mean the peer has closed its side. The three excused errors only say that there
    // is nothing to read right now, so the stream lives on.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      stream.is_over = true;
    }
  }
}

// As much of a stream's queued bytes as the socket takes now, a keep-alive comment first when
// nothing was queued for `keep_alive`.
void send_stream_bytes(EventStream& stream, std::chrono::milliseconds keep_alive,
                       std::chrono::steady_clock::time_point now) {
  if (stream.is_over) {
    return;
  }
  // A line that begins with a colon is a comment in the event stream format and the browser
  // ignores it. It is put in only when nothing is unsent, otherwise it could land inside a
  // half-sent message. Moving last_queued on makes the next one wait a full interval again.
  if (stream.unsent.empty() && now - stream.last_queued >= keep_alive) {
    stream.unsent = ": keep-alive\n\n";
    stream.last_queued = now;
  }
  // The loop runs until the queue is empty or the socket would block. What is left stays in
  // `unsent`, and stream_loop then asks poll for POLLOUT to continue from that byte. Any error
  // other than a full socket or an interrupted call ends the stream.
  while (!stream.unsent.empty()) {
    const ssize_t sent = ::send(stream.fd, stream.unsent.data(), stream.unsent.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      stream.unsent.erase(0, static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      stream.is_over = true;
    }
    break;
  }
  if (stream.unsent.size() > kMaxUnsentStreamBytes) {
    stream.is_over = true;  // a reader this far behind is not reading
  }
}

// Declared ahead because the two classes need each other: the handle keeps a reference to the
// server, and the server holds the handle by value. The handle's method bodies therefore come
// after the full server class.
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

// Shared by several threads: the accept loop, one detached thread for each connection, the stream
// thread, the thread that runs commands, and whichever threads emit events or ask for shutdown.
// They hold a plain pointer to the object, so it must not be destroyed while the process runs.
class PageServer {
 public:
  // Members are set up in the order they are declared, not the order written here. The router
  // comes before commands_, which is fine only because its lambda merely stores `this` and touches
  // commands_ when a command is run. A call through the router during construction would reach an
  // object that does not exist yet.
  PageServer(const ListenAddress& address, const PageServerTimings& timings, int listen_fd, uint16_t port)
      : address_(address), timings_(timings), listen_fd_(listen_fd), port_(port),
        token_(page_host::make_bridge_token()), app_(*this), jobs_(tools::tool_table()),
        router_(page_host::CallRoutes{
            .window_label = std::string(kWindowLabel),
            .permissions = page_host::default_permission_set(),
            .handler = app::dispatch_command,
            .run_serial = [this](std::function<void()> work) { commands_.run(std::move(work)); },
            .context = {.app = &app_, .state = &jobs_},
            .scope_folders = page_host::current_scope_folders,
            .host_operations = {}}),
        wake_streams_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // Uses the port the socket really got, so the address works even when port 0 was asked for. The
  // token in the query lets the first page load pass `refusal`; later requests can use the cookie
  // that load sets.
  std::string page_address() const {
    return "http://" + address_.url_host + ":" + std::to_string(port_) + "/?token=" + token_;
  }

  void accept_loop();
  // Writes to every event stream; runs on its own thread for the life of the process.
  void stream_loop();
  void emit(std::string_view event, const Json& payload);
  // Once: stops a running job, then ends the process with the status.
  void shut_down(int exit_code);

 private:
  // A slot for a new connection, ending an idle or a slow one when all are taken; none when
  // every slot is answering a request.
  std::optional<uint64_t> take_slot(int fd);
  void set_state(uint64_t slot, ConnectionState state);
  void release_slot(uint64_t slot);
  Handled serve_connection(int fd, uint64_t slot);
  Handled handle(int fd, uint64_t slot, const HttpRequest& request);
  std::optional<std::string> refusal(const HttpRequest& request) const;
  bool is_allowed_host(std::string_view host) const;
  HttpResponse serve_asset(const HttpRequest& request) const;
  HttpResponse shell_call(const HttpRequest& request);
  Result<Json> run_command(const std::string& name, const Json& args);
  HttpResponse test_endpoint(const HttpRequest& request);
  HttpResponse test_post_endpoint(std::string_view what, Json& body);
  HttpResponse test_get_endpoint(std::string_view what);
  Handled start_event_stream(int fd, uint64_t slot, const HttpRequest& request);
  void wake_streams();
  // Queues the events after each stream's last and takes in the new streams; under mutex_.
  // Progress at the end waits for its frame to end; answers when the first such frame ends.
  std::optional<std::chrono::steady_clock::time_point> queue_events(std::vector<EventStream>& streams);

  ListenAddress address_;
  PageServerTimings timings_;
  int listen_fd_;
  uint16_t port_;
  std::string token_;
  ServerAppHandle app_;
  jobs::JobManagerState jobs_;
  page_host::CallRouter router_;
  page_host::SerialCommandThread commands_;
  TestPageBackend page_backend_;
  std::atomic<bool> is_shutting_down_{false};
  int wake_streams_fd_;

  std::mutex slots_mutex_;  // guards the slots; a listed socket stays open until its slot is released
  std::map<uint64_t, ConnectionSlot> slots_;
  uint64_t next_slot_ = 1;
  // A counter instead of a clock, so two changes of state can't tie and take_slot can tell which
  // connection has been in its state longest.
  uint64_t next_change_ = 1;

  std::mutex mutex_;  // guards everything below
  std::deque<EventRecord> events_;  // the newest kEventReplayCount
  std::vector<EventStream> new_streams_;
  // A count for the "streams" test endpoint. The list of streams is local to stream_loop and can't
  // be read from other threads.
  size_t open_streams_ = 0;
  // Every event since the start, for the "events" test endpoint. Unlike events_ it is not trimmed,
  // and streams don't replay from it.
  std::vector<EventRecord> event_log_;
  uint64_t next_event_id_ = 1;
  // Entries are only appended. shell_call relies on this: it keeps an index, lets go of the lock
  // and comes back to the same entry.
  Json calls_ = Json::array();
};

void ServerAppHandle::emit(std::string_view event, const Json& payload) { server_.emit(event, payload); }

void ServerAppHandle::exit_application(int exit_code) {
  // Called from a command; the shutdown waits for the command thread, so it runs elsewhere.
  std::thread([this, exit_code] { server_.shut_down(exit_code); }).detach();
}

void PageServer::emit(std::string_view event, const Json& payload) {
  // The grants hear of the event before any stream can carry it, so a page that reacts to the
  // event finds them already informed. This happens outside mutex_.
  router_.routes().open_grants->note_event(event, payload);
  std::lock_guard lock(mutex_);
  // Ids are handed out under the same lock that appends to events_, so they are consecutive in the
  // deque. queue_events depends on that when it turns an id into an index.
  EventRecord record{.id = next_event_id_++, .event = std::string(event), .payload = payload,
                     .emitted_at = std::chrono::steady_clock::now()};
  event_log_.push_back(record);
  events_.push_back(std::move(record));
  while (events_.size() > kEventReplayCount) {
    events_.pop_front();
  }
  wake_streams();
}

// Writing adds to the eventfd's counter, which makes it readable and ends the poll in stream_loop.
// Several wakes before the next read merge into one. The result may be ignored: a write refused
// because the counter is full means that the descriptor is readable already.
void PageServer::wake_streams() {
  const uint64_t one = 1;
  (void)!::write(wake_streams_fd_, &one, sizeof one);
}

// The first caller wins and its status becomes the exit status; later callers return at once. It
// must not run on the command thread, since run_command waits for work on that same thread and
// would wait for itself.
void PageServer::shut_down(int exit_code) {
  if (is_shutting_down_.exchange(true)) {
    return;
  }
  log_line("stopping");
  const auto deadline = std::chrono::steady_clock::now() + kJobStopWait;
  auto state = run_command("get_job_state", Json::object());
  if (state && state->is_object() && state->value("state", "") == "running") {
    (void)run_command("cancel_job", Json::object());
    // Asks again every 50 ms, so about 300 times at most within the 15 seconds. An error, or an
    // answer without the state "running", also ends the wait.
    while (std::chrono::steady_clock::now() < deadline) {
      state = run_command("get_job_state", Json::object());
      if (!state || !state->is_object() || state->value("state", "") != "running") {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // _exit runs no destructors and flushes no buffers, so output is flushed by hand first.
  // Destructors are skipped on purpose, as other threads are still using the server.
  std::fflush(stdout);
  std::cerr << std::flush;
  ::_exit(exit_code);
}

void PageServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These failures pass. With no descriptors left, the waiting connection stays in the queue
      // and accept would fail again immediately, so the pause keeps the loop from spinning. Any
      // other error ends the loop, and with it run_page_server.
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        if (errno == EMFILE || errno == ENFILE) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        continue;
      }
      log_line(std::string("accept failed: ") + std::strerror(errno));
      return;
    }
    // A peer that stops reading cannot hold its thread past this.
    const timeval send_timeout{.tv_sec = kSendTimeoutSeconds, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    // Taken here, before the thread exists, so the connection counts against the limit from the
    // moment it is accepted.
    const std::optional<uint64_t> slot = take_slot(fd);
    if (!slot) {
      (void)write_all(fd, serialize_response(text_response(503, "Too many connections."), false));
      ::close(fd);
      continue;
    }
    std::thread([this, fd, slot = *slot] {
      // The slot is released before the socket is closed. The other way round, the kernel could
      // give the same fd to a new connection while the old slot still lists it, and take_slot
      // could then shut down the wrong socket.
      if (serve_connection(fd, slot) != Handled::handed_to_streams) {
        release_slot(slot);
        ::close(fd);
      }
    }).detach();
  }
}

std::optional<uint64_t> PageServer::take_slot(int fd) {
  std::lock_guard lock(slots_mutex_);
  if (slots_.size() >= static_cast<size_t>(kMaxConnections)) {
    auto victim = slots_.end();
    // Idle connections are searched first, and reading ones only if none was idle. Within a state
    // the lowest `since` wins: with idle ones at 4 and 9 and a reading one at 2, the idle one at 4
    // is ended.
    for (const ConnectionState state : {ConnectionState::idle, ConnectionState::reading}) {
      for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (it->second.state == state && (victim == slots_.end() || it->second.since < victim->second.since)) {
          victim = it;
        }
      }
      if (victim != slots_.end()) {
        break;
      }
    }
    if (victim == slots_.end()) {
      return std::nullopt;
    }
    // Its thread wakes to a closed socket and ends; the socket is closed there.
    ::shutdown(victim->second.fd, SHUT_RDWR);
    // Erased now, so that the count is right for the new connection. The ended thread may still
    // call set_state or release_slot with its old number; both do nothing for a slot that is gone.
    slots_.erase(victim);
  }
  const uint64_t slot = next_slot_++;
  slots_[slot] = ConnectionSlot{.fd = fd, .state = ConnectionState::idle, .since = next_change_++};
  return slot;
}

void PageServer::set_state(uint64_t slot, ConnectionState state) {
  std::lock_guard lock(slots_mutex_);
  if (const auto it = slots_.find(slot); it != slots_.end()) {
    it->second.state = state;
    it->second.since = next_change_++;
  }
}

void PageServer::release_slot(uint64_t slot) {
  std::lock_guard lock(slots_mutex_);
  slots_.erase(slot);
}

Handled PageServer::serve_connection(int fd, uint64_t slot) {
  std::string buffer;
  for (;;) {
    // Bytes left in the buffer mean that the next request has already begun to arrive. Waiting on
    // the socket then could last the whole idle timeout for data that is already here.
    if (buffer.empty()) {
      set_state(slot, ConnectionState::idle);
      if (!wait_readable(fd, kIdleTimeoutMs)) {
        return Handled::close;
      }
    }
    set_state(slot, ConnectionState::reading);
    ReadResult read = read_request(fd, buffer, timings_.request_deadline_ms);
    // The shutdown flag is looked at after the read, so a request that becomes whole while the
    // server is stopping is dropped without an answer.
    if (read.outcome == ReadOutcome::closed || is_shutting_down_) {
      return Handled::close;
    }
    if (read.outcome == ReadOutcome::refused) {
      log_line(std::to_string(read.refusal.status) + " " + std::string(text::trim(read.refusal.body)));
      (void)write_all(fd, serialize_response(read.refusal, false));
      return Handled::close;
    }
    // From here until the answer is written take_slot leaves this connection alone, however long
    // the command takes.
    set_state(slot, ConnectionState::answering);
    const Handled handled = handle(fd, slot, read.request);
    if (handled != Handled::keep_open) {
      return handled;
    }
  }
}

bool PageServer::is_allowed_host(std::string_view host) const {
  const std::string port = ":" + std::to_string(port_);
  return text::ascii_iequals(host, address_.url_host + port) || text::ascii_iequals(host, "localhost" + port);
}

std::optional<std::string> PageServer::refusal(const HttpRequest& request) const {
  // A foreign name that resolves to this machine still sends its own name in Host, so the check
  // holds even when the connection itself comes over loopback.
  if (!is_allowed_host(request.header("host"))) {
    return "The Host header does not name this server.";
  }
  const bool is_post = request.method == "POST";
  if (is_post) {
    const std::string origin = request.header("origin");
    if (!origin.empty() && !(text::starts_with(origin, "http://") &&
                             is_allowed_host(std::string_view(origin).substr(7)))) {
      return "Calls from another origin are refused.";
    }
    // A POST must carry the token in the header. The cookie doesn't count here, because a browser
    // attaches cookies by itself, while this header has to be set by a script that knows the
    // token.
    if (!equals_in_constant_time(request.header(kTokenHeader), token_)) {
      return "The token is missing or wrong.";
    }
    return std::nullopt;
  }
  // Reads may bring the token in any of three places, since page navigation, script and style
  // loads and the browser's EventSource can't set headers of their own. One right candidate is
  // enough, even if another is wrong.
  for (const std::optional<std::string>& candidate :
       {std::optional<std::string>(request.header(kTokenHeader)), query_value(request.query, "token"),
        cookie_value(request.header("cookie"), kTokenCookie)}) {
    if (candidate && equals_in_constant_time(*candidate, token_)) {
      return std::nullopt;
    }
  }
  return "The token is missing or wrong.";
}

Handled PageServer::handle(int fd, uint64_t slot, const HttpRequest& request) {
  const bool keep_alive = !request.wants_close();
  // Logs the path without the query, which may hold the token. The connection stays open only if
  // the whole response was written and the client did not ask to close.
  auto send = [&](const HttpResponse& response) {
    log_line(request.method + " " + request.path + " " + std::to_string(response.status));
    return write_all(fd, serialize_response(response, keep_alive)) && keep_alive ? Handled::keep_open
                                                                                 : Handled::close;
  };
  // Comes before all routing, so a caller without the token can't learn which paths exist or which
  // methods they take.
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
    return start_event_stream(fd, slot, request);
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
  // Has to follow the exact shell paths above. It keeps a mistyped shell call from falling through
  // to the page files.
  if (text::starts_with(request.path, "/__shell/")) {
    return send(text_response(404, "No such shell endpoint."));
  }
  if (request.method != "GET") {
    return send(text_response(405, "Page files are read with GET."));
  }
  HttpResponse response = serve_asset(request);
  // Only a request with the token in its address gets the cookie; afterwards the page's own loads
  // and its event stream pass without it. Scripts can't read an HttpOnly cookie, so the page takes
  // the token for its POST calls from the meta tag that serve_asset adds.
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
  if (lookup.asset->path == "/index.html") {
    const std::string tag = "<meta name=\"corvanthel-http-token\" content=\"" + token_ + "\">";
    // "<head>" is 6 characters long, so the tag goes right behind it: in "<html><head>" it is
    // found at 6 and the tag is put in at 12. Without a plain "<head>" the tag goes to the very
    // front.
    const size_t head = response.body.find("<head>");
    response.body.insert(head == std::string::npos ? 0 : head + 6, tag);
  }
  return response;
}

HttpResponse PageServer::shell_call(const HttpRequest& request) {
  // The HTTP host answers on the connection: a call's id, if sent, is not needed.
  page_host::ReadPageCall read = page_host::read_page_call(request.body);
  if (!read.call) {
    return text_response(400, read.call.error());
  }
  const page_host::PageCall& call = read.call.value();
  const std::string kind = call.kind == page_host::CallKind::command ? "invoke" : "shell";
  const std::string& name = call.name;
  const Json& args = call.args;
  size_t index = 0;
  {
    // The entry is made before the call runs, with `ok` and `error` null, so the "calls" test
    // endpoint also shows calls still under way. Only the logged copy has its passwords hidden;
    // the call gets the real arguments.
    std::lock_guard lock(mutex_);
    Json entry = Json::object();
    entry["kind"] = kind;
    entry["name"] = name;
    entry["args"] = redact_passwords(args);
    entry["ok"] = nullptr;
    entry["error"] = nullptr;
    index = calls_.size();
    calls_.push_back(std::move(entry));
  }
  // Runs without mutex_ held. A command may emit events, and emit takes mutex_, so holding it here
  // would deadlock.
  Result<Json> answer = call.kind == page_host::CallKind::command ? run_command(name, args)
                                                                  : page_backend_.run(router_, name, args);
  {
    std::lock_guard lock(mutex_);
    calls_[index]["ok"] = answer.ok();
    if (!answer.ok()) {
      calls_[index]["error"] = answer.error();
    }
  }
  // A command that fails is still answered with 200, its error standing in the body beside "ok":
  // false. Other statuses are left for requests that never became a call.
  return json_response(200, dump(answer_json(answer)));
}

// Turns the router's callback into a plain blocking call. The promise is shared between this frame
// and the callback, because the callback may still be finishing set_value on its own thread when
// get returns here.
Result<Json> PageServer::run_command(const std::string& name, const Json& args) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  // If the router turns the call down, its error is returned at once, without waiting on the
  // future.
  if (auto routed = router_.run_command(
          name, args, [promise](Result<Json> answer) { promise->set_value(std::move(answer)); });
      !routed) {
    return std::move(routed).take_error();
  }
  return future.get();
}

HttpResponse PageServer::test_endpoint(const HttpRequest& request) {
  // "/__test/" is 8 characters, so "/__test/calls" leaves "calls". The caller has already checked
  // the prefix, so the cut can't go past the end.
  const std::string_view what = std::string_view(request.path).substr(8);
  const bool is_post = request.method == "POST";
  if (!is_post) {
    return test_get_endpoint(what);
  }
  Json body;
  try {
    body = Json::parse(request.body);
  } catch (const std::exception&) {
    return text_response(400, "The body is not valid JSON.");
  }
  if (!body.is_object()) {
    return text_response(400, "The body must be a JSON object.");
  }
  return test_post_endpoint(what, body);
}

// The POST endpoints: answers for the next dialogs, a drop, an event.
HttpResponse PageServer::test_post_endpoint(std::string_view what, Json& body) {
  Json ok = Json::object();
  ok["ok"] = true;
  if (what == "dialogs") {
    // `contains` goes first because the index operator on a changeable object would add a missing
    // key with a null value.
    if (!body.contains("answers") || !body["answers"].is_array()) {
      return text_response(400, "Send {\"answers\": [...]}.");
    }
    ok["queued"] = page_backend_.queue_answers(body["answers"]);
    return json_response(200, dump(ok));
  }
  if (what == "drop") {
    // An empty list passes, as all_of is true when there is nothing to check. An element that
    // isn't text refuses the whole drop.
    const bool has_paths = body.contains("paths") && body["paths"].is_array() &&
                           std::all_of(body["paths"].begin(), body["paths"].end(),
                                       [](const Json& path) { return path.is_string(); });
    if (!has_paths) {
      return text_response(400, "Send {\"paths\": [text, ...]}.");
    }
    Json payload = Json::object();
    payload["paths"] = body["paths"];
    emit("file-drop", payload);
    return json_response(200, dump(ok));
  }
  if (what == "emit") {
    if (!body.contains("event") || !body["event"].is_string() || body["event"].get<std::string>().empty()) {
      return text_response(400, "Send {\"event\": text, \"payload\": value}.");
    }
    // Takes the same road as an event from the core: the grants, the log and the streams all see
    // it. A missing payload is sent as null.
    emit(body["event"].get<std::string>(), body.contains("payload") ? body["payload"] : Json(nullptr));
    return json_response(200, dump(ok));
  }
  return text_response(404, "No such test endpoint.");
}

// The GET endpoints: what the page asked of the shell, and the server's own counts.
HttpResponse PageServer::test_get_endpoint(std::string_view what) {
  if (what == "dialogs") {
    return json_response(200, dump(page_backend_.dialogs()));
  }
  if (what == "opened") {
    return json_response(200, dump(page_backend_.opened()));
  }
  // Held to the end of the function, since the endpoints below read members that mutex_ guards.
  // The two above it ask the page backend, which isn't among them.
  std::lock_guard lock(mutex_);
  if (what == "calls") {
    return json_response(200, dump(calls_));
  }
  if (what == "connections") {
    Json out = Json{{"idle", 0}, {"reading", 0}, {"answering", 0}};
    // The one place that holds both locks: mutex_ first, then slots_mutex_. Code that took them in
    // the opposite order could deadlock with this.
    std::lock_guard slots_lock(slots_mutex_);
    for (const auto& [slot, connection] : slots_) {
      const char* name = connection.state == ConnectionState::idle      ? "idle"
                         : connection.state == ConnectionState::reading ? "reading"
                                                                        : "answering";
      // The connection that asks is counted too, under "answering".
      out[name] = out[name].get<int>() + 1;
    }
    return json_response(200, dump(out));
  }
  if (what == "streams") {
    Json out = Json::object();
    out["open"] = open_streams_;
    return json_response(200, dump(out));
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

Handled PageServer::start_event_stream(int fd, uint64_t slot, const HttpRequest& request) {
  EventStream stream{.fd = fd, .last_queued = std::chrono::steady_clock::now()};
  const std::string last = request.header("last-event-id");
  if (!last.empty()) {
    uint64_t value = 0;
    // The whole header must be a number: "42" resumes with event 43. For "42x" `sent` stays 0, and
    // the stream gets all the events still kept.
    const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), value);
    if (error == std::errc() && end == last.data() + last.size()) {
      stream.sent = value;
    }
  }
  {
    std::lock_guard lock(mutex_);
    // With the next id at 8, `sent` becomes 7 and event 8 is the first to go out. Because the
    // position is fixed here, events emitted while the head is being written are not lost:
    // queue_events picks them up by id.
    if (last.empty()) {
      stream.sent = next_event_id_ - 1;  // a new stream starts with the events still to come
    }
  }
  log_line("GET /__shell/events 200 (stream)");
  // There is no Content-Length, as the response lasts until one side closes. "retry: 500" tells
  // the browser to wait 500 ms before it reconnects.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\nretry: 500\n\n";
  // Written while the socket still blocks and belongs to this thread alone, so the head is out in
  // full before the stream thread can add an event.
  if (!write_all(fd, head)) {
    return Handled::close;
  }
  // The stream leaves the connection slots: calls never wait for streams.
  release_slot(slot);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard lock(mutex_);
    new_streams_.push_back(std::move(stream));
    ++open_streams_;
  }
  wake_streams();
  return Handled::handed_to_streams;
}

std::optional<std::chrono::steady_clock::time_point> PageServer::queue_events(std::vector<EventStream>& streams) {
  for (EventStream& stream : new_streams_) {
    streams.push_back(std::move(stream));
  }
  new_streams_.clear();
  // Streams that are over but not yet removed don't count. New ones are appended at the back, so
  // walking from the front ends the longest-standing streams until the limit is met.
  size_t live = std::count_if(streams.begin(), streams.end(), [](const EventStream& stream) { return !stream.is_over; });
  for (EventStream& stream : streams) {
    if (live <= kMaxEventStreams) {
      break;
    }
    if (!stream.is_over) {
      stream.is_over = true;  // the oldest first
      --live;
    }
  }
  std::optional<std::chrono::steady_clock::time_point> next_due;
  if (events_.empty()) {
    return next_due;
  }
  const uint64_t first = events_.front().id;
  const auto now = std::chrono::steady_clock::now();
  const auto frame = std::chrono::milliseconds(timings_.event_frame_ms);
  for (EventStream& stream : streams) {
    if (stream.is_over) {
      continue;
    }
    // Ids in the deque are consecutive, so an index is the id's distance from the first. With
    // events 5 to 9 kept and `sent` at 7, begin is 3, which is event 8. If `sent` is older than
    // anything kept, the stream goes on from the oldest event there is.
    const size_t begin = stream.sent >= first ? stream.sent - first + 1 : 0;
    size_t end = events_.size();
    // Walks back from the newest event to find where the closing run of batched events begins.
    // Only that run may be held back; everything before it goes now.
    size_t run = end;
    while (run > begin && page_host::is_batched_event(events_[run - 1].event)) {
      --run;
    }
    // Another event before the run ends the frame; a frame that has passed ends too.
    if (run > begin || (stream.frame_began && *stream.frame_began + frame <= now)) {
      stream.frame_began.reset();
    }
    // With a frame of 50 ms, progress at 0 goes at once and opens the frame, progress at 10 and 30
    // is held, and at 50 both go as one message and open the next frame. A run that fills a whole
    // batch doesn't wait.
    if (run < end) {
      if (!stream.frame_began) {
        // The first progress after a quiet frame goes at once and opens a frame.
        stream.frame_began = now;
      } else if (end - run < page_host::kMaxEventsPerBatch) {
        const auto due = *stream.frame_began + frame;
        // An open frame at this point means that nothing stands before the run, so cutting it off
        // leaves this stream nothing to queue. The earliest due time over all streams tells
        // stream_loop when to wake.
        end = run;
        next_due = next_due ? std::min(*next_due, due) : due;
      }
    }
    if (begin < end) {
      queue_messages(stream, events_, begin, end);
      stream.last_queued = now;
    }
  }
  return next_due;
}

void PageServer::stream_loop() {
  using Clock = std::chrono::steady_clock;
  const auto keep_alive = std::chrono::milliseconds(timings_.stream_keep_alive_ms);
  std::vector<EventStream> streams;
  std::vector<pollfd> entries;
  std::optional<Clock::time_point> frame_due;  // when held progress is to go
  for (;;) {
    // Entry 0 is the wake descriptor and entry i + 1 belongs to streams[i]. The list of streams
    // must not change between here and the loop that reads the answers.
    entries.assign(1, pollfd{.fd = wake_streams_fd_, .events = POLLIN, .revents = 0});
    // Remaining times are rounded up to whole milliseconds. With 0.4 ms left, rounding down would
    // give a wait of zero and the loop would spin until the time came.
    const auto now = Clock::now();
    // Until held progress or the first keep-alive comment is due.
    long long wait_ms =
        frame_due ? std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*frame_due - now).count()) : -1;
    for (const EventStream& stream : streams) {
      // Readable means closed, or bytes nobody asked for: either way it is looked at at once.
      entries.push_back(pollfd{.fd = stream.fd,
                               .events = static_cast<short>(POLLIN | (stream.unsent.empty() ? 0 : POLLOUT)),
                               .revents = 0});
      const long long due = std::max<long long>(
          0, std::chrono::ceil<std::chrono::milliseconds>(stream.last_queued + keep_alive - now).count());
      wait_ms = wait_ms < 0 ? due : std::min(wait_ms, due);
    }
    // Capped at 1,073,741,824 ms, about 12 days, so that it fits an int. Waking early does no
    // harm, as the times are worked out afresh in each round.
    const int timeout_ms = wait_ms < 0 ? -1 : static_cast<int>(std::min<long long>(wait_ms, 1 << 30));
    if (::poll(entries.data(), entries.size(), timeout_ms) < 0 && errno != EINTR) {
      log_line(std::string("event streams: poll failed: ") + std::strerror(errno));
      return;
    }
    // Reading sets the counter back to zero, and it must happen before queue_events looks at the
    // events. A wake that arrives after the read makes the descriptor readable again, so its event
    // is handled in the next round at the latest.
    if (entries[0].revents != 0) {
      uint64_t count = 0;
      (void)!::read(wake_streams_fd_, &count, sizeof count);
    }
    // Closed streams are marked before queue_events runs, so they take no place under the stream
    // limit and get nothing queued.
    for (size_t i = 0; i < streams.size(); ++i) {
      note_stream_input(streams[i], entries[i + 1].revents);
    }
    {
      // The lock covers the queueing only. Sending comes after it is released, so threads that
      // emit events don't wait for sockets.
      std::lock_guard lock(mutex_);
      frame_due = queue_events(streams);
    }
    const auto after = Clock::now();
    for (EventStream& stream : streams) {
      send_stream_bytes(stream, keep_alive, after);
    }
    // Sockets handed over by start_event_stream are closed here and nowhere else. Other code only
    // marks a stream as over.
    std::erase_if(streams, [](const EventStream& stream) {
      if (stream.is_over) {
        ::close(stream.fd);
      }
      return stream.is_over;
    });
    // Counted afresh from both lists, as connections may have added streams since queue_events
    // emptied new_streams_.
    std::lock_guard lock(mutex_);
    open_streams_ = streams.size() + new_streams_.size();
  }
}

}  // namespace

Result<ListenAddress> parse_listen_address(std::string_view text) {
  // The last colon is taken because an IPv6 host has colons of its own: "[::1]:8080" splits at 5
  // into "[::1]" and "8080".
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return make_error("Give the address as HOST:PORT, for example 127.0.0.1:0.");
  }
  const std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The number must use up the whole text, so "80x" is refused, as are an empty port and 65536.
  // Port 0 is allowed and lets the system choose.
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

namespace {

// In place: building a new ordered object key by key would search it for every key.
void redact_passwords_in(Json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // The value is replaced whatever its type and not searched further. Only a key spelled
      // exactly "password" counts, at any depth, including inside arrays.
      if (it.key() == "password") {
        it.value() = "[password]";
      } else {
        redact_passwords_in(it.value());
      }
    }
  } else if (value.is_array()) {
    for (Json& item : value) {
      redact_passwords_in(item);
    }
  }
}

}  // namespace

// Works on a copy, so the caller can still run the command with the real values.
Json redact_passwords(const Json& value) {
  Json out = value;
  redact_passwords_in(out);
  return out;
}

PageServerTimings page_server_timings_from_environment() {
  PageServerTimings timings;
  // Only a whole positive number replaces the default: "250" is taken, while "0", "-5" and "250ms"
  // leave it as it was.
  auto read = [](const char* name, int& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) {
      return;
    }
    int parsed = 0;
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), parsed);
    if (error == std::errc() && end == view.data() + view.size() && parsed > 0) {
      value = parsed;
    }
  };
  read("CORVANTHEL_PAGE_SERVER_REQUEST_DEADLINE_MS", timings.request_deadline_ms);
  read("CORVANTHEL_PAGE_SERVER_KEEP_ALIVE_MS", timings.stream_keep_alive_ms);
  read("CORVANTHEL_PAGE_SERVER_EVENT_FRAME_MS", timings.event_frame_ms);
  return timings;
}

int run_page_server(const ListenAddress& address, const PageServerTimings& timings) {
  // New threads inherit the signal mask, so this has to come before the server or any other thread
  // is made. Otherwise a stop signal could reach a thread that isn't meant to take it.
  block_stop_signals();
  ::signal(SIGPIPE, SIG_IGN);

  const int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::cerr << "The page server could not open a socket: " << std::strerror(errno) << "\n";
    return 1;
  }
  // Also used for SO_REUSEADDR, which lets a restarted server bind its port again while old
  // connections are still in TIME_WAIT.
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
  // Asks the socket for its port, since with port 0 the system has chosen one. The page address
  // and the Host check both need the real number.
  sockaddr_storage actual{};
  socklen_t actual_size = sizeof actual;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &actual_size);
  const uint16_t port = ntohs(address.family == AF_INET6
                                  ? reinterpret_cast<sockaddr_in6*>(&actual)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&actual)->sin_port);

  // Lives until the process ends: connection and job threads use it to the last moment.
  auto* server = new PageServer(address, timings, fd, port);
  start_stop_signal_thread([server](int) { server->shut_down(0); });
  std::thread([server] { server->stream_loop(); }).detach();
  // Printed once the socket is listening, so a program that reads this line can connect at once;
  // early connections wait in the backlog. The flush matters when standard output is a pipe.
  std::cout << server->page_address() << "\n" << std::flush;
  server->accept_loop();
  // Reached only when accept_loop gives up on an error. An ordinary stop ends the process inside
  // shut_down.
  return 1;
}

}  // namespace corvanthel::invoke
