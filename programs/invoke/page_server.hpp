// The page server: the built-in page and its calls over loopback HTTP, for browser journeys and
// development. Calls take the window's road (permission checks, the dispatcher, one serial
// command thread); dialogs answer from a queue the test fills, and the opener launches nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::invoke {

inline constexpr std::string_view kLoopbackOnlyText =
    "The page server listens on the loopback address only.";
// Connections reading or answering a request; event streams are held apart from these.
inline constexpr int kMaxConnections = 32;
// Open event streams; a new one past this ends the oldest (its page reconnects and replays).
inline constexpr size_t kMaxEventStreams = 128;
inline constexpr size_t kEventReplayCount = 1000;

struct PageServerTimings {
  int request_deadline_ms = 10000;  // a request's head and body, from its first byte
  int stream_keep_alive_ms = 15000;  // a comment on an event stream that has been quiet this long
  int event_frame_ms = 16;  // how long "job-progress" is held to go with the rest of its frame
};

// The defaults; a test sets shorter or longer ones through CORVANTHEL_PAGE_SERVER_REQUEST_DEADLINE_MS,
// CORVANTHEL_PAGE_SERVER_KEEP_ALIVE_MS and CORVANTHEL_PAGE_SERVER_EVENT_FRAME_MS.
PageServerTimings page_server_timings_from_environment();

struct ListenAddress {
  int family = 0;          // AF_INET or AF_INET6
  std::string bind_host;   // "127.0.0.1" or "::1"
  std::string url_host;    // "127.0.0.1" or "[::1]"
  uint16_t port = 0;       // 0: any free port
};

// "127.0.0.1:PORT", "[::1]:PORT" or "localhost:PORT" (which binds 127.0.0.1).
Result<ListenAddress> parse_listen_address(std::string_view text);

// A copy in which the value of every "password" key, at any depth, is "[password]".
Json redact_passwords(const Json& value);

// Serves until SIGTERM or SIGINT (a running job is stopped first; exit 0) or until the core
// ends the application; answers the exit status. Prints the page's address on standard output.
int run_page_server(const ListenAddress& address, const PageServerTimings& timings);

}  // namespace corvanthel::invoke
