// Fetching helper files and manifests from the downloads location over HTTPS: TLS 1.2 or newer,
// peer and host always verified, redirects only to https (at most 10).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace corvanthel::bootstrap {

inline constexpr std::string_view kUserAgent = "Corvanthel/" CORVANTHEL_VERSION;

using Bytes = std::vector<std::uint8_t>;

// Where helper set-up and the update check fetch from, and which certificates they trust.
struct DownloadSite {
  std::string downloads_base;  // "https://HOST/corvanthel/downloads", no trailing "/"
  // Trusted roots in place of the system store; set only by tests.
  std::optional<std::filesystem::path> ca_file;
};

// The official site unless a test replaced it.
DownloadSite current_download_site();
std::string downloads_base();

// Test seam: points every client built afterwards at another site (a loopback server and its
// test CA). Nothing else sets it.
void replace_download_site_for_tests(std::optional<DownloadSite> site);

struct HttpClientSettings {
  std::string user_agent{kUserAgent};
  std::chrono::milliseconds request_timeout{0};  // whole request; 0: no limit
  std::chrono::milliseconds connect_timeout{0};  // 0: the library's default
  std::optional<std::filesystem::path> ca_file;  // none: the system store
  // Called on the requesting thread as the body arrives: bytes so far, and the whole size when
  // the answer declared it (0 otherwise).
  std::function<void(std::uint64_t received, std::uint64_t total)> on_progress;
};

// One GET as it came back. `status` is 0 when no answer arrived; `transfer_error` is the client
// library's own description when the transfer did not finish (a refused redirect, a broken
// connection, a body that broke off), none when it did.
struct HttpExchange {
  long status = 0;
  Bytes body;
  std::string charset;  // lower case; empty when none was declared
  std::optional<std::string> transfer_error;
};

// A blocking HTTPS GET client. Safe to use from one thread at a time.
class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings);

  // The request as it went, whatever the status. Errors: only a request that could not start,
  // "Could not start an HTTP request.".
  Result<HttpExchange> exchange(const std::string& url) const;

  // The whole body of a 2xx answer. Errors: the client library's own description of a failed
  // request, or "The download server returned HTTP {status} for {url}.".
  Result<Bytes> get(const std::string& url) const;

  const HttpClientSettings& settings() const { return settings_; }

 private:
  HttpClientSettings settings_;
};

// The manifest client (15 s for the whole request) and the download client (1800 s whole,
// 15 s to connect), both sending the user agent and trusting the current site's roots.
struct HelperHttpClients {
  HttpClient manifest;
  HttpClient download;
};

HelperHttpClients build_http_client();

class HelperDownloader {
 public:
  virtual ~HelperDownloader() = default;
  virtual Result<std::string> fetch_text(const std::string& url) = 0;
  virtual Result<Bytes> fetch_bytes(const std::string& url) = 0;
  // False after a fetch_text that no server answered: the name did not resolve, nothing took
  // the connection, or no secure connection came about.
  virtual bool site_answered() const { return true; }
};

class HttpHelperDownloader final : public HelperDownloader {
 public:
  explicit HttpHelperDownloader(HelperHttpClients clients) : clients_(std::move(clients)) {}
  // The body decoded by the declared charset (UTF-8 when none); bad sequences become U+FFFD.
  Result<std::string> fetch_text(const std::string& url) override;
  Result<Bytes> fetch_bytes(const std::string& url) override;
  bool site_answered() const override { return site_answered_; }

 private:
  HelperHttpClients clients_;
  bool site_answered_ = true;
};

// "404 Not Found"; "<unknown status code>" stands in for a phrase the code has not.
std::string http_status_text(long status_code);

}  // namespace corvanthel::bootstrap
