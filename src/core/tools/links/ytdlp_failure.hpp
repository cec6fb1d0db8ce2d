// What yt-dlp's failure text says: its own error line, and whether the site could not be
// reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanthel::tools {

// yt-dlp's last "ERROR:" line without that word and the reader's "[name] id:" tag; the whole
// text trimmed when it has none.
std::string_view ytdlp_error_line(std::string_view message);

// How yt-dlp's failure text says the site could not be reached, if it says so.
enum class SiteUnreachable : std::uint8_t {
  refused = 1,    // the site refused the connection
  not_found = 2,  // its name could not be looked up, or the network is not there
  timed_out = 3,
};
std::optional<SiteUnreachable> site_unreachable_in(std::string_view helper_message);

}  // namespace corvanthel::tools
