// A small loopback HTTPS server for the tests (plain HTTP with --plain). Listens on 127.0.0.1
// (a free port, printed as the first line of standard output) and answers:
//   /files/REL              the file ROOT/REL, or 404 (".ini" and ".txt" as UTF-8 text,
//                           ".latin1" as ISO-8859-1 text, ".html" as HTML, ".mp4", ".webm"
//                           and ".m4a" as media)
//   /slow/REL               the same file, sent at --slow-rate bytes a second (default 262144)
//   /status/CODE            that status
//   /stall                  headers and a few bytes of a longer body, then nothing
//   /redirect-https/REST    302 to https://127.0.0.1:PORT/REST
//   /redirect-http/REST     302 to http://127.0.0.1:PORT/REST
//   /redirect-chain/N       302 to /redirect-chain/N-1; at 0 a short body
// HEAD gets the headers alone. Every request is appended to the log as "PATH<TAB>USER-AGENT".
// Usage: https_test_server (--cert FILE --key FILE | --plain) --root DIR --log FILE
//        [--slow-rate BYTES]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

// Runs an accept loop in main that gives each client socket its own detached thread, so a stalled
// or slow answer does not hold up the others. In that thread serve_connection does the TLS
// handshake when there is a context, serve_request reads one request, logs it and notes whether it
// was a HEAD, and answer picks the reply by path. A connection carries one request, and the
// replies all say "Connection: close". The options and the port are set in main before the first
// accept and only read afterwards, so they need no lock; the log file has one.
struct Options {
  std::string cert;
  std::string key;
  bool is_plain = false;
  std::filesystem::path root;
  std::string log;
  long slow_bytes_per_second = 262144;
};

// One client connection, over TLS or plain.
struct Connection {
  // Null means plain HTTP, and read and write then use fd directly. The struct owns neither
  // handle; serve_connection releases both.
  SSL* ssl = nullptr;
  int fd = -1;

  // Zero or less means the end or an error, under TLS and plain alike, so callers need only one
  // test.
  int read(char* buffer, int size) const {
    if (ssl != nullptr) {
      return SSL_read(ssl, buffer, size);
    }
    const ssize_t count = ::recv(fd, buffer, static_cast<size_t>(size), 0);
    return static_cast<int>(count);
  }
  int write(const char* bytes, int size) const {
    if (ssl != nullptr) {
      return SSL_write(ssl, bytes, size);
    }
    // MSG_NOSIGNAL turns a write to a client that has gone into a result of -1 instead of a
    // SIGPIPE.
    return static_cast<int>(::send(fd, bytes, static_cast<size_t>(size), MSG_NOSIGNAL));
  }
};

int g_port = 0;
Options g_options;
std::mutex g_log_mutex;

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// One write may take only part of the bytes, so this repeats from where the last one stopped.
// False as soon as a write fails; empty input is true at once.
bool write_all(const Connection& ssl, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int count = ssl.write(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (count <= 0) {
      return false;
    }
    sent += static_cast<size_t>(count);
  }
  return true;
}

// Each connection has its own thread: the request of this one was a HEAD.
thread_local bool g_is_head = false;

// extra_headers goes into the head unchanged, so each header in it must bring its own CRLF, as the
// Location lines do.
void respond(const Connection& ssl, int status, const std::string& body,
             const std::string& extra_headers,
             const std::string& content_type = "application/octet-stream") {
  std::ostringstream head;
  head << "HTTP/1.1 " << status << " " << reason_of(status) << "\r\n";
  head << "Connection: close\r\n" << extra_headers;
  // HTTP allows no body with 204 and 304, so the text passed in is dropped along with its type and
  // length.
  const bool has_body = status != 204 && status != 304;
  if (has_body) {
    head << "Content-Type: " << content_type << "\r\n";
    head << "Content-Length: " << body.size() << "\r\n";
  }
  head << "\r\n";
  write_all(ssl, head.str());
  // A HEAD reply keeps the Content-Length that the GET would have; only the bytes are left out.
  if (has_body && !g_is_head) {
    write_all(ssl, body);
  }
}

// The extension is compared in its own case, so "a.MP4" goes out as application/octet-stream.
std::string content_type_of(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  if (extension == ".ini" || extension == ".txt") {
    return "text/plain; charset=utf-8";
  }
  if (extension == ".latin1") {
    return "text/plain; charset=ISO-8859-1";
  }
  if (extension == ".html") {
    return "text/html; charset=utf-8";
  }
  if (extension == ".mp4") {
    return "video/mp4";
  }
  if (extension == ".webm") {
    return "video/webm";
  }
  if (extension == ".m4a") {
    return "audio/mp4";
  }
  return "application/octet-stream";
}

// The file below the root, or none for a missing file or a path with "..".
std::optional<std::string> read_served_file(const std::string& relative) {
  if (relative.find("..") != std::string::npos) {
    return std::nullopt;
  }
  std::ifstream in(g_options.root / relative, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// The headers at once, then the body in slices of a twentieth of the rate every 50 ms.
void respond_slowly(const Connection& ssl, const std::string& body,
                    const std::string& content_type) {
  std::ostringstream head;
  head << "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: " << content_type
       << "\r\nContent-Length: " << body.size() << "\r\n\r\n";
  if (!write_all(ssl, head.str()) || g_is_head) {
    return;
  }
  // At least 1, because a rate below 20 divides to 0 and the loop would then never advance. The
  // default rate gives 262144 / 20 = 13107 bytes.
  const size_t slice = static_cast<size_t>(std::max(1L, g_options.slow_bytes_per_second / 20));
  for (size_t sent = 0; sent < body.size(); sent += slice) {
    // substr stops at the end of the body, so the last slice may be shorter: 30000 bytes go as
    // 13107, 13107 and 3786.
    if (!write_all(ssl, std::string_view(body).substr(sent, slice))) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void log_request(const std::string& path, const std::string& user_agent) {
  std::lock_guard lock(g_log_mutex);
  // The stream is closed, and so flushed, before the lock is released and before answer runs. A
  // test that has its reply can therefore already find the line in the log.
  std::ofstream log(g_options.log, std::ios::app);
  log << path << '\t' << user_agent << '\n';
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The path is used as it was sent: percent signs are not decoded and a query string stays part of
// it.
void answer(const Connection& ssl, const std::string& path) {
  if (starts_with(path, "/files/") || starts_with(path, "/slow/")) {
    const bool is_slow = starts_with(path, "/slow/");
    // 6 and 7 are the lengths of the two prefixes, so "/files/a/b.txt" leaves "a/b.txt".
    const std::string relative = path.substr(is_slow ? 6 : 7);
    const std::optional<std::string> contents = read_served_file(relative);
    if (!contents) {
      respond(ssl, 404, "not found\n", "", "text/plain");
      return;
    }
    const std::string content_type = content_type_of(relative);
    if (is_slow) {
      respond_slowly(ssl, *contents, content_type);
    } else {
      respond(ssl, 200, *contents, "", content_type);
    }
    return;
  }
  if (starts_with(path, "/status/")) {
    const int status = std::atoi(path.c_str() + 8);
    respond(ssl, status, "status " + std::to_string(status) + "\n", "", "text/plain");
    return;
  }
  if (path == "/stall") {
    // Promises 100000 bytes and sends the 7 of "partial", so the client goes on waiting for the
    // rest.
    write_all(ssl,
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\n"
              "Content-Length: 100000\r\n\r\npartial");
    // Holds the connection until the client gives up.
    char buffer[256];
    while (ssl.read(buffer, sizeof buffer) > 0) {
    }
    return;
  }
  // Both redirect kinds name this server's own port, although it speaks only one of the two
  // schemes.
  const std::string origin = "127.0.0.1:" + std::to_string(g_port) + "/";
  if (starts_with(path, "/redirect-https/")) {
    respond(ssl, 302, "", "Location: https://" + origin + path.substr(16) + "\r\n");
    return;
  }
  if (starts_with(path, "/redirect-http/")) {
    respond(ssl, 302, "", "Location: http://" + origin + path.substr(15) + "\r\n");
    return;
  }
  if (starts_with(path, "/redirect-chain/")) {
    // Text that is not a number counts as 0 and ends the chain. From /redirect-chain/2 a client
    // follows two redirects, to 1 and to 0, before it gets the body.
    const int remaining = std::atoi(path.c_str() + 16);
    if (remaining <= 0) {
      respond(ssl, 200, "end of chain\n", "", "text/plain");
    } else {
      respond(ssl, 302, "",
              "Location: /redirect-chain/" + std::to_string(remaining - 1) + "\r\n");
    }
    return;
  }
  respond(ssl, 404, "not found\n", "", "text/plain");
}

void serve_request(const Connection& connection) {
  std::string request;
  char buffer[4096];
  // The head may arrive in several pieces, so reading goes on to the blank line. The cap is tested
  // before each read, so the request can pass it by up to 4095 bytes.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const int count = connection.read(buffer, sizeof buffer);
    if (count <= 0) {
      break;
    }
    request.append(buffer, static_cast<size_t>(count));
  }
  const size_t line_end = request.find("\r\n");
  if (line_end == std::string::npos) {
    return;
  }
  std::istringstream line(request.substr(0, line_end));
  std::string method;
  std::string path;
  line >> method >> path;
  std::string user_agent;
  std::istringstream headers(request.substr(line_end + 2));
  std::string header;
  while (std::getline(headers, header)) {
    if (!header.empty() && header.back() == '\r') {
      header.pop_back();
    }
    // Header names ignore case. 11 is the length of "User-Agent:", and if the header comes twice
    // the later one wins.
    if (strncasecmp(header.c_str(), "User-Agent:", 11) == 0) {
      user_agent = header.substr(11);
      // For a value of spaces alone the search gives npos, and erase then empties the string.
      user_agent.erase(0, user_agent.find_first_not_of(' '));
    }
  }
  log_request(path, user_agent);
  // Must be set before answer, because respond and respond_slowly read it to decide whether to
  // send a body.
  g_is_head = method == "HEAD";
  answer(connection, path);
}

// Takes over client and closes it on both paths. The context is shared by all the threads and is
// not freed here.
void serve_connection(SSL_CTX* context, int client) {
  if (context == nullptr) {
    serve_request({.ssl = nullptr, .fd = client});
    ::shutdown(client, SHUT_WR);
    ::close(client);
    return;
  }
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, client);
  if (SSL_accept(ssl) == 1) {
    serve_request({.ssl = ssl, .fd = client});
    // Only after a completed handshake: it sends the TLS close notice, by which the client can
    // tell a finished reply from a broken connection.
    SSL_shutdown(ssl);
  }
  // SSL_set_fd leaves the descriptor with the caller, so freeing ssl does not close it.
  SSL_free(ssl);
  ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--plain") {
      g_options.is_plain = true;
      continue;
    }
    // All flags but --plain take the next argument as their value, even an unknown one. A last
    // flag without a value is ignored.
    if (i + 1 >= argc) {
      break;
    }
    const std::string value = argv[++i];
    if (flag == "--slow-rate") {
      g_options.slow_bytes_per_second = std::atol(value.c_str());
    } else if (flag == "--cert") {
      g_options.cert = value;
    } else if (flag == "--key") {
      g_options.key = value;
    } else if (flag == "--root") {
      g_options.root = value;
    } else if (flag == "--log") {
      g_options.log = value;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  // Ends with the test that started it, even when that test crashed.
  const pid_t parent = ::getppid();
  // A process whose parent has ended is given a new one, so a changed getppid is the sign to stop,
  // seen within about 200 ms.
  std::thread([parent] {
    while (::getppid() == parent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Skips the destructors of globals, which the connection threads may still be using.
    std::_Exit(0);
  }).detach();

  SSL_CTX* context = nullptr;
  if (!g_options.is_plain) {
    context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, g_options.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, g_options.key.c_str(), SSL_FILETYPE_PEM) != 1) {
      ERR_print_errors_fp(stderr);
      return 2;
    }
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname reads it back below.
  address.sin_port = 0;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0) {
    std::perror("listen");
    return 2;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  g_port = ntohs(address.sin_port);
  // The socket already listens, so the reader of this line can connect at once. endl flushes,
  // without which the line could stay in the buffer of a pipe.
  std::cout << g_port << std::endl;

  while (true) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    std::thread(serve_connection, context, client).detach();
  }
}
