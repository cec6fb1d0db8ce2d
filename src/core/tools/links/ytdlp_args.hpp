// The yt-dlp argument list of one link: the shared access group (script runtime, browser
// sign-in), the ffmpeg location, the output template and the quality's format choice.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/links/media_download_options.hpp"

namespace corvanthel::tools {

// Appends "--ignore-config" (no configuration file is read, the user's own neither: the
// command line is the whole configuration), then "--js-runtimes bun:PATH --remote-components
// ejs:npm" when bun is ready and the yt-dlp that will run knows both options, then
// "--cookies-from-browser NAME" when the choice resolves to a browser.
void ytdlp_access_args(std::vector<std::string>& args, std::string_view cookies_browser);

// The whole list; the link comes last, after "--".
std::vector<std::string> build_ytdlp_args(const MediaDownloadOptions& options,
                                          const std::filesystem::path& output_dir,
                                          const std::filesystem::path& work_dir,
                                          std::string_view link, bool mp3_for_compatibility);

// The name of each downloaded file, below the output folder.
inline constexpr std::string_view kYtdlpFileTemplate = "%(title).200B [%(id)s].%(ext)s";

// "-P home:{output folder} -P temp:{work folder} -o kYtdlpFileTemplate": whole files land in
// the output folder, everything unfinished (".part" files, pieces of a merge) stays in the work
// folder until yt-dlp moves it out.
std::vector<std::string> ytdlp_output_args(const std::filesystem::path& output_dir,
                                           const std::filesystem::path& work_dir);

// Whether the yt-dlp program file knows "--js-runtimes" and "--remote-components", from its
// "--help" (30 s at most). Asked once per process for each program file (path, size, time of
// change); a failed probe answers false.
bool ytdlp_knows_script_runtime_options(const std::filesystem::path& program);

// Tests only: while set, answers in place of the probe (nothing is run or remembered).
void set_ytdlp_script_runtime_answer_for_tests(std::optional<bool> answer);

}  // namespace corvanthel::tools
