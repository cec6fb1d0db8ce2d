// "media_download" options: the request read into one record, and the four quality presets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_options.hpp"
#include "core/jobs/job_request.hpp"
#include "core/result.hpp"
#include "core/tools/common/destination_options.hpp"

namespace corvanthel::tools {

enum class DownloadQuality : std::uint8_t { best = 0, balanced = 1, small = 2, audio_only = 3 };

struct MediaDownloadOptions {
  std::vector<std::string> urls;  // as sent: neither trimmed nor filtered
  std::filesystem::path output_dir;
  std::string cookies_browser = "auto";
  std::uint64_t start_url_index = 0;
  bool safe_filenames = false;
  bool convert_for_compatibility = false;
  DownloadQuality quality = DownloadQuality::best;
  // Put in the free name of a file whose name the folder holds already.
  std::string unique_marker{kDefaultUniqueMarker};
};

// The option keys read_media_download_request reads.
std::span<const jobs::OptionDeclaration> media_download_option_declarations();

// Trimmed, ASCII letters lowered: "balanced", "small", "audio" / "audio_only"; anything else
// is best.
DownloadQuality parse_download_quality(std::string_view preset);

// A link (trimmed; a blank one passes, to be passed over) that yt-dlp may be given: an http://
// or https:// address without a NUL character, which would cut it short on the command line.
Result<void> check_download_link(std::string_view link);

// The request's links (as sent), output folder (jobs::request_output_folder) and options.
// Refuses another tool id, a missing output folder and a link check_download_link refuses;
// every other fault falls back to its default (a malformed start index is 0).
Result<MediaDownloadOptions> read_media_download_request(const jobs::JobRequest& request);

}  // namespace corvanthel::tools
