// The headless host's page server, run as its own process and spoken to over loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/test_kit.hpp"

// Starts the server program as a child process, reads its port and token from its first line of
// output, then talks to it in hand-written HTTP over loopback sockets. Child owns the process and
// its pipe; the fixture owns a Child and builds requests with the token, and the free functions
// send, receive and split the raw text. Settings reach the server through environment variables,
// so they must be set before it is spawned. Derived fixtures hold them as members, which exist
// before SetUp runs. Sockets are plain descriptors that each test closes itself.
extern char** environ;

namespace corvanthel {
namespace {

using testing::bin_dir;

// The status is the exit code, or 128 plus the signal number when a signal ended the process:
// SIGKILL, number 9, gives 137.
struct Exit {
  int status = -1;
  std::string output;  // standard output and standard error
};

// The program with its standard output and error on one pipe.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    // Both ends close by themselves when a program is executed, so no child keeps a stray copy.
    // The copies made by dup2 on 1 and 2 lack that flag and stay open.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
      // The pointers lead into the caller's strings, which live until the spawn below is over; the
      // cast is needed because posix_spawn takes pointers to non-const text.
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // argv[0] is used as a path with no search through PATH, so the caller passes the full path of
    // the program.
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end had to be closed first: the pipe reports its end only when no writer
    // is left, and wait_exit depends on that end.
    out_ = fds[0];
  }
  // A positive pid means the process has not been collected yet. The check matters because kill
  // with -1 would signal every process the user may reach. Waiting after the kill leaves no zombie
  // behind.
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  // The next line of output, waiting up to 20 s.
  std::optional<std::string> line() {
    // One deadline covers all the reads for this line, so output that arrives in small pieces
    // cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      // The buffer is searched before the pipe is read, because one read may have brought several
      // lines. Text after the newline stays for the next call.
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string found = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return found;
      }
      if (!read_some(deadline)) {
        return std::nullopt;
      }
    }
  }

  // Reads until the pipe ends and only then collects the process, so a child with much to print is
  // not stuck on a full pipe. The output holds just what line() has not already taken out of the
  // buffer.
  Exit wait_exit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read_some(deadline)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Tells the destructor that the process is collected, so it does not signal a pid that the
    // system may have given to another process.
    pid_ = -1;
    return Exit{.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                .output = buffer_};
  }

  void signal(int number) { ::kill(pid_, number); }

 private:
  // Adds one chunk to the buffer. False covers a passed deadline, a failed poll, a read error and
  // the end of the pipe alike; callers stop reading in all of these cases.
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{.fd = out_, .events = POLLIN, .revents = 0};
    // The remaining time is checked first because poll takes a negative timeout as no timeout and
    // would wait without end.
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    char chunk[4096];
    const ssize_t got = ::read(out_, chunk, sizeof chunk);
    if (got <= 0) {
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// A status of 0 means that too little text arrived to hold a status code.
struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

// Gives back a blocking socket that the caller must close. A failed connection is reported but
// does not stop the test here, so the calls after it may report failures too.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port and address go into the structure in network byte order, hence htons and htonl.
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

void send_text(int fd, const std::string& text) {
  // MSG_NOSIGNAL turns a send on a closed connection into an error; otherwise SIGPIPE would end
  // the whole test program. The assertion leaves only this helper, and the calling test goes on.
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Reads until `done` says the text is whole, or the peer closes, or 10 s pass.
std::string receive(int fd, const std::function<bool(const std::string&)>& done) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A predicate that is never true makes this read until the peer closes, which suits requests
  // sent with "Connection: close". On a timeout the text so far is returned, so the caller has to
  // check it.
  while (!done(text) && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    // Waiting in slices of 200 ms brings the loop back to its deadline even when nothing arrives.
    if (::poll(&entry, 1, 200) <= 0) {
      continue;
    }
    char chunk[65536];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) {
      break;
    }
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

Reply parse_reply(const std::string& text) {
  Reply reply;
  // Without the blank line, end is npos: the whole text becomes the head and the body stays empty.
  const size_t end = text.find("\r\n\r\n");
  reply.head = text.substr(0, end);
  reply.body = end == std::string::npos ? "" : text.substr(end + 4);
  // In "HTTP/1.1 200 OK" the version and a space fill places 0 to 8, so the code is the three
  // characters from place 9. The size check keeps the cut inside the text, and a shorter text
  // leaves the status at 0.
  if (text.size() > 12) {
    reply.status = std::stoi(text.substr(9, 3));
  }
  return reply;
}

// True once the head and the Content-Length of body have arrived.
bool is_whole_reply(const std::string& text) {
  const size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) {
    return false;
  }
  std::smatch match;
  const std::string head = text.substr(0, end);
  // A head without a length, such as that of an event stream, counts as whole by itself.
  if (!std::regex_search(head, match, std::regex("Content-Length: (\\d+)"))) {
    return true;
  }
  // The 4 is the length of the blank-line mark. With the mark found at 100 and a length of 20, the
  // reply is whole from 124 bytes on.
  return text.size() >= end + 4 + std::stoul(match[1].str());
}

// Waits up to 10 s for the server to end the connection.
bool is_ended_by_server(int fd) {
  // Bytes still arriving are read and dropped, since the end of the connection can be seen only
  // after them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&entry, 1, 200) <= 0) {
      continue;
    }
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    // A read of 0 is an orderly close, and an error such as a reset counts as an end too. EAGAIN
    // only means that nothing was there after all.
    if (got == 0 || (got < 0 && errno != EAGAIN)) {
      return true;
    }
  }
  return false;
}

// Nothing from the server yet: no bytes, no end.
bool is_untouched(int fd) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  // With a timeout of 0 poll answers at once, and 0 means no event of any kind. Data and a close
  // would both make the socket readable, so either counts as touched.
  return ::poll(&entry, 1, 0) == 0;
}

// Polls `is_done` every 20 ms for up to 30 s.
bool eventually(const std::function<bool()>& is_done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is tried before the clock is read, so it runs at least once and a state already
  // reached costs no wait.
  while (!is_done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Gives each test its own server on a free port with a sandboxed home, so that call logs, event
// ids and dialog queues start afresh.
class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dispatcher test picks and opens this folder through the shell, so it has to be there.
    std::filesystem::create_directories(sandbox_.home() / "Documents");
    // Port 0 lets the system choose a free port, so tests running side by side do not collide. The
    // real port is known only from the line the server prints.
    server_.emplace(std::vector<std::string>{(bin_dir() / "corvanthel-invoke").string(), "--serve-http",
                                             "127.0.0.1:0"});
    const auto first = server_->line();
    ASSERT_TRUE(first.has_value());
    std::smatch match;
    // The whole line must match, with a token of exactly 64 lower-case hex digits. The two groups
    // give the port and the token that later requests need.
    const std::regex form(R"(^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$)");
    ASSERT_TRUE(std::regex_match(*first, match, form)) << *first;
    port_ = std::stoi(match[1].str());
    token_ = match[2].str();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // Sends one request on its own connection. Cases that test access can leave out the token
  // header, add a cookie or an origin in headers, or put another text in place of the true Host.
  Reply request(const std::string& method, const std::string& target, const std::string& body = "",
                const std::vector<std::string>& headers = {}, bool with_token = true,
                std::optional<std::string> host_header = std::nullopt) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + host_header.value_or(host()) +
                       "\r\nConnection: close\r\n";
    if (with_token) {
      text += "X-Corvanthel-Token: " + token_ + "\r\n";
    }
    for (const std::string& header : headers) {
      text += header + "\r\n";
    }
    // Only a POST declares its length, so a body given with another method would reach the server
    // without one.
    if (method == "POST") {
      text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "\r\n" + body;
    const int fd = connect_to(port_);
    send_text(fd, text);
    // The request asked for "Connection: close", so the answer ends with the connection and needs
    // no test for wholeness. If the server kept it open, this would take the full 10 s.
    Reply reply = parse_reply(receive(fd, [](const std::string&) { return false; }));
    ::close(fd);
    return reply;
  }

  // One request on a kept connection, read to the end of its body.
  Reply exchange(int fd, const std::string& target) {
    // No "Connection: close" here, so the end of the answer is found by its Content-Length and the
    // descriptor can carry a further request.
    send_text(fd, "GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nX-Corvanthel-Token: " + token_ + "\r\n\r\n");
    return parse_reply(receive(fd, is_whole_reply));
  }

  // A connection that has sent part of a request head and then goes quiet.
  int slow_client() {
    const int fd = connect_to(port_);
    // The head lacks its closing blank line, so the server cannot treat it as a request yet and
    // has to keep the connection waiting.
    send_text(fd, "GET /__test/events HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: a");
    return fd;
  }

  // A connection that has had one answer and stays open for the next request.
  int idle_client() {
    const int fd = connect_to(port_);
    // Reading the answer to its end leaves no bytes behind, so is_untouched holds for this
    // descriptor until the server closes it.
    EXPECT_EQ(exchange(fd, "/__test/events").status, 200);
    return fd;
  }

  // Stops before the closing blank line so that callers can add a Last-Event-ID header; they must
  // then send the last "\r\n" themselves. The token travels in the cookie here, not in its own
  // header.
  std::string stream_request() const {
    return "GET /__shell/events HTTP/1.1\r\nHost: " + host() + "\r\nCookie: corvanthel_token=" + token_ + "\r\n";
  }

  // A refused command or operation still comes back with HTTP status 200; its failure is the "ok"
  // and "error" of the JSON answer. Requests expected to fail at the HTTP level therefore use
  // request() directly.
  Json call(const std::string& kind, const std::string& name, const Json& args = Json::object()) {
    Json body = Json::object();
    body["kind"] = kind;
    body["name"] = name;
    body["args"] = args;
    const Reply reply = request("POST", "/__shell/call", body.dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return Json::parse(reply.body);
  }

  // Sandbox and variables are declared before the server so that they are in place when it starts.
  // Members are destroyed in reverse, so the server is killed before its sandbox goes away.
  testing::SandboxedApp sandbox_;
  testing::ScopedEnv skip_download_{"CORVANTHEL_SKIP_TOOLS_DOWNLOAD", "1"};
  // Empty until SetUp, because a server built with the fixture's members would start before the
  // variables of a derived fixture are set.
  std::optional<Child> server_;
  int port_ = 0;
  std::string token_;
};

// The cookie is enough to fetch a file but not to make a call, which needs the token header. A
// right token does not make up for a foreign Host or Origin; an absent Origin is accepted, as the
// asset and localhost cases show.
TEST_F(PageServerTest, RefusesRequestsWithoutTheTokenTheHostOrTheOrigin) {
  const std::string call = R"({"kind":"invoke","name":"get_app_info","args":{}})";
  const std::string cookie = "Cookie: corvanthel_token=" + token_;
  struct Case {
    std::string name;
    std::string method;
    std::string target;
    std::vector<std::string> headers;
    bool with_token;
    std::optional<std::string> host;
    int expected;
  } cases[] = {
      {.name = "page without token", .method = "GET", .target = "/", .headers = {}, .with_token = false,
       .host = std::nullopt, .expected = 403},
      {.name = "page with a wrong token", .method = "GET", .target = "/?token=abc", .headers = {},
       .with_token = false, .host = std::nullopt, .expected = 403},
      {.name = "asset by cookie", .method = "GET", .target = "/index.html", .headers = {cookie},
       .with_token = false, .host = std::nullopt, .expected = 200},
      {.name = "call with the cookie only", .method = "POST", .target = "/__shell/call", .headers = {cookie},
       .with_token = false, .host = std::nullopt, .expected = 403},
      {.name = "foreign Host", .method = "GET", .target = "/", .headers = {}, .with_token = true,
       .host = "attacker.example:" + std::to_string(port_), .expected = 403},
      {.name = "Host with another port", .method = "GET", .target = "/", .headers = {}, .with_token = true,
       .host = "127.0.0.1:1", .expected = 403},
      {.name = "localhost Host", .method = "GET", .target = "/", .headers = {}, .with_token = true,
       .host = "localhost:" + std::to_string(port_), .expected = 200},
      {.name = "foreign Origin", .method = "POST", .target = "/__shell/call",
       .headers = {"Origin: http://attacker.example"}, .with_token = true, .host = std::nullopt, .expected = 403},
      {.name = "null Origin", .method = "POST", .target = "/__shell/call", .headers = {"Origin: null"},
       .with_token = true, .host = std::nullopt, .expected = 403},
      {.name = "own Origin", .method = "POST", .target = "/__shell/call",
       .headers = {"Origin: http://" + host()}, .with_token = true, .host = std::nullopt, .expected = 200},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const Reply reply = request(item.method, item.target, item.method == "POST" ? call : "", item.headers,
                                item.with_token, item.host);
    EXPECT_EQ(reply.status, item.expected) << reply.body;
    // Checked on accepted replies as well as refused ones: no answer may carry a header that lets
    // a page of another origin read it.
    EXPECT_EQ(reply.head.find("Access-Control-"), std::string::npos);
  }
}

TEST_F(PageServerTest, ServesThePageWithTheTokenTagAndSetsTheCookie) {
  // The token is only in the address here, with no header and no cookie, as when a browser opens
  // the printed line for the first time.
  const Reply reply = request("GET", "/?token=" + token_, "", {}, false);
  ASSERT_EQ(reply.status, 200);
  EXPECT_NE(reply.head.find("Set-Cookie: corvanthel_token=" + token_ + "; Path=/; HttpOnly; SameSite=Strict"),
            std::string::npos);
  EXPECT_NE(reply.body.find("<meta name=\"corvanthel-http-token\" content=\"" + token_ + "\">"),
            std::string::npos);
  EXPECT_NE(reply.body.find("<div id=\"app\" data-app-state=\"starting\">"), std::string::npos);
}

// The small bodies fail on their form, the deep ones on nesting and the last on its size, each
// with a status of its own kind.
TEST_F(PageServerTest, RefusesBadBodiesWithAStatusAndAText) {
  struct Case {
    std::string name;
    std::string body;
    int expected;
  } cases[] = {
      {.name = "not JSON", .body = "{", .expected = 400},
      {.name = "no name", .body = R"({"kind":"invoke"})", .expected = 400},
      {.name = "other kind", .body = R"({"kind":"eval","name":"x"})", .expected = 400},
      {.name = "arguments not an object", .body = R"({"kind":"invoke","name":"x","args":[1]})", .expected = 400},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const Reply reply = request("POST", "/__shell/call", item.body);
    EXPECT_EQ(reply.status, item.expected);
    EXPECT_FALSE(reply.body.empty());
  }

  // Arguments nested deeper than 64 levels are refused before a value is built.
  for (const std::size_t levels : {std::size_t{65}, std::size_t{1'000'000}}) {
    SCOPED_TRACE(levels);
    // The args object is the first level and the brackets add levels - 1 more, so 65 is the
    // smallest depth refused. A million levels make about 2 MB, below the size limit, so that body
    // also meets the depth rule and not the size rule.
    const Reply deep = request("POST", "/__shell/call",
                               R"({"kind":"invoke","name":"run_cli","args":{"a":)" +
                                   std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}}");
    EXPECT_EQ(deep.status, 400);
    EXPECT_EQ(deep.body, "The command's arguments are nested too deeply.\n");
  }

  // A body over 16 MiB is refused from its Content-Length, before it is read.
  const int fd = connect_to(port_);
  // Announces 16777217 bytes, one over the limit, but sends a single brace. A server that waited
  // for the body would have nothing to answer yet.
  send_text(fd, "POST /__shell/call HTTP/1.1\r\nHost: " + host() + "\r\nX-Corvanthel-Token: " + token_ +
                    "\r\nContent-Length: " + std::to_string(16 * 1024 * 1024 + 1) + "\r\n\r\n{");
  // Reading stops at the end of the head, since only the status is checked and this request did
  // not ask for the connection to be closed.
  const Reply big = parse_reply(receive(fd, [](const std::string& text) { return text.find("\r\n\r\n") != std::string::npos; }));
  ::close(fd);
  EXPECT_EQ(big.status, 413);
}

TEST_F(PageServerTest, CallsGoThroughTheDispatcherAndTheShellRules) {
  // The first call of this server, which the check of the log's front entry at the end of the test
  // relies on.
  const Json info = call("invoke", "get_app_info");
  EXPECT_EQ(info["ok"], true);
  EXPECT_EQ(info["value"]["name"], "Corvanthel");

  const Json unknown = call("invoke", "no_such_command");
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_NE(unknown["error"].get<std::string>().find("no_such_command"), std::string::npos);

  const Json refused = call("shell", "window.close");
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "The shell operation 'window.close' is not allowed for this page.");

  // Dialogs answer from the queue in order; with none queued, cancel.
  const std::string document = (sandbox_.home() / "Documents").string();
  // Queues two answers: a list of paths for an open dialog, then false for a message. The calls
  // below must come in that order to use them up.
  ASSERT_EQ(request("POST", "/__test/dialogs", R"({"answers":[[")" + document + R"("], false]})").status, 200);
  Json multiple = Json::object();
  multiple["multiple"] = true;
  EXPECT_EQ(call("shell", "dialog.open", multiple)["value"], Json::array({document}));
  EXPECT_EQ(call("shell", "dialog.message", Json{{"message", "Sure?"}})["value"], false);
  // The queue is empty from here on: an open dialog then answers null and a message dialog answers
  // true. The false two lines above can therefore only have come from the queue.
  EXPECT_EQ(call("shell", "dialog.open", Json::object())["value"], nullptr);
  EXPECT_EQ(call("shell", "dialog.message", Json{{"message", "Again?"}})["value"], true);

  // The opener keeps to the scopes and launches nothing.
  EXPECT_EQ(call("shell", "opener.open_path", Json{{"path", document}})["ok"], true);
  EXPECT_EQ(call("shell", "opener.open_path", Json{{"path", "/etc"}})["ok"], false);
  EXPECT_EQ(call("shell", "opener.open_url", Json{{"url", "javascript:alert(1)"}})["ok"], false);
  // Exactly one entry shows that the good path was noted and that neither the refused path nor the
  // refused address got that far.
  const Json opened = Json::parse(request("GET", "/__test/opened").body);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["path"], document);

  // The call log hides passwords at any depth.
  Json request_args = Json::object();
  // The password sits one level down, inside "request". Whether the job starts does not matter, so
  // the call's result is dropped; only its entry in the log counts.
  request_args["request"] = Json{{"tool_id", "pdf_password"}, {"inputs", Json::array()}, {"password", "s3cret"}};
  (void)call("invoke", "start_job", request_args);
  const std::string calls = request("GET", "/__test/calls").body;
  // The raw text is searched before it is parsed, so the password would be found in whichever
  // field it turned up.
  EXPECT_EQ(calls.find("s3cret"), std::string::npos);
  const Json log = Json::parse(calls);
  // start_job was the last command called, so its entry is at the back. The password key stays and
  // only its value is replaced.
  EXPECT_EQ(log.back()["args"]["request"]["password"], "[password]");
  EXPECT_EQ(log.front()["name"], "get_app_info");
  EXPECT_EQ(log.front()["ok"], true);
}

TEST_F(PageServerTest, EventsReachTheStreamInOrderAndReplayFromTheLastId) {
  // This local text hides the fixture's method of the same name within the test. It too leaves out
  // the closing blank line, so the second connection can add Last-Event-ID.
  const std::string stream_request = "GET /__shell/events HTTP/1.1\r\nHost: " + host() +
                                     "\r\nCookie: corvanthel_token=" + token_ + "\r\n";
  const int fd = connect_to(port_);
  send_text(fd, stream_request + "\r\n");
  // Waiting for the head makes sure that the server has accepted the stream before the first event
  // is sent.
  ASSERT_NE(receive(fd, [](const std::string& text) { return text.find("\r\n\r\n") != std::string::npos; })
                .find("text/event-stream"),
            std::string::npos);
  ASSERT_EQ(request("POST", "/__test/emit", R"({"event":"job-progress","payload":{"progress":0.5}})").status, 200);
  ASSERT_EQ(request("POST", "/__test/drop", R"({"paths":["/tmp/a b.pdf"]})").status, 200);
  const std::string events = receive(fd, [](const std::string& text) { return text.find("file-drop") != std::string::npos; });
  ::close(fd);
  // Ids count from 1 for each new server, and the blank line ends a message. The two positions are
  // compared below to prove the order.
  const size_t progress = events.find("id: 1\ndata: {\"event\":\"job-progress\",\"payload\":{\"progress\":0.5}}\n\n");
  const size_t drop = events.find("id: 2\ndata: {\"event\":\"file-drop\",\"payload\":{\"paths\":[\"/tmp/a b.pdf\"]}}\n\n");
  ASSERT_NE(progress, std::string::npos) << events;
  ASSERT_NE(drop, std::string::npos) << events;
  EXPECT_LT(progress, drop);

  const int again = connect_to(port_);
  // Id 1 is named as the last one seen, so the replay has to start at 2.
  send_text(again, stream_request + "Last-Event-ID: 1\r\n\r\n");
  const std::string replayed = receive(again, [](const std::string& text) { return text.find("file-drop") != std::string::npos; });
  ::close(again);
  EXPECT_NE(replayed.find("id: 2\n"), std::string::npos);
  EXPECT_EQ(replayed.find("id: 1\n"), std::string::npos);

  // The log counts events, not deliveries: two entries remain although the second event went out
  // on both connections.
  const Json log = Json::parse(request("GET", "/__test/events").body);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["event"], "file-drop");
}

// One message as it came over the stream; data is either a single event or an object whose
// "events" list holds several.
struct StreamMessage {
  uint64_t id = 0;
  Json data;
};

// The messages of an event stream's text, after its head; comments are skipped.
std::vector<StreamMessage> stream_messages(const std::string& text) {
  std::vector<StreamMessage> messages;
  // A message counts only with its closing blank line, so one cut off at the end of the text is
  // left out. The pattern relies on the data staying on one line.
  static const std::regex form("id: (\\d+)\ndata: ([^\n]*)\n\n");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), form); it != std::sregex_iterator(); ++it) {
    messages.push_back(StreamMessage{.id = std::stoull((*it)[1].str()), .data = Json::parse((*it)[2].str())});
  }
  return messages;
}

// Each event a page would hand on, as {"event", "payload"}, in order.
std::vector<Json> events_of(const std::vector<StreamMessage>& messages) {
  std::vector<Json> events;
  for (const StreamMessage& message : messages) {
    // A list must hold more than one event, since a lone event is expected in the plain form.
    // Flattening both forms lets tests compare events without knowing how they were grouped.
    if (message.data.contains("events")) {
      EXPECT_GT(message.data["events"].size(), 1u);
      for (const Json& item : message.data["events"]) {
        events.push_back(item);
      }
    } else {
      events.push_back(message.data);
    }
  }
  return events;
}

// The number in the payload makes each event distinct, so a lost, doubled or misplaced one shows
// up in a comparison.
Json progress_event(int n) { return Json{{"event", "job-progress"}, {"payload", {{"n", n}}}}; }

TEST_F(PageServerTest, AFloodOfProgressArrivesWholeAndInOrderBeforeTheCompletion) {
  const int fd = connect_to(port_);
  send_text(fd, stream_request() + "\r\n");
  // Waits for the stream's opening text and drops it, so the text read later starts with the
  // events.
  receive(fd, [](const std::string& text) { return text.find("retry: 500\n\n") != std::string::npos; });
  constexpr int kCount = 300;
  for (int n = 1; n <= kCount; ++n) {
    ASSERT_EQ(request("POST", "/__test/emit", progress_event(n).dump()).status, 200);
  }
  ASSERT_EQ(request("POST", "/__test/emit", R"({"event":"job-complete","payload":{"n":0}})").status, 200);
  // The completion was sent last, so once its name appears the progress before it should have
  // arrived too; the comparison below proves it.
  const std::string text = receive(fd, [](const std::string& got) { return got.find("job-complete") != std::string::npos; });
  ::close(fd);

  const std::vector<StreamMessage> messages = stream_messages(text);
  std::vector<Json> expected;
  for (int n = 1; n <= kCount; ++n) {
    expected.push_back(progress_event(n));
  }
  expected.push_back(Json{{"event", "job-complete"}, {"payload", {{"n", 0}}}});
  // How the server groups the progress depends on timing, so only the flattened order is compared,
  // not the number of messages.
  EXPECT_EQ(events_of(messages), expected);
  // Each message's id is its last event's.
  uint64_t count = 0;
  // Adds up the events so far. A single event followed by a list of two must carry the ids 1 and
  // 3, so a page that reconnects with the last id misses nothing.
  for (const StreamMessage& message : messages) {
    count += message.data.contains("events") ? message.data["events"].size() : 1;
    EXPECT_EQ(message.id, count);
  }
}

// Frames that never end by time: the first progress goes at once, the rest of its frame only
// when another event or a full list sends it, so what arrives together is known.
class PageServerHeldFramesTest : public PageServerTest {
 protected:
  // An hour in milliseconds, far beyond the length of the test. The member exists before SetUp, so
  // the server is started with it.
  testing::ScopedEnv frame_{"CORVANTHEL_PAGE_SERVER_EVENT_FRAME_MS", "3600000"};
};

TEST_F(PageServerHeldFramesTest, AFramesProgressIsOneMessageAndReplayResumesInsideIt) {
  const int fd = connect_to(port_);
  send_text(fd, stream_request() + "\r\n");
  receive(fd, [](const std::string& text) { return text.find("retry: 500\n\n") != std::string::npos; });
  // The first progress goes at once: nothing else would end a frame of an hour.
  ASSERT_EQ(request("POST", "/__test/emit", progress_event(1).dump()).status, 200);
  // The first event is read before the others are sent, which proves that it did not wait for
  // them.
  std::string text = receive(fd, [](const std::string& got) { return got.find("id: 1\n") != std::string::npos; });
  for (int n = 2; n <= 3; ++n) {
    ASSERT_EQ(request("POST", "/__test/emit", progress_event(n).dump()).status, 200);
  }
  ASSERT_EQ(request("POST", "/__test/emit", R"({"event":"job-complete","payload":{"n":4}})").status, 200);
  text += receive(fd, [](const std::string& got) { return got.find("job-complete") != std::string::npos; });
  // Cuts off anything that came before the first message, since the comparison below is exact to
  // the byte.
  text = text.substr(text.find("id: 1\n"));
  const std::string first = "id: 1\ndata: " + progress_event(1).dump() + "\n\n";
  // The list takes the id of its last event, 3; id 2 never appears on the live stream.
  const std::string batch =
      "id: 3\ndata: {\"events\":[" + progress_event(2).dump() + "," + progress_event(3).dump() + "]}\n\n";
  const std::string complete = "id: 4\ndata: {\"event\":\"job-complete\",\"payload\":{\"n\":4}}\n\n";
  EXPECT_EQ(text, first + batch + complete);

  struct Case {
    const char* last_event_id;
    std::vector<int> progress;  // the progress replayed before the completion
  };
  // The id 2 lies inside the list that was sent as 2 and 3. A client that names it must get event
  // 3 alone, not the whole list again and not nothing.
  const Case cases[] = {{"0", {1, 2, 3}}, {"1", {2, 3}}, {"2", {3}}, {"3", {}}};
  for (const Case& item : cases) {
    SCOPED_TRACE(item.last_event_id);
    const int again = connect_to(port_);
    send_text(again, stream_request() + "Last-Event-ID: " + item.last_event_id + "\r\n\r\n");
    const std::string replayed =
        receive(again, [](const std::string& got) { return got.find("job-complete") != std::string::npos; });
    ::close(again);
    std::vector<Json> expected;
    for (int n : item.progress) {
      expected.push_back(progress_event(n));
    }
    expected.push_back(Json{{"event", "job-complete"}, {"payload", {{"n", 4}}}});
    const std::vector<StreamMessage> messages = stream_messages(replayed);
    EXPECT_EQ(events_of(messages), expected);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().id, 4u);
    // The missed progress comes as one message and the completion as another: from "0" that is a
    // list of 1 to 3, then 4. From "3" only the completion is left.
    EXPECT_EQ(messages.size(), item.progress.empty() ? 1u : 2u);
  }

  // The job's end ended the frame: the next first progress goes at once, and a full list after
  // it without waiting for the frame's end.
  ASSERT_EQ(request("POST", "/__test/emit", progress_event(5).dump()).status, 200);
  const std::string next_first = receive(fd, [](const std::string& got) { return got.find("id: 5\n") != std::string::npos; });
  EXPECT_NE(next_first.find("id: 5\ndata: " + progress_event(5).dump() + "\n\n"), std::string::npos) << next_first;
  // Sends 250 events, numbered 6 to 255. They fill one list, which must go out under the id 255
  // although the frame has an hour to run.
  for (int n = 6; n < 6 + 250; ++n) {
    ASSERT_EQ(request("POST", "/__test/emit", progress_event(n).dump()).status, 200);
  }
  const std::string full = receive(fd, [](const std::string& got) { return got.find("id: 255\n") != std::string::npos; });
  ::close(fd);
  const std::vector<StreamMessage> messages = stream_messages(full);
  // A single message shows that the list was not sent in parts; its size and first entry below
  // show that none were dropped at the start.
  ASSERT_EQ(messages.size(), 1u) << full;
  EXPECT_EQ(messages[0].id, 255u);
  EXPECT_EQ(messages[0].data["events"].size(), 250u);
  EXPECT_EQ(messages[0].data["events"].front(), progress_event(6));
}

TEST_F(PageServerTest, AnswersPastThirtyTwoSilentConnectionsAndEndsCleanlyOnTerm) {
  std::vector<int> held;
  // These connections send nothing at all. Forty are more than the 32 slots, so the requests below
  // succeed only if silent ones give way.
  for (int i = 0; i < 40; ++i) {
    held.push_back(connect_to(port_));
  }
  EXPECT_EQ(request("GET", "/__test/events").status, 200);
  EXPECT_EQ(call("invoke", "get_app_info")["ok"], true);
  for (int fd : held) {
    ::close(fd);
  }

  server_->signal(SIGTERM);
  const Exit exit = server_->wait_exit();
  EXPECT_EQ(exit.status, 0) << exit.output;
  // The first line, which does contain the token, was already taken by line() in SetUp. This looks
  // at what was printed after it.
  EXPECT_EQ(exit.output.find(token_), std::string::npos);
}

// A request must be whole within the deadline (200 ms here), however steadily its bytes trickle in.
class PageServerShortDeadlineTest : public PageServerTest {
 protected:
  // Short enough to pass within a few rounds of the loop below, which sends a byte about every 50
  // ms.
  testing::ScopedEnv deadline_{"CORVANTHEL_PAGE_SERVER_REQUEST_DEADLINE_MS", "200"};
};

// One case never finishes its head, the other its body. Both must get a proper answer with a text,
// not just a closed connection.
TEST_F(PageServerShortDeadlineTest, AnswersATricklingRequestWhenItsTimeIsUp) {
  struct Case {
    std::string name;
    std::string start;
    char trickle;
  } cases[] = {
      {.name = "head", .start = "GET /__test/events HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: ", .trickle = 'a'},
      {.name = "body", .start = "POST /__shell/call HTTP/1.1\r\nHost: " + host() + "\r\nX-Corvanthel-Token: " + token_ +
                                    "\r\nContent-Length: 100000\r\n\r\n{",
       .trickle = ' '},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const int fd = connect_to(port_);
    send_text(fd, item.start);
    std::string text;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each round sends one more byte, so the connection is never quiet for 200 ms and only a limit
    // on the whole request can end it. At this pace 100000 bytes would take over an hour. The
    // result of send is ignored because the server may already have closed its side.
    while (!is_whole_reply(text) && std::chrono::steady_clock::now() < limit) {
      (void)::send(fd, &item.trickle, 1, MSG_NOSIGNAL);
      pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
      if (::poll(&entry, 1, 50) > 0) {
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
          break;
        }
        text.append(chunk, static_cast<size_t>(got));
      }
    }
    ::close(fd);
    const Reply reply = parse_reply(text);
    // The loop can also end at its own limit of 30 s or on a close without an answer; the status
    // then stays 0 and this fails.
    EXPECT_EQ(reply.status, 408) << text;
    EXPECT_EQ(reply.body, "The request did not arrive in time.\n");
  }
  // A fresh connection shows that the timed-out requests did not block the server.
  EXPECT_EQ(call("invoke", "get_app_info")["ok"], true);
}

// Deadlines and keep-alive comments far off, so only the slot rules and noticing closes count.
class PageServerPatientTest : public PageServerTest {
 protected:
  // With an hour for each request, a connection that ends during the test was ended to make room
  // and not because its time was up.
  testing::ScopedEnv deadline_{"CORVANTHEL_PAGE_SERVER_REQUEST_DEADLINE_MS", "3600000"};
  testing::ScopedEnv keep_alive_{"CORVANTHEL_PAGE_SERVER_KEEP_ALIVE_MS", "3600000"};
};

TEST_F(PageServerPatientTest, IdleConnectionsGiveWayFirstThenSlowOnes) {
  // 16 slow + 15 idle + the connection asking = all 32 slots.
  std::vector<int> slow;
  std::vector<int> idle;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(slow_client());
  }
  for (int i = 0; i < 15; ++i) {
    idle.push_back(idle_client());
  }
  const int asking = connect_to(port_);
  // The server learns of the connections in its own time, so the counts are polled. The connection
  // that asks is in neither count, which leaves 16 + 15 + 1 = 32.
  ASSERT_TRUE(eventually([&] {
    const Json counts = Json::parse(exchange(asking, "/__test/connections").body);
    return counts["reading"] == 16 && counts["idle"] == 15;
  }));

  // This needs a 33rd connection, so one of the others has to go.
  EXPECT_EQ(call("invoke", "get_app_info")["ok"], true);
  // The close may reach this side a little after the answer, so it is awaited before the exact
  // count is taken.
  ASSERT_TRUE(eventually([&] { return std::any_of(idle.begin(), idle.end(), [](int fd) { return !is_untouched(fd); }); }));
  // Only as many connections are ended as are needed: one new one costs one idle one, and the slow
  // ones keep their places.
  EXPECT_EQ(std::count_if(idle.begin(), idle.end(), [](int fd) { return !is_untouched(fd); }), 1);
  EXPECT_TRUE(std::all_of(slow.begin(), slow.end(), is_untouched));

  // With no idle connection left, slow ones give way: 100 more slow clients, then 100 idle ones;
  // the server keeps at most 32 of them.
  for (int i = 0; i < 100; ++i) {
    slow.push_back(slow_client());
  }
  EXPECT_EQ(call("invoke", "get_app_info")["ok"], true);
  // There are 116 slow clients by now, so at least 84 must have been ended if no more than 32 can
  // be held.
  EXPECT_TRUE(eventually([&] {
    return std::count_if(slow.begin(), slow.end(), [](int fd) { return !is_untouched(fd); }) >=
           static_cast<long>(slow.size()) - 32;
  }));
  for (int i = 0; i < 100; ++i) {
    // Each idle client checks for a 200 of its own, so all hundred must be served although slow
    // clients hold slots.
    idle.push_back(idle_client());
  }
  EXPECT_EQ(call("invoke", "get_app_info")["ok"], true);
  // Connections ended by the server are closed here as well, since their descriptors stay open on
  // this side until then.
  for (const std::vector<int>* group : {&slow, &idle}) {
    for (int fd : *group) {
      ::close(fd);
    }
  }
  ::close(asking);
}

TEST_F(PageServerPatientTest, CallsKeepWorkingWhileAThousandStreamsAreHeld) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // A thousand sockets may exceed the usual soft limit on open files. It is raised to 4096, or to
  // the hard limit if that is lower. This changes the test process only, as the server was started
  // before.
  if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  std::vector<int> streams;
  for (int i = 0; i < 1000; ++i) {
    const int fd = connect_to(port_);
    send_text(fd, stream_request() + "\r\n");
    // The opening text is awaited on each stream before the next is made, so their age is known:
    // the front of the list is the oldest.
    const std::string head = receive(fd, [](const std::string& text) { return text.find("retry: 500\n\n") != std::string::npos; });
    ASSERT_NE(head.find("200 OK"), std::string::npos) << "stream " << i << ": " << head;
    streams.push_back(fd);
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(call("invoke", "get_app_info")["ok"], true);
  }
  // The newest streams hear events; the oldest were ended to make room.
  ASSERT_EQ(request("POST", "/__test/emit", R"({"event":"job-progress","payload":{"progress":0.5}})").status, 200);
  // The event is the first of this server, so it has id 1.
  EXPECT_NE(receive(streams.back(), [](const std::string& text) { return text.find("job-progress") != std::string::npos; })
                .find("id: 1\n"),
            std::string::npos);
  // Being ended is the price of the newer streams. The helper skips the opening text or any event
  // that may still lie unread.
  EXPECT_TRUE(is_ended_by_server(streams.front()));

  // Closed streams are noticed at once, not at the next keep-alive comment.
  for (int fd : streams) {
    ::close(fd);
  }
  // The keep-alive comments are an hour apart in this fixture, so the count can reach 0 in time
  // only if the closes themselves are noticed.
  EXPECT_TRUE(eventually([&] { return Json::parse(request("GET", "/__test/streams").body)["open"] == 0; }));
  EXPECT_EQ(call("invoke", "get_app_info")["ok"], true);
}

// SIGTERM stops the running job (its helper is killed) before the server ends with 0.
TEST(PageServerStop, StopsTheRunningJobAndEndsWithZero) {
  testing::SandboxedApp sandbox;
  testing::ScopedEnv skip_download("CORVANTHEL_SKIP_TOOLS_DOWNLOAD", "1");
  testing::TempDir temp;
  testing::FakeHelpers fakes;
  const std::filesystem::path pid_file = temp / "gs.pid";
  // Only a stop that cuts the fake's sleep short leaves no end file.
  const std::filesystem::path end_file = temp / "gs.ended";
  // The fake sleeps for 60 s, far longer than a prompt stop takes. If the server let it finish,
  // the end file would appear and the check below would fail.
  fakes.add("gs", {.sleep_seconds = 60, .pid_file = pid_file, .end_file = end_file});
  testing::write_text_pdf(temp / "a.pdf", 1);

  Child server({(bin_dir() / "corvanthel-invoke").string(), "--serve-http", "127.0.0.1:0"});
  const auto first = server.line();
  ASSERT_TRUE(first.has_value());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(*first, match, std::regex(R"(^http://127\.0\.0\.1:(\d+)/\?token=(\w+)$)")));
  const int port = std::stoi(match[1].str());
  Json call = Json::object();
  call["kind"] = "invoke";
  call["name"] = "start_job";
  // The input is an absolute path, so it does not depend on the server's working folder.
  call["args"]["request"] = Json{{"tool_id", "pdf_compress"}, {"inputs", Json::array({(temp / "a.pdf").string()})},
                                 {"urls", Json::array()}, {"dry_run", false}};
  const std::string body = call.dump();
  const int fd = connect_to(port);
  send_text(fd, "POST /__shell/call HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\nX-Corvanthel-Token: " + match[2].str() +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  // The answer comes while the job is still running, which the "running" state below confirms;
  // stopping a finished job would prove nothing.
  const Reply started = parse_reply(receive(fd, [](const std::string&) { return false; }));
  ::close(fd);
  ASSERT_EQ(started.status, 200);
  ASSERT_NE(started.body.find("\"state\":\"running\""), std::string::npos) << started.body;
  // The helper's pid is taken before the stop, so that the test can ask about that very process
  // afterwards.
  const auto helper = testing::read_pid_file(pid_file);
  ASSERT_TRUE(helper.has_value());

  server.signal(SIGTERM);
  const Exit exit = server.wait_exit();
  EXPECT_EQ(exit.status, 0) << exit.output;
  EXPECT_FALSE(std::filesystem::exists(end_file)) << "the server waited for the helper to end by itself";
  // Signal 0 sends nothing and only asks whether the process exists. A failure means that it is
  // gone and also collected, since a zombie would still be found.
  EXPECT_NE(::kill(*helper, 0), 0);
}

// Wrong addresses must end the program with status 2 and a text that tells a foreign host, a port
// out of range and a missing port apart.
TEST(PageServerAddress, ListensOnTheLoopbackOnly) {
  struct Case {
    std::string address;
    int status;
    std::string output;
  } cases[] = {
      {.address = "0.0.0.0:0", .status = 2, .output = "The page server listens on the loopback address only."},
      {.address = "192.168.1.4:8080", .status = 2, .output = "The page server listens on the loopback address only."},
      {.address = "example.com:80", .status = 2, .output = "The page server listens on the loopback address only."},
      {.address = "127.0.0.1:99999", .status = 2, .output = "The port must be a number from 0 to 65535."},
      {.address = "127.0.0.1", .status = 2, .output = "Give the address as HOST:PORT"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.address);
    Child child({(bin_dir() / "corvanthel-invoke").string(), "--serve-http", item.address});
    // No signal is needed: the program must refuse and end by itself, which closes the pipe and
    // lets this return.
    const Exit exit = child.wait_exit();
    EXPECT_EQ(exit.status, item.status);
    EXPECT_NE(exit.output.find(item.output), std::string::npos) << exit.output;
  }

  testing::SandboxedApp sandbox;
  // The name is accepted as well, but the printed line must give the numeric address and the port
  // that was really chosen.
  Child child({(bin_dir() / "corvanthel-invoke").string(), "--serve-http", "localhost:0"});
  const auto line = child.line();
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(std::regex_match(*line, std::regex(R"(^http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{64}$)"))) << *line;
  // An interrupt from the keyboard must end the server as cleanly as SIGTERM does, with status 0
  // and not 128 + 2.
  child.signal(SIGINT);
  EXPECT_EQ(child.wait_exit().status, 0);
}

}  // namespace
}  // namespace corvanthel
