// Building yt-dlp command lines, and the one probe of what the installed yt-dlp knows.
#include "core/tools/links/ytdlp_args.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

#include "core/platform/file_status.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/text.hpp"
#include "core/tools/links/cookie_browsers.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kHelpProbeLimit{30};

using ProgramKey = std::tuple<std::string, std::uint64_t, std::int64_t>;

// The mutex guards both the answers and the test answer. Answers are only added: a program file
// that changes gets a second entry under its new key, and the old one stays.
struct ProbeMemory {
  std::mutex mutex;
  std::map<ProgramKey, bool> answers;
  std::optional<bool> test_answer;
};

ProbeMemory& probe_memory() {
  // Built on the first call; the language makes that safe when several threads arrive together.
  static ProbeMemory memory;
  return memory;
}

// Every failure reads as "does not know": the two options are then left off, whereas a yt-dlp
// without them would stop at an unknown option. Both names must be in the help text, since they
// are passed together.
bool probe_help(const fs::path& program) {
  runtime::HelperCommand command(program);
  command.args = {"--help"};
  Result<runtime::HelperCapture> capture = runtime::run_helper_to_end(command, kHelpProbeLimit);
  if (!capture || capture->timed_out || capture->exit_code != 0) {
    return false;
  }
  return capture->stdout_text.find("--js-runtimes") != std::string::npos &&
         capture->stdout_text.find("--remote-components") != std::string::npos;
}

// The absolute program file a command with this program would start.
std::optional<fs::path> program_file(const fs::path& program) {
  // The path goes through the same conversion as a command to be run, so the probe and its
  // remembered key describe the file that would really start.
  Result<platform::ProcessSpec> spec = runtime::to_process_command(runtime::HelperCommand(program));
  if (!spec) {
    return std::nullopt;
  }
  return spec->program;
}

// In a format choice "/" separates fallbacks tried from left to right, and "+" merges two streams
// into one file, for which mkv is the container because it takes nearly every codec. The mp3
// switch matters for audio_only alone.
void push_quality_args(std::vector<std::string>& args, DownloadQuality quality,
                       bool mp3_for_compatibility) {
  switch (quality) {
    case DownloadQuality::best:
      args.insert(args.end(), {"-f", "bv*+ba/bestvideo*+bestaudio/best", "--merge-output-format",
                               "mkv"});
      return;
    case DownloadQuality::balanced:
      // The height limit is a preference: with 1080 and 720 on offer the 720 stream is taken, but
      // a site with nothing up to 720 falls through to plain "best".
      args.insert(args.end(), {"-f", "bv*[height<=720]+ba/best[height<=720]/best",
                               "--merge-output-format", "mkv"});
      return;
    case DownloadQuality::small:
      // Here the last fallbacks ask for the worst streams, so a site with nothing up to 480 still
      // gives its smallest files.
      args.insert(args.end(), {"-f", "bv*[height<=480]+ba/worstvideo+worstaudio/worst",
                               "--merge-output-format", "mkv"});
      return;
    case DownloadQuality::audio_only:
      if (mp3_for_compatibility) {
        args.insert(args.end(), {"-x", "--audio-format", "mp3", "--audio-quality", "2"});
      } else {
        args.insert(args.end(), {"-x", "--audio-format", "best"});
      }
      return;
  }
}

}  // namespace

bool ytdlp_knows_script_runtime_options(const fs::path& program) {
  ProbeMemory& memory = probe_memory();
  {
    // This lock ends with its block. The same mutex is taken again further down, and locking it
    // twice in one thread would hang; the file lookups in between run unlocked.
    const std::lock_guard lock(memory.mutex);
    if (memory.test_answer) {
      return *memory.test_answer;
    }
  }
  const std::optional<fs::path> file = program_file(program);
  if (!file) {
    return false;
  }
  const platform::FileStatus status = platform::status_following(*file);
  // This answer is not remembered, so a program put in place later is still probed.
  if (status.kind != platform::FileKind::regular) {
    return false;
  }
  // With size and time of change in the key, a yt-dlp replaced at the same path no longer matches
  // its old answer and is asked again.
  const ProgramKey key{file->string(), status.size_bytes, status.modified_seconds};
  // Held across the probe, so that two callers never probe the same file twice.
  const std::lock_guard lock(memory.mutex);
  if (const auto known = memory.answers.find(key); known != memory.answers.end()) {
    return known->second;
  }
  const bool knows = probe_help(*file);
  // A false answer is kept as well, so a program whose probe failed is not run again for it until
  // its file changes.
  memory.answers.emplace(key, knows);
  return knows;
}

void set_ytdlp_script_runtime_answer_for_tests(std::optional<bool> answer) {
  ProbeMemory& memory = probe_memory();
  const std::lock_guard lock(memory.mutex);
  memory.test_answer = answer;
}

void ytdlp_access_args(std::vector<std::string>& args, std::string_view cookies_browser) {
  // yt-dlp would otherwise read a "yt-dlp.conf" from its working folder (the download folder),
  // and options such as "--exec" there would run commands.
  args.push_back("--ignore-config");
  const fs::path root = runtime::default_bundle_root();
  // The readiness of bun is tested first, so without it no "--help" process is started.
  if (runtime::is_helper_ready("bun", root) &&
      ytdlp_knows_script_runtime_options(runtime::resolve_helper_path("yt-dlp", root))) {
    args.push_back("--js-runtimes");
    args.push_back("bun:" + runtime::resolve_helper_path("bun", root).string());
    args.push_back("--remote-components");
    args.push_back("ejs:npm");
  }
  // A choice that resolves to no browser adds nothing, and yt-dlp then runs without cookies.
  if (const auto browser = resolve_cookies_browser(cookies_browser)) {
    args.push_back("--cookies-from-browser");
    args.push_back(*browser);
  }
}

std::vector<std::string> ytdlp_output_args(const fs::path& output_dir, const fs::path& work_dir) {
  // Paths are taken literally (never as templates); the types keep a ":" in a folder name
  // from being read as one.
  return {"-P", "home:" + output_dir.string(), "-P", "temp:" + work_dir.string(), "-o",
          std::string(kYtdlpFileTemplate)};
}

std::vector<std::string> build_ytdlp_args(const MediaDownloadOptions& options,
                                          const fs::path& output_dir, const fs::path& work_dir,
                                          std::string_view link, bool mp3_for_compatibility) {
  std::vector<std::string> args;
  ytdlp_access_args(args, options.cookies_browser);
  // The folder is passed and not the program, so that yt-dlp can find ffprobe beside ffmpeg too.
  // When the path is not absolute or not a regular file, the option is left out and yt-dlp
  // searches for itself.
  const fs::path ffmpeg = runtime::resolve_helper_path("ffmpeg", runtime::default_bundle_root());
  if (ffmpeg.is_absolute() && platform::is_regular_file_following_links(ffmpeg) &&
      ffmpeg.has_parent_path()) {
    args.push_back("--ffmpeg-location");
    args.push_back(text::path_to_text(ffmpeg.parent_path()));
  }
  // "--newline" puts each progress update on its own line, which the line parsers of the follower
  // depend on. "--ignore-errors" lets a playlist go on past an item that fails.
  args.insert(args.end(), {"--no-warnings", "--ignore-errors", "--newline"});
  const std::vector<std::string> output = ytdlp_output_args(output_dir, work_dir);
  args.insert(args.end(), output.begin(), output.end());
  push_quality_args(args, options.quality, mp3_for_compatibility);
  // After "--" nothing is read as an option, whatever the link begins with.
  args.push_back("--");
  args.emplace_back(link);
  return args;
}

}  // namespace corvanthel::tools
