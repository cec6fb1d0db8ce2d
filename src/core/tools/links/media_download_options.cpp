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

}  // namespace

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
