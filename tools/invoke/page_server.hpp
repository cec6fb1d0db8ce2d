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
inline constexpr int kMaxConnections = 32;
inline constexpr size_t kEventReplayCount = 1000;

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
int run_page_server(const ListenAddress& address);

}  // namespace corvanthel::invoke
