// HTTP/1.1 requests read from a socket and responses written to it: the small subset the page
// server needs (Content-Length bodies, no chunked uploads).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel::invoke {

inline constexpr size_t kMaxHeadBytes = 64 * 1024;
inline constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;
  std::string version;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  // The header's value, or empty.
  std::string header(std::string_view name) const;
  bool wants_close() const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A status and a short text, sent as plain text.
HttpResponse text_response(int status, std::string text);
HttpResponse json_response(int status, const std::string& json_text);

std::string_view status_text(int status);

// The head and body of a response; `keep_alive` decides the Connection header.
std::string serialize_response(const HttpResponse& response, bool keep_alive);

enum class ReadOutcome {
  request = 1,  // a whole request was read
  closed,       // the peer closed before the request was whole
  refused,      // unreadable, too large or too slow: `refusal` holds the answer; the connection ends
};

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::closed;
  HttpRequest request;
  HttpResponse refusal;
};

// Waits until the connection has bytes to read or was closed; false when `timeout_ms` passed.
bool wait_readable(int fd, int timeout_ms);

// Reads one request from the connection; the whole request, head and body, must arrive within
// `deadline_ms` of the call. `buffer` keeps bytes past the request for the next.
ReadResult read_request(int fd, std::string& buffer, int deadline_ms);

// Writes everything; false when the peer is gone.
bool write_all(int fd, std::string_view bytes);

// The value of a query parameter (percent-decoded), if present.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// The value of a cookie in a Cookie header, if present.
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name);

}  // namespace corvanthel::invoke
