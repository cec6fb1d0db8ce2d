// Reading the "media_download" options.
#include "core/tools/links/media_download_options.hpp"

#include <limits>

#include "core/text.hpp"

namespace corvanthel::tools {
namespace {

// An optional "+" and digits only, at most 2^64 - 1; anything else is 0.
std::uint64_t parse_start_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return 0;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return 0;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return 0;
    }
    value = value * 10 + digit;
  }
  return value;
}

bool is_exactly_true(const std::map<std::string, std::string>& options, const std::string& key) {
  const auto found = options.find(key);
  return found != options.end() && found->second == "true";
}

// A link as the reason shows it: a NUL written as "\0", other bytes as valid text.
std::string shown_link(std::string_view link) {
  return text::replace_all(text::to_valid_utf8_lossy(link), std::string_view("\0", 1), "\\0");
}

}  // namespace

Result<void> check_download_link(std::string_view link) {
  const std::string_view trimmed = text::trim(link);
  if (trimmed.empty()) {
    return ok_result();
  }
  if (trimmed.find('\0') != std::string_view::npos) {
    return make_error("The link '" + shown_link(trimmed) +
                      "' holds a NUL character, so it cannot be downloaded.");
  }
  const std::string scheme = text::ascii_lower(trimmed.substr(0, trimmed.find(':')));
  if (trimmed.find(':') == std::string_view::npos || (scheme != "http" && scheme != "https")) {
    return make_error("'" + shown_link(trimmed) +
                      "' is not a web link: only http:// and https:// links can be downloaded.");
  }
  return ok_result();
}

DownloadQuality parse_download_quality(std::string_view preset) {
  const std::string word = text::ascii_lower(text::trim(preset));
  if (word == "balanced") {
    return DownloadQuality::balanced;
  }
  if (word == "small") {
    return DownloadQuality::small;
  }
  if (word == "audio" || word == "audio_only") {
    return DownloadQuality::audio_only;
  }
  return DownloadQuality::best;
}

Result<MediaDownloadOptions> read_media_download_options(
    std::string_view tool_id, std::vector<std::string> urls,
    std::optional<std::filesystem::path> output_dir, std::optional<std::string> preset,
    const std::map<std::string, std::string>& options) {
  if (tool_id != "media_download") {
    return make_error("Unsupported media download tool '" + std::string(tool_id) + "'.");
  }
  if (!output_dir) {
    return make_error("Choose where to save the new files.");
  }
  for (const std::string& link : urls) {
    if (auto checked = check_download_link(link); !checked) {
      return std::move(checked).take_error();
    }
  }
  MediaDownloadOptions read;
  read.urls = std::move(urls);
  read.output_dir = std::move(*output_dir);
  if (const auto index = options.find("start_url_index"); index != options.end()) {
    read.start_url_index = parse_start_index(index->second);
  }
  read.quality = parse_download_quality(preset ? *preset : "best");
  read.safe_filenames = is_exactly_true(options, "safe_filenames");
  read.convert_for_compatibility = is_exactly_true(options, "convert_for_compatibility");
  if (const auto browser = options.find("cookies_browser"); browser != options.end()) {
    read.cookies_browser = browser->second;
  }
  read.unique_marker = read_destination_options(options).unique_marker;
  return read;
}

}  // namespace corvanthel::tools
