// A loopback HTTPS server for tests (tests/programs/https_test_server) with a test CA made by
// openssl at test time, and a guard that points the download site at it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/process.hpp"

namespace corvanthel::testing {

struct SeenRequest {
  std::string path;
  std::string user_agent;
};

// The server program's own folder, log and port, shared by both kinds of server.
class TestServerProcess {
 public:
  TestServerProcess(const TestServerProcess&) = delete;
  TestServerProcess& operator=(const TestServerProcess&) = delete;

  // Served under /files/ (and, throttled, under /slow/).
  const std::filesystem::path& files_dir() const { return files_dir_; }
  void put_file(const std::filesystem::path& relative, std::string_view contents) const;
  // Requests in arrival order.
  std::vector<SeenRequest> requests() const;

 protected:
  // Starts the program with `args` plus the root and log; throws std::runtime_error when it
  // cannot start.
  explicit TestServerProcess(std::vector<std::string> args);
  ~TestServerProcess();
  int port() const { return port_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path files_dir_;
  std::filesystem::path log_file_;
  int port_ = 0;
  platform::Process process_;
};

// Routes: /files/REL (files under files_dir(); ".ini" and ".txt" served as UTF-8 text, ".latin1"
// as ISO-8859-1 text, ".html", ".mp4", ".webm" and ".m4a" with their types), /slow/REL (the
// same, throttled), /status/CODE, /stall (headers, then a body that never finishes),
// /redirect-https/REST, /redirect-http/REST, /redirect-chain/N.
class HttpsTestServer : public TestServerProcess {
 public:
  HttpsTestServer();  // throws std::runtime_error when the server cannot start

  // "https://127.0.0.1:PORT" followed by `path` (which begins with "/").
  std::string url(std::string_view path) const;
  // The CA that signed the server's 127.0.0.1 certificate.
  const std::filesystem::path& ca_file() const;
};

// The same routes over plain HTTP, for helpers that cannot be given the test CA (yt-dlp).
class PlainHttpTestServer : public TestServerProcess {
 public:
  // /slow/ sends this many bytes a second.
  explicit PlainHttpTestServer(long slow_bytes_per_second = 262144);

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path) const;
};

// For its lifetime the download site is the server's /files folder, trusted through its CA.
class ScopedDownloadSite {
 public:
  explicit ScopedDownloadSite(const HttpsTestServer& server);
  ~ScopedDownloadSite();
  ScopedDownloadSite(const ScopedDownloadSite&) = delete;
  ScopedDownloadSite& operator=(const ScopedDownloadSite&) = delete;
};

}  // namespace corvanthel::testing
