// "media_download": the links fetched one after the other into one folder by yt-dlp, the new
// files found by listing the folder before and after, optionally given compatible copies and
// plain names; a stop keeps the links left for a resume.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/result.hpp"
#include "core/tools/links/media_download_options.hpp"

namespace corvanthel::tools {

inline constexpr const char* kBrowserRetryNotice =
    "Corvanthel could not read sign-in information from your browser, so it continued without "
    "browser access. Some sites may ask you to sign in again or may not allow every download.";
inline constexpr const char* kPlainNameFailedText =
    "Could not rename a downloaded file to use simpler characters.";

jobs::RunResult run_media_download(const MediaDownloadOptions& options,
                                   const jobs::JobContext& context);

// The regular files directly in `folder` (no links, no folders), sorted by path. Errors name
// the folder as `shown`.
Result<std::vector<std::filesystem::path>> list_output_files(const std::filesystem::path& folder,
                                                             const std::string& shown);

// False for mp3, m4a, wav, aac, mp4, opus and flac (ASCII case folded); true otherwise.
bool needs_compatible_copy(const std::filesystem::path& file);

// A file yt-dlp has not finished: ".part", ".ytdl", ".part-Frag…", "….temp.EXT", or a format
// piece "… [ID].fFORMAT.EXT" of a merge.
bool is_incomplete_download_name(std::string_view name);

// ASCII letters, digits, "-", "." and "_" kept, every other character one "_"; empty gives
// "download".
std::string plain_file_stem(std::string_view stem);

// What happened to a link whose run failed, in plain words, from yt-dlp's failure text (its
// last "ERROR:" line): "The link answered 404: not found.", a refused or unknown site, a link
// no site reader takes; any other failure keeps yt-dlp's own line.
std::string link_failure_reason(std::string_view helper_message);

// The reason beside a link whose run finished without bringing a file.
inline constexpr const char* kNothingBroughtReason = "The link gave no file to download.";

// The stopped result with the links from `position` on left for a resume.
jobs::RunResult stopped_download_result(const std::string& output_dir, std::size_t position,
                                        std::uint32_t finished, std::uint32_t saved,
                                        const std::vector<std::string>& links);

// The job runner's row for "media_download": the option reader, then the runner.
const jobs::ToolEntry& media_download_tool();

}  // namespace corvanthel::tools
