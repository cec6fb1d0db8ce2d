// The link download runner: one yt-dlp run per link, the folder listed around each run, the
// new files copied and renamed, and the job's result.
#include "core/tools/links/media_download.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/platform/file_actions.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/platform/stale_files.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/links/browser_sign_in.hpp"
#include "core/tools/links/cookie_browsers.hpp"
#include "core/tools/links/ytdlp_args.hpp"
#include "core/tools/links/ytdlp_failure.hpp"
#include "core/tools/links/ytdlp_follower.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoLinksText = "Add at least one URL to download.";
constexpr const char* kNothingDownloadedText =
    "None of the links could be downloaded. Check your links and try again.";


struct DownloadTotals {
  std::uint32_t finished = 0;
  std::uint32_t saved = 0;
  std::vector<std::string> skipped;
  std::vector<std::string> skipped_reasons;  // beside `skipped`
  std::string notice;

  void skip(const std::string& link, std::string reason) {
    skipped.push_back(link);
    skipped_reasons.push_back(std::move(reason));
  }
};

// The folder of one run's unfinished files inside the output folder, held as this run's; a
// sweep of a later run takes it when this one was killed before removing it.
Result<runtime::WorkFolder> make_download_work_folder(const fs::path& folder,
                                                      const std::string& shown) {
  const std::string name = runtime::kDownloadWorkPrefix + runtime::output_timestamp_text();
  int error = EEXIST;
  for (int attempt = 1; attempt <= 100 && error == EEXIST; ++attempt) {
    auto created = runtime::create_work_folder(
        folder / (attempt == 1 ? name : name + "-" + std::to_string(attempt)));
    if (created) {
      return std::move(*created);
    }
    error = created.error_number;
  }
  return make_error(runtime::folder_write_failure_text(shown, error));
}

void remove_download_work_folder(const runtime::WorkFolder& work) {
  std::error_code ignored;
  fs::remove_all(work.path, ignored);
}

// The errno of a write yt-dlp says the folder refused ("[Errno 13] Permission denied", and the
// same for EPERM and EROFS); none for any other failure.
std::optional<int> ytdlp_write_refusal(std::string_view message) {
  constexpr std::pair<std::string_view, int> kRefusals[] = {
      {"[Errno 1] ", EPERM}, {"[Errno 13] ", EACCES}, {"[Errno 30] ", EROFS}};
  for (const auto& [words, error_number] : kRefusals) {
    if (message.find(words) != std::string_view::npos) {
      return error_number;
    }
  }
  return std::nullopt;
}

// The reason phrases of the answers a link most often gets.
constexpr std::pair<std::uint32_t, std::string_view> kStatusPhrases[] = {
    {400, "bad request"},       {401, "sign-in required"},    {403, "access forbidden"},
    {404, "not found"},         {405, "method not allowed"},  {408, "request timed out"},
    {410, "gone"},              {429, "too many requests"},   {500, "server error"},
    {502, "bad gateway"},       {503, "service unavailable"}, {504, "gateway timed out"},
};

std::string_view status_phrase(std::uint32_t code) {
  for (const auto& [known, phrase] : kStatusPhrases) {
    if (known == code) {
      return phrase;
    }
  }
  return {};
}

// "please report this issue ..." and "(caused by ...)" add nothing a user can act on.
std::string_view without_helper_advice(std::string_view line) {
  for (const std::string_view tail : {std::string_view("; please report"), std::string_view(" (caused by")}) {
    if (const std::size_t at = line.find(tail); at != std::string_view::npos) {
      line = line.substr(0, at);
    }
  }
  return text::trim(line);
}

}  // namespace

std::string link_failure_reason(std::string_view helper_message) {
  const std::string_view trimmed = text::trim(helper_message);
  if (trimmed == kLinkTimedOutText || trimmed == kTaskStoppedText) {
    return std::string(trimmed);
  }
  const std::string_view line = ytdlp_error_line(helper_message);
  constexpr std::string_view kHttpError = "HTTP Error ";
  if (const std::size_t at = line.find(kHttpError); at != std::string_view::npos) {
    const std::string_view rest = line.substr(at + kHttpError.size());
    const auto code = text::parse_unsigned_32(rest.substr(0, std::min<std::size_t>(3, rest.size())));
    if (code && *code >= 100 && *code <= 599) {
      std::string phrase(status_phrase(*code));
      if (phrase.empty() && rest.size() > 4 && rest[3] == ':') {
        phrase = text::ascii_lower(without_helper_advice(rest.substr(4)));
      }
      return "The link answered " + std::to_string(*code) + (phrase.empty() ? "" : ": " + phrase) +
             ".";
    }
  }
  if (const auto unreachable = site_unreachable_in(helper_message)) {
    switch (*unreachable) {
      case SiteUnreachable::refused:
        return "The link's site refused the connection.";
      case SiteUnreachable::not_found:
        return "The link's site could not be found. Check the address and your internet "
               "connection.";
      case SiteUnreachable::timed_out:
        return "The link's site did not answer in time.";
    }
  }
  if (line.find("Unsupported URL") != std::string_view::npos) {
    return "The link is not a page or file that can be downloaded.";
  }
  const std::string_view own = without_helper_advice(line);
  if (own.empty() || own == "yt-dlp failed.") {
    return "The download failed.";
  }
  return "The download failed: " + text::to_valid_utf8_lossy(own);
}

namespace {

bool is_auto_choice(std::string_view choice) {
  const std::string_view word = text::trim(choice);
  return word.empty() || text::ascii_iequals(word, "auto");
}

std::string compatible_copy_name(const std::string& stem, DownloadQuality quality) {
  return stem + (quality == DownloadQuality::audio_only ? "_compatible.mp3" : "_compatible.mp4");
}

std::vector<std::string> compatible_copy_args(const fs::path& source, const fs::path& copy,
                                              DownloadQuality quality) {
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-i",
                                   runtime::helper_path_arg(source)};
  if (quality == DownloadQuality::audio_only) {
    args.insert(args.end(), {"-c:a", "libmp3lame", "-q:a", "4"});
  } else {
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                             "-movflags", "+faststart"});
  }
  args.push_back(runtime::helper_path_arg(copy));
  return args;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The file that stands for `file` afterwards: the copy when ffmpeg made one, else `file`.
fs::path make_compatible_copy(const fs::path& file, DownloadQuality quality,
                              const jobs::JobContext& context) {
  const fs::path root = runtime::default_bundle_root();
  if (!runtime::is_helper_ready("ffmpeg", root) || !file.has_parent_path() || !file.has_stem()) {
    return file;
  }
  const std::string stem = file.stem().string();
  if (!text::is_valid_utf8(stem)) {
    return file;
  }
  if (quality != DownloadQuality::audio_only && !needs_compatible_copy(file)) {
    return file;
  }
  const fs::path folder = file.parent_path();
  fs::path copy = folder / compatible_copy_name(stem, quality);
  // Never over an existing file: a taken name gets a time-stamped one.
  if (platform::path_is_taken(copy)) {
    copy = runtime::make_unique_output_path(copy, {}, runtime::output_timestamp_text(), "");
  }
  // The copy appears whole or not at all; a stopped or failed run leaves only the download.
  const runtime::HelperOutcome outcome = runtime::run_helper_writing(
      "ffmpeg", copy, compatible_copy_args(file, copy, quality), context.cancel);
  if (outcome.is_ok() && !outcome.placed.empty() && platform::path_is_taken(outcome.placed)) {
    remove_quietly(file);
    return outcome.placed;
  }
  return file;
}

// A file name with its stem in plain characters; the extension is kept.
std::string plain_file_name(const std::string& name) {
  const fs::path name_path(name);
  const std::string stem = name_path.stem().string();
  const std::string extension = name_path.extension().string();  // with its dot
  std::string plain = plain_file_stem(stem.empty() ? "download" : stem);
  if (extension.size() > 1) {
    plain += extension;
  }
  return plain;
}

// The new path of `file` under its plain name; a plain name the folder holds already gets the
// marker and a timestamp, as the destination promises (nothing is overwritten).
Result<fs::path> safe_file_name(const fs::path& file, const std::string& marker) {
  const std::string name = file.filename().string();
  if (!file.has_parent_path() || name.empty() || !text::is_valid_utf8(name)) {
    return make_error(kPlainNameFailedText);
  }
  fs::path target = file.parent_path() / plain_file_name(name);
  if (target != file && platform::path_is_taken(target)) {
    target = runtime::make_unique_output_path(target, {}, runtime::output_timestamp_text(), marker);
  }
  if (target == file) {
    return file;
  }
  Result<fs::path> placed =
      runtime::place_finished_file(file, target, {.replaces = false, .marker = marker});
  if (!placed) {
    return make_error(kPlainNameFailedText);
  }
  return placed;
}

std::string saved_summary(const DownloadTotals& totals, const std::string& shown) {
  std::string summary = "Finished " + std::to_string(totals.finished) + " link(s) and saved " +
                        std::to_string(totals.saved) + " file(s) in '" + shown + "'.";
  if (!totals.notice.empty()) {
    summary += "\n\n" + totals.notice;
  }
  return summary;
}

std::int32_t saturating_count(std::uint64_t count) {
  return static_cast<std::int32_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

std::vector<fs::path> paths_not_in(const std::vector<fs::path>& after,
                                   const std::vector<fs::path>& before) {
  const std::set<fs::path> earlier(before.begin(), before.end());
  std::vector<fs::path> added;
  for (const fs::path& path : after) {
    if (!earlier.contains(path)) {
      added.push_back(path);
    }
  }
  return added;
}

// A finished run that added nothing may have met its file in the folder already (yt-dlp never
// downloads over one): the link is fetched again into a private folder inside the output
// folder, and each whole file it brings is moved out under a free name. Answers the run and the
// files now in the output folder; the private folder is gone afterwards.
struct FetchedAgain {
  LinkRunOutcome outcome;
  std::vector<fs::path> added;
};

FetchedAgain fetch_again_beside(const fs::path& ytdlp, const MediaDownloadOptions& options,
                                const fs::path& folder, const std::string& link, bool mp3_copy,
                                const jobs::JobContext& context, std::uint32_t index,
                                std::uint32_t count) {
  FetchedAgain fetched;
  Result<runtime::WorkFolder> work = make_download_work_folder(folder, "");
  if (!work) {
    fetched.outcome.kind = LinkRunKind::finished;
    return fetched;
  }
  const fs::path staging = work->path;
  fetched.outcome = run_ytdlp_link(
      ytdlp, build_ytdlp_args(options, staging, staging, link, mp3_copy), staging, context, index,
      count);
  if (!fetched.outcome.is_stopped()) {
    const Result<std::vector<fs::path>> brought = list_output_files(staging, "");
    for (const fs::path& file : brought ? *brought : std::vector<fs::path>{}) {
      std::string name = file.filename().string();
      if (is_incomplete_download_name(name) || name == platform::kWorkFolderLockName) {
        continue;
      }
      // The free name is taken among the names the file will carry: its plain one when asked.
      if (options.safe_filenames && text::is_valid_utf8(name)) {
        name = plain_file_name(name);
      }
      const fs::path target = runtime::make_unique_output_path(
          folder / name, {}, runtime::output_timestamp_text(), options.unique_marker);
      if (Result<fs::path> placed = runtime::place_finished_file(
              file, target, {.replaces = false, .marker = options.unique_marker})) {
        fetched.added.push_back(*placed);
      }
    }
  }
  remove_download_work_folder(*work);
  return fetched;
}

}  // namespace

Result<std::vector<fs::path>> list_output_files(const fs::path& folder, const std::string& shown) {
  const platform::DirectoryListing listing = platform::list_directory(folder);
  if (!listing.is_ok()) {
    return make_error("Could not read the output folder '" + shown +
                      "': " + platform::system_error_text(listing.error_number));
  }
  std::vector<fs::path> files;
  for (const platform::DirectoryEntry& entry : listing.entries) {
    if (entry.error_number != 0) {
      return make_error(platform::system_error_text(entry.error_number));
    }
    if (entry.kind == platform::FileKind::regular) {
      files.push_back(folder / entry.name);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool needs_compatible_copy(const fs::path& file) {
  const std::string extension = file.extension().string();
  if (extension.size() < 2 || !text::is_valid_utf8(extension)) {
    return true;
  }
  const std::string word = text::ascii_lower(std::string_view(extension).substr(1));
  static const std::set<std::string> kPlayable = {"mp3", "m4a", "wav", "aac",
                                                  "mp4", "opus", "flac"};
  return !kPlayable.contains(word);
}

bool is_incomplete_download_name(std::string_view name) {
  if (text::ends_with(name, ".part") || text::ends_with(name, ".ytdl") ||
      name.find(".part-Frag") != std::string_view::npos) {
    return true;
  }
  const size_t last_dot = name.rfind('.');
  if (last_dot == std::string_view::npos || last_dot == 0) {
    return false;
  }
  const std::string_view stem = name.substr(0, last_dot);
  if (text::ends_with(stem, ".temp")) {
    return true;
  }
  // "{title} [{id}].f{format}.{ext}": the pieces a merge is made from.
  const size_t piece_dot = stem.rfind('.');
  return piece_dot != std::string_view::npos && piece_dot > 0 && stem[piece_dot - 1] == ']' &&
         stem.size() > piece_dot + 2 && stem[piece_dot + 1] == 'f';
}

std::string plain_file_stem(std::string_view stem) {
  std::string plain;
  for (const char c : stem) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) {
      continue;  // the rest of a character already replaced
    }
    const bool keeps = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    plain += keeps ? c : '_';
  }
  return plain.empty() ? "download" : plain;
}

jobs::RunResult stopped_download_result(const std::string& output_dir, std::size_t position,
                                        std::uint32_t finished, std::uint32_t saved,
                                        const std::vector<std::string>& links) {
  const std::string message =
      finished > 0 ? "You stopped after " + std::to_string(finished) + " of " +
                         std::to_string(links.size()) + " links finished."
                   : "No new download was finished.";
  jobs::RunResult result = jobs::cancelled_run_result(message);
  result.output_path = output_dir;
  result.output_root = output_dir;
  result.output_count = saturating_count(saved);
  if (position < links.size()) {
    result.pending_urls.assign(links.begin() + static_cast<std::ptrdiff_t>(position), links.end());
  }
  result.resume_url_index = saturating_count(position);
  return result;
}

namespace {

// The output folder made whole and absolute, since yt-dlp runs inside it.
Result<fs::path> prepare_download_folder(const fs::path& output_dir, const std::string& shown) {
  std::error_code error;
  const fs::path folder = fs::absolute(output_dir, error);
  if (!error) {
    fs::create_directories(folder, error);
  }
  if (error) {
    return make_error("Could not create the output folder '" + shown + "': " + error.message());
  }
  return folder;
}

std::uint32_t capped_u32(std::size_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// What every step of one download job reads, and the totals it adds to.
struct DownloadSession {
  const MediaDownloadOptions& options;
  const jobs::JobContext& context;
  fs::path ytdlp;
  fs::path folder;
  std::string shown;
  bool mp3_copy = false;
  std::uint32_t link_count = 0;
  DownloadTotals totals;

  jobs::RunResult stopped_at(std::size_t position) const {
    return stopped_download_result(shown, position, totals.finished, totals.saved, options.urls);
  }
};

// A step's answer: the job's end, or nothing when the job goes on.
using DownloadEnd = std::optional<jobs::RunResult>;

void report_link_start(const DownloadSession& session, std::size_t position,
                       const std::string& link) {
  const std::size_t count = session.options.urls.size();
  jobs::JobProgress update;
  update.message = "Link " + std::to_string(position + 1) + " of " + std::to_string(count);
  update.progress = std::max(
      static_cast<float>(static_cast<double>(position) / static_cast<double>(count)), 0.05F);
  update.current_file = link;
  update.completed_files = capped_u32(position);
  update.total_files = session.link_count;
  update.current_file_progress = 0.0F;
  session.context.report(update);
}

// One run of the link, and a second without the browser when an automatic browser choice
// could not be read; `used` ends as the options of the run that counts.
LinkRunOutcome run_link_with_browser_retry(DownloadSession& session, const fs::path& work,
                                           const std::string& link, std::uint32_t index,
                                           MediaDownloadOptions& used) {
  LinkRunOutcome outcome = run_ytdlp_link(
      session.ytdlp, build_ytdlp_args(session.options, session.folder, work, link, session.mp3_copy),
      session.folder, session.context, index, session.link_count);
  if (outcome.is_failed() && is_auto_choice(session.options.cookies_browser) &&
      is_cookie_access_error(outcome.message)) {
    used.cookies_browser = "none";
    outcome = run_ytdlp_link(session.ytdlp,
                             build_ytdlp_args(used, session.folder, work, link, session.mp3_copy),
                             session.folder, session.context, index, session.link_count);
    if (outcome.is_finished()) {
      session.totals.notice = kBrowserRetryNotice;
    }
  }
  return outcome;
}

// The files a run added to the folder, fetched again when a finished run added none; nothing
// when the fetch was stopped.
std::optional<std::vector<fs::path>> files_link_added(
    const DownloadSession& session, const MediaDownloadOptions& used,
    const LinkRunOutcome& outcome, const std::vector<fs::path>& after,
    const std::vector<fs::path>& before, const std::string& link, std::uint32_t index) {
  std::vector<fs::path> added = paths_not_in(after, before);
  if (outcome.is_finished() && added.empty()) {
    FetchedAgain fetched = fetch_again_beside(session.ytdlp, used, session.folder, link,
                                              session.mp3_copy, session.context, index,
                                              session.link_count);
    if (fetched.outcome.is_stopped()) {
      return std::nullopt;
    }
    if (fetched.outcome.is_finished()) {
      added = std::move(fetched.added);
    }
  }
  if (outcome.is_failed()) {
    // A playlist may have saved some items before one failed: keep what is complete.
    std::erase_if(added, [](const fs::path& path) {
      return is_incomplete_download_name(path.filename().string());
    });
  }
  return added;
}

// Each new file given its compatible copy and plain name, and counted.
DownloadEnd keep_downloaded_files(DownloadSession& session, std::size_t position,
                                  const LinkRunOutcome& outcome,
                                  const std::vector<fs::path>& added) {
  for (const fs::path& file : added) {
    if (session.context.is_cancelled()) {
      return session.stopped_at(position);
    }
    fs::path current = file;
    if (session.options.convert_for_compatibility) {
      current = make_compatible_copy(current, session.options.quality, session.context);
    }
    if (session.options.safe_filenames) {
      Result<fs::path> renamed = safe_file_name(current, session.options.unique_marker);
      if (!renamed) {
        return jobs::failed_run_result(renamed.error());
      }
    }
    ++session.totals.saved;
  }
  if (outcome.is_finished() && !added.empty()) {
    ++session.totals.finished;
  }
  return std::nullopt;
}

DownloadEnd download_link(DownloadSession& session, std::size_t position,
                          const std::string& link) {
  const std::uint32_t index = capped_u32(position);
  report_link_start(session, position, link);
  Result<std::vector<fs::path>> before = list_output_files(session.folder, session.shown);
  if (!before) {
    return jobs::failed_run_result(before.error());
  }
  Result<runtime::WorkFolder> work = make_download_work_folder(session.folder, session.shown);
  if (!work) {
    return jobs::failed_run_result(work.error());
  }
  MediaDownloadOptions used = session.options;
  const LinkRunOutcome outcome = run_link_with_browser_retry(session, work->path, link, index, used);
  // Whatever the run left unfinished goes with its work folder, stopped or not.
  remove_download_work_folder(*work);
  if (outcome.is_failed() && runtime::reports_disk_full(outcome.message)) {
    return jobs::failed_run_result(runtime::disk_full_text(session.options.output_dir));
  }
  // A folder that refuses the file is no fault of the link, nor of the next one.
  if (const std::optional<int> refused =
          outcome.is_failed() ? ytdlp_write_refusal(outcome.message) : std::nullopt) {
    return jobs::failed_run_result(runtime::folder_write_failure_text(session.shown, *refused));
  }
  Result<std::vector<fs::path>> after = list_output_files(session.folder, session.shown);
  if (!after) {
    return jobs::failed_run_result(after.error());
  }
  if (outcome.is_stopped()) {
    return session.stopped_at(position);
  }
  const std::optional<std::vector<fs::path>> added =
      files_link_added(session, used, outcome, *after, *before, link, index);
  if (!added) {
    return session.stopped_at(position);
  }
  if (outcome.is_failed()) {
    session.totals.skip(link, link_failure_reason(outcome.message));
  } else if (added->empty()) {
    session.totals.skip(link, kNothingBroughtReason);
  }
  return keep_downloaded_files(session, position, outcome, *added);
}

jobs::RunResult finished_download_result(DownloadTotals& totals, const std::string& shown) {
  if (totals.finished == 0 && totals.saved == 0) {
    // Each link's reason is in the skipped lists.
    jobs::RunResult failed = jobs::failed_run_result(kNothingDownloadedText);
    failed.skipped_file_names = std::move(totals.skipped);
    failed.skipped_file_reasons = std::move(totals.skipped_reasons);
    return failed;
  }
  jobs::RunResult result;
  result.ok = true;
  result.message = saved_summary(totals, shown);
  result.summary = result.message;
  result.output_path = shown;
  result.output_root = shown;
  result.output_count = saturating_count(totals.saved);
  result.files_discovered = saturating_count(static_cast<std::uint64_t>(totals.finished) +
                                             totals.skipped.size());
  result.skipped_file_names = std::move(totals.skipped);
  result.skipped_file_reasons = std::move(totals.skipped_reasons);
  return result;
}

}  // namespace

jobs::RunResult run_media_download(const MediaDownloadOptions& options,
                                   const jobs::JobContext& context) {
  const std::vector<std::string>& links = options.urls;
  if (links.empty()) {
    return jobs::failed_run_result(kNoLinksText);
  }
  if (options.output_dir.empty()) {
    return jobs::failed_run_result(kNoOutputFolderText);
  }
  // Shown as given; used absolute.
  const std::string shown = text::path_to_text(options.output_dir);
  Result<fs::path> folder = prepare_download_folder(options.output_dir, shown);
  if (!folder) {
    return jobs::failed_run_result(folder.error());
  }
  // Unfinished files of runs killed before they could remove them.
  runtime::sweep_stale_partial_outputs(*folder);
  const fs::path root = runtime::default_bundle_root();
  const fs::path ytdlp = runtime::resolve_helper_path("yt-dlp", root);
  if (!runtime::is_helper_ready("yt-dlp", root)) {
    return jobs::failed_run_result(runtime::helper_not_ready_text("yt-dlp"));
  }
  DownloadSession session{
      .options = options,
      .context = context,
      .ytdlp = ytdlp,
      .folder = *folder,
      .shown = shown,
      .mp3_copy =
          options.quality == DownloadQuality::audio_only && options.convert_for_compatibility,
      .link_count = capped_u32(links.size()),
  };
  const std::size_t first = static_cast<std::size_t>(
      std::min<std::uint64_t>(options.start_url_index, links.size() - 1));
  for (std::size_t position = first; position < links.size(); ++position) {
    if (context.is_cancelled()) {
      return session.stopped_at(position);
    }
    const std::string link(text::trim(links[position]));
    if (link.empty()) {
      continue;
    }
    if (DownloadEnd end = download_link(session, position, link)) {
      return std::move(*end);
    }
  }
  return finished_download_result(session.totals, shown);
}

namespace {

// A dry run checks the links and the folder only.
Result<std::string> check_link_download(const jobs::JobRequest& request) {
  if (request.urls.empty()) {
    return make_error(kNoLinksText);
  }
  if (!jobs::request_output_folder(request)) {
    return make_error(kNoOutputFolderText);
  }
  return "Download " + std::to_string(request.urls.size()) + " link(s).";
}

}  // namespace

const jobs::ToolEntry& media_download_tool() {
  static constexpr std::string_view kHelpers[] = {"yt-dlp"};
  static constexpr jobs::CliToolWords kWords[] = {{"download", ""}, {"media_download", ""}};
  // Settings asks these of the browsers and the JavaScript runtime the downloads sign in with.
  static constexpr commands::CommandRow kCommands[] = {
      {"detect_media_cookie_browsers", commands::CommandThread::serial,
       detect_media_cookie_browsers_command, nullptr},
      {"check_media_js_runtime", commands::CommandThread::pool, check_media_js_runtime_command,
       check_media_js_runtime_lost_worker},
      {"check_media_browser_cookies", commands::CommandThread::pool,
       check_media_browser_cookies_command, check_media_browser_cookies_lost_worker},
  };
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<MediaDownloadOptions, std::string>{
          .id = "media_download",
          .display_name = "Download From URLs",
          .helpers = kHelpers,
          .activity_kind = {.file_text = "media_download", .json_name = "MediaDownload"},
          .commands = kCommands,
          .cli_words = kWords,
          .read_options = read_media_download_request,
          .run = run_media_download,
          .dry_run_check = check_link_download,
          .options = media_download_option_declarations(),
      });
  return entry;
}

}  // namespace corvanthel::tools
