// A small loopback HTTPS server for the tests. Listens on 127.0.0.1 (a free port, printed as the
// first line of standard output) and answers:
//   /files/REL              the file ROOT/REL, or 404 (".ini" and ".txt" as UTF-8 text,
//                           ".latin1" as ISO-8859-1 text)
//   /status/CODE            that status
//   /stall                  headers and a few bytes of a longer body, then nothing
//   /redirect-https/REST    302 to https://127.0.0.1:PORT/REST
//   /redirect-http/REST     302 to http://127.0.0.1:PORT/REST
//   /redirect-chain/N       302 to /redirect-chain/N-1; at 0 a short body
// Every request is appended to the log as "PATH<TAB>USER-AGENT".
// Usage: https_test_server --cert FILE --key FILE --root DIR --log FILE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct Options {
  std::string cert;
  std::string key;
  std::filesystem::path root;
  std::string log;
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

bool write_all(SSL* ssl, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int count = SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (count <= 0) {
      return false;
    }
    sent += static_cast<size_t>(count);
  }
  return true;
}

void respond(SSL* ssl, int status, const std::string& body, const std::string& extra_headers,
             const std::string& content_type = "application/octet-stream") {
  std::ostringstream head;
  head << "HTTP/1.1 " << status << " " << reason_of(status) << "\r\n";
  head << "Connection: close\r\n" << extra_headers;
  const bool has_body = status != 204 && status != 304;
  if (has_body) {
    head << "Content-Type: " << content_type << "\r\n";
    head << "Content-Length: " << body.size() << "\r\n";
  }
  head << "\r\n";
  write_all(ssl, head.str());
  if (has_body) {
    write_all(ssl, body);
  }
}

void log_request(const std::string& path, const std::string& user_agent) {
  std::lock_guard lock(g_log_mutex);
  std::ofstream log(g_options.log, std::ios::app);
  log << path << '\t' << user_agent << '\n';
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

void answer(SSL* ssl, const std::string& path) {
  if (starts_with(path, "/files/")) {
    const std::filesystem::path file = g_options.root / path.substr(7);
    std::ifstream in(file, std::ios::binary);
    if (path.find("..") != std::string::npos || !in) {
      respond(ssl, 404, "not found\n", "", "text/plain");
      return;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    std::string content_type = "application/octet-stream";
    if (file.extension() == ".ini" || file.extension() == ".txt") {
      content_type = "text/plain; charset=utf-8";
    } else if (file.extension() == ".latin1") {
      content_type = "text/plain; charset=ISO-8859-1";
    }
    respond(ssl, 200, contents.str(), "", content_type);
    return;
  }
  if (starts_with(path, "/status/")) {
    const int status = std::atoi(path.c_str() + 8);
    respond(ssl, status, "status " + std::to_string(status) + "\n", "", "text/plain");
    return;
  }
  if (path == "/stall") {
    write_all(ssl,
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\n"
              "Content-Length: 100000\r\n\r\npartial");
    // Holds the connection until the client gives up.
    char buffer[256];
    while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
    }
    return;
  }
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

void serve_connection(SSL_CTX* context, int client) {
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, client);
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const int count = SSL_read(ssl, buffer, sizeof buffer);
      if (count <= 0) {
        break;
      }
      request.append(buffer, static_cast<size_t>(count));
    }
    const size_t line_end = request.find("\r\n");
    if (line_end != std::string::npos) {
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
        if (strncasecmp(header.c_str(), "User-Agent:", 11) == 0) {
          user_agent = header.substr(11);
          user_agent.erase(0, user_agent.find_first_not_of(' '));
        }
      }
      log_request(path, user_agent);
      answer(ssl, path);
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--cert") {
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
  std::thread([parent] {
    while (::getppid() == parent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::_Exit(0);
  }).detach();

  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr ||
      SSL_CTX_use_certificate_chain_file(context, g_options.cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, g_options.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    ERR_print_errors_fp(stderr);
    return 2;
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0) {
    std::perror("listen");
    return 2;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  g_port = ntohs(address.sin_port);
  std::cout << g_port << std::endl;

  while (true) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    std::thread(serve_connection, context, client).detach();
  }
}
