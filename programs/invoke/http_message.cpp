// Reading requests and writing responses on a connected socket.
#include "invoke/http_message.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>

#include "core/text.hpp"
#include "page_host/url_text.hpp"

namespace corvanthel::invoke {
namespace {

ReadResult refused(int status, std::string text) {
  ReadResult result;
  result.outcome = ReadOutcome::refused;
  result.refusal = text_response(status, std::move(text));
  return result;
}

using Clock = std::chrono::steady_clock;

enum class MoreBytes {
  read = 1,
  closed,
  too_late,
};

// Reads more bytes into the buffer, waiting no later than the deadline.
MoreBytes read_more(int fd, std::string& buffer, Clock::time_point deadline) {
  // Recomputed from the fixed deadline on each call, so a peer sending a byte at a time gains no
  // time. Rounding up turns 0.4 ms left into a wait of 1 ms rather than 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0 || !wait_readable(fd, static_cast<int>(left))) {
    return MoreBytes::too_late;
  }
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Zero is an orderly close and a negative value a socket error; both end the connection for
    // the caller.
    if (got <= 0) {
      return MoreBytes::closed;
    }
    buffer.append(chunk, static_cast<size_t>(got));
    return MoreBytes::read;
  }
}

ReadResult too_slow() { return refused(408, "The request did not arrive in time."); }

// Takes the head without its closing blank line and copies the parts into the request. "GET /a?b=1
// HTTP/1.1" gives method GET, path /a and query b=1, both still percent-encoded. A false result
// becomes a 400 answer.
bool parse_head(std::string_view head, HttpRequest& request) {
  const size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const size_t first = line.find(' ');
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) {
    return false;
  }
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, second - first - 1));
  request.version = std::string(line.substr(second + 1));
  // Only targets that are a path are accepted, so "*" and full URLs are refused.
  if (request.target.empty() || request.target.front() != '/' ||
      !request.version.starts_with("HTTP/1.")) {
    return false;
  }
  const size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    if (header.empty()) {
      continue;
    }
    // Only the first colon separates, so "Host: localhost:8080" keeps its port. A line without a
    // name is an error.
    const size_t colon = header.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return false;
    }
    // Names are stored in lower case because header() looks them up that way. A repeated name
    // keeps its last value.
    request.headers[text::ascii_lower(header.substr(0, colon))] =
        std::string(text::trim(header.substr(colon + 1)));
  }
  return true;
}

}  // namespace

bool wait_readable(int fd, int timeout_ms) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // poll also counts a hang-up or socket error as ready; the recv that follows then reports it.
    return ready > 0;
  }
}

// An absent header and an empty one look the same to the caller.
std::string HttpRequest::header(std::string_view name) const {
  const auto it = headers.find(text::ascii_lower(name));
  return it == headers.end() ? std::string() : it->second;
}

bool HttpRequest::wants_close() const {
  const std::string connection = text::ascii_lower(header("connection"));
  // HTTP/1.1 connections stay open unless told to close; HTTP/1.0 ones close unless the client
  // asks for keep-alive.
  return connection == "close" || (version == "HTTP/1.0" && connection != "keep-alive");
}

HttpResponse text_response(int status, std::string text) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(text);
  // Ends a non-empty text with a newline; an empty body stays empty.
  if (!response.body.empty() && response.body.back() != '\n') {
    response.body += '\n';
  }
  return response;
}

HttpResponse json_response(int status, const std::string& json_text) {
  HttpResponse response;
  response.status = status;
  response.content_type = "application/json";
  response.body = json_text;
  return response;
}

std::string_view status_text(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

// Content-Length is taken from the body, so response.headers should not repeat it or the other
// headers set here. Those extra headers are copied as they are, so they must not contain line
// breaks.
std::string serialize_response(const HttpResponse& response, bool keep_alive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    std::string(status_text(response.status)) + "\r\n";
  out += "Content-Type: " + response.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\n";
  out += "X-Content-Type-Options: nosniff\r\n";
  for (const auto& [name, value] : response.headers) {
    out += name + ": " + value + "\r\n";
  }
  out += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

ReadResult read_request(int fd, std::string& buffer, int deadline_ms) {
  // Fixed once, so head and body share the same time allowance.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadline_ms);
  // The buffer may already hold a whole request left from the previous read, in which case the
  // socket is not touched.
  size_t head_end = buffer.find("\r\n\r\n");
  while (head_end == std::string::npos) {
    if (buffer.size() > kMaxHeadBytes) {
      return refused(431, "The request head is too large.");
    }
    const MoreBytes more = read_more(fd, buffer, deadline);
    if (more == MoreBytes::too_late) {
      return too_slow();
    }
    if (more == MoreBytes::closed) {
      // A default ReadResult already says closed, and no answer is prepared.
      return ReadResult{};
    }
    head_end = buffer.find("\r\n\r\n");
  }
  // The check in the loop sees only heads that are still unfinished. A buffer of 60 KiB can grow
  // by 16 KiB in one read and turn out to hold a finished head of 70 KiB, which is caught here.
  if (head_end > kMaxHeadBytes) {
    return refused(431, "The request head is too large.");
  }
  ReadResult result;
  if (!parse_head(std::string_view(buffer).substr(0, head_end), result.request)) {
    return refused(400, "The request could not be read.");
  }
  // Must follow parse_head, which reads a view into this buffer. The 4 covers the blank line's
  // bytes, leaving the body at the front.
  buffer.erase(0, head_end + 4);
  HttpRequest& request = result.request;
  if (!request.header("transfer-encoding").empty()) {
    return refused(411, "Send the body with a Content-Length.");
  }
  size_t length = 0;
  const std::string length_text = request.header("content-length");
  if (!length_text.empty()) {
    const auto [end, error] =
        std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    // Checking the end as well as the error refuses "12abc", which from_chars would read as 12.
    // "-1" and numbers too large for size_t fail with an error.
    if (error != std::errc() || end != length_text.data() + length_text.size()) {
      return refused(400, "The Content-Length could not be read.");
    }
  }
  // Tested before the body is awaited, so an oversized one is not collected.
  if (length > kMaxBodyBytes) {
    return refused(413, "The request body is larger than 16 MiB.");
  }
  while (buffer.size() < length) {
    const MoreBytes more = read_more(fd, buffer, deadline);
    if (more == MoreBytes::too_late) {
      return too_slow();
    }
    if (more == MoreBytes::closed) {
      return ReadResult{};
    }
  }
  // Takes exactly the announced length; bytes beyond it stay in the buffer for the next request.
  request.body = buffer.substr(0, length);
  buffer.erase(0, length);
  result.outcome = ReadOutcome::request;
  return result;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // process. A send may take only part of the bytes, so the loop drops what went out and
    // continues.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// The first match wins. In "a=1&b&c=x%20y", b gives an empty string, c gives "x y", and d gives
// nullopt. Names are decoded before the comparison, so name is passed in plain form.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    const size_t equals = pair.find('=');
    if (page_host::percent_decode(pair.substr(0, equals)) == name) {
      return equals == std::string_view::npos ? std::string()
                                              : page_host::percent_decode(pair.substr(equals + 1));
    }
  }
  return std::nullopt;
}

// Unlike query_value, this decodes nothing and skips pairs without an equals sign. Only the first
// one separates, so "s=ab==" gives "ab==". Trimming removes the space that follows each semicolon.
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name) {
  while (!cookie_header.empty()) {
    const size_t semicolon = cookie_header.find(';');
    const std::string_view pair = text::trim(cookie_header.substr(0, semicolon));
    cookie_header = semicolon == std::string_view::npos ? "" : cookie_header.substr(semicolon + 1);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return std::string(pair.substr(equals + 1));
    }
  }
  return std::nullopt;
}

}  // namespace corvanthel::invoke
