// yt-dlp's error line and the reasons it gives for a site out of reach.
#include "core/tools/links/ytdlp_failure.hpp"

#include "core/text.hpp"

namespace corvanthel::tools {

std::string_view ytdlp_error_line(std::string_view message) {
  // The fallback for a text without an "ERROR:" line. The loop does not stop at a match, so the
  // last such line wins; 6 is the length of "ERROR:".
  std::string_view line = text::trim(message);
  for (const std::string_view candidate : text::split_lines(message)) {
    const std::string_view trimmed = text::trim(candidate);
    if (trimmed.starts_with("ERROR:")) {
      line = text::trim(trimmed.substr(6));
    }
  }
  if (line.starts_with('[')) {
    // "[site] abc1: Not available" becomes "Not available". The search for ": " starts at the end
    // of the tag, and a line lacking either mark is kept whole.
    const std::size_t tag_end = line.find("] ");
    const std::size_t id_end =
        tag_end == std::string_view::npos ? std::string_view::npos : line.find(": ", tag_end);
    if (id_end != std::string_view::npos) {
      line = text::trim(line.substr(id_end + 2));
    }
  }
  return line;
}

// Only the line picked by ytdlp_error_line is searched, with case respected, so an earlier error
// that yt-dlp got past does not count. The first match in the order below decides.
std::optional<SiteUnreachable> site_unreachable_in(std::string_view helper_message) {
  const std::string_view line = ytdlp_error_line(helper_message);
  const auto says = [&line](std::string_view words) {
    return line.find(words) != std::string_view::npos;
  };
  if (says("Connection refused")) {
    return SiteUnreachable::refused;
  }
  if (says("Name or service not known") || says("Temporary failure in name resolution") ||
      says("No address associated with hostname") || says("Network is unreachable") ||
      says("No route to host")) {
    return SiteUnreachable::not_found;
  }
  if (says("timed out")) {
    return SiteUnreachable::timed_out;
  }
  return std::nullopt;
}

}  // namespace corvanthel::tools
