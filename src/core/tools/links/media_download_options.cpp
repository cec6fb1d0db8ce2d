// Reading the "media_download" options.
#include "core/tools/links/media_download_options.hpp"

#include "core/text.hpp"
#include "core/tools/links/cookie_browsers.hpp"

namespace corvanthel::tools {
namespace {

// "preset", trimmed, ASCII letters lowered: "balanced", "small", "audio" / "audio_only"; every
// other text is best.
constexpr jobs::OptionChoice kQualityChoices[] = {
    {"best", static_cast<int>(DownloadQuality::best)},
    {"balanced", static_cast<int>(DownloadQuality::balanced)},
    {"small", static_cast<int>(DownloadQuality::small)},
    {"audio_only", static_cast<int>(DownloadQuality::audio_only)},
    {"audio", static_cast<int>(DownloadQuality::audio_only)},
};

// Both flags below share this one list, so neither can come to accept a spelling the other
// refuses.
constexpr jobs::OptionChoice kExactlyTrue[] = {{"true"}};

// "start_url_index": an optional "+" and digits, at most 2^64 - 1; anything else is 0.
constexpr auto kMediaDownloadOptions = with_destination<kNamedOutputDestination>({
    jobs::kOutputFolderOption,
    {.key = "start_url_index", .kind = jobs::OptionKind::whole_number},
    {.key = "preset",
     .kind = jobs::OptionKind::choice,
     .source = jobs::OptionSource::preset,
     .is_trimmed = true,
     .is_case_insensitive = true,
     .choices = kQualityChoices},
    {.key = "safe_filenames", .kind = jobs::OptionKind::flag, .choices = kExactlyTrue},
    {.key = "convert_for_compatibility", .kind = jobs::OptionKind::flag, .choices = kExactlyTrue},
    {.key = "cookies_browser", .default_text = "auto"},
});

// A link as the reason shows it: a NUL written as "\0", other bytes as valid text.
std::string shown_link(std::string_view link) {
  // The search text is built with an explicit length of 1, because "\0" taken as a C string would
  // be empty. The bytes are made valid text first, so the message around the link stays valid too.
  return text::replace_all(text::to_valid_utf8_lossy(link), std::string_view("\0", 1), "\\0");
}

}  // namespace

// The tests run on the trimmed link, but the caller's text is not changed: a link that passes is
// still stored with its blanks.
Result<void> check_download_link(std::string_view link) {
  const std::string_view trimmed = text::trim(link);
  if (trimmed.empty()) {
    return ok_result();
  }
  // Tested before the scheme, so a link with both faults is refused for its NUL.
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

std::span<const jobs::OptionDeclaration> media_download_option_declarations() {
  return kMediaDownloadOptions;
}

DownloadQuality parse_download_quality(std::string_view preset) {
  // An otherwise empty request goes through the same option table as a real one, so this function
  // and read_media_download_request cannot disagree about a preset.
  jobs::JobRequest request;
  request.preset = std::string(preset);
  return jobs::read_job_options(request, kMediaDownloadOptions).choice<DownloadQuality>("preset");
}

// The order of the checks decides which fault is reported when there are several: tool id, missing
// folder, links in their order, the folder's own check, then the browser.
Result<MediaDownloadOptions> read_media_download_request(const jobs::JobRequest& request) {
  if (request.tool_id != "media_download") {
    return make_error("Unsupported media download tool '" + request.tool_id + "'.");
  }
  const jobs::JobOptions declared = jobs::read_job_options(request, kMediaDownloadOptions);
  if (!declared.folder("output_dir")) {
    return make_error(kNoOutputFolderText);
  }
  for (const std::string& link : request.urls) {
    if (auto checked = check_download_link(link); !checked) {
      return std::move(checked).take_error();
    }
  }
  if (auto usable = declared.check("output_dir"); !usable) {
    return std::move(usable).take_error();
  }
  MediaDownloadOptions read;
  // Blank links passed the check above and stay in the list, so every link keeps the position it
  // had in the request.
  read.urls = request.urls;
  // The dereference relies on the early return above for a request without a folder.
  read.output_dir = *declared.folder("output_dir");
  read.start_url_index = declared.number("start_url_index");
  read.quality = declared.choice<DownloadQuality>("preset");
  read.safe_filenames = declared.flag("safe_filenames");
  read.convert_for_compatibility = declared.flag("convert_for_compatibility");
  read.cookies_browser = declared.text("cookies_browser");
  if (auto usable = check_cookies_browser(read.cookies_browser); !usable) {
    return std::move(usable).take_error();
  }
  read.unique_marker = declared.text("unique_substring");
  return read;
}

}  // namespace corvanthel::tools
