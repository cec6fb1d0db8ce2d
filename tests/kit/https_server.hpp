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

// Routes: /files/REL (files under files_dir(); ".ini" and ".txt" served as UTF-8 text, ".latin1"
// as ISO-8859-1 text), /status/CODE, /stall (headers, then a body that
// never finishes), /redirect-https/REST, /redirect-http/REST, /redirect-chain/N.
class HttpsTestServer {
 public:
  HttpsTestServer();  // throws std::runtime_error when the server cannot start
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // "https://127.0.0.1:PORT" followed by `path` (which begins with "/").
  std::string url(std::string_view path) const;
  // Served under /files/.
  const std::filesystem::path& files_dir() const { return files_dir_; }
  void put_file(const std::filesystem::path& relative, std::string_view contents) const;
  // The CA that signed the server's 127.0.0.1 certificate.
  const std::filesystem::path& ca_file() const;
  // Requests in arrival order.
  std::vector<SeenRequest> requests() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path files_dir_;
  std::filesystem::path log_file_;
  int port_ = 0;
  platform::Process process_;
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
