// One yt-dlp run of one link: its output lines followed for the file name, the playlist
// position and the percentage, turned into job progress; the run reduced to one outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/result.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/tools/common/tool_batch.hpp"

namespace corvanthel::tools {

// What the lines of one run said last: a file name or "Item {} of {}"; empty at first.
struct YtdlpLineState {
  std::string status_text;
};

enum class LinkRunKind { finished = 1, stopped, failed };

struct LinkRunOutcome {
  LinkRunKind kind = LinkRunKind::failed;
  std::string message;  // empty when finished

  bool is_finished() const { return kind == LinkRunKind::finished; }
  bool is_stopped() const { return kind == LinkRunKind::stopped; }
  bool is_failed() const { return kind == LinkRunKind::failed; }
};

inline constexpr const char* kLinkTimedOutText = "Download timed out.";
inline constexpr std::chrono::minutes kLinkTimeLimit{30};

runtime::HelperCommand new_helper_command(const std::filesystem::path& program,
                                          const std::vector<std::string>& args,
                                          const std::filesystem::path& working_dir);

// Runs yt-dlp for the link at `index` of `count`, stopped at the time limit or on the job's
// flag. Both output streams are followed; the failure text is standard error's.
LinkRunOutcome run_ytdlp_link(const std::filesystem::path& program,
                              const std::vector<std::string>& args,
                              const std::filesystem::path& working_dir,
                              const jobs::JobContext& context, std::uint32_t index,
                              std::uint32_t count);

// Tests only: the time limit of every run while set.
void set_link_time_limit_for_tests(std::optional<std::chrono::milliseconds> limit);

// The streamed run itself: every line of either stream goes through both parsers, and each
// line with a percentage sends one update to the sink.
Result<runtime::HelperOutput> run_helper_with_line_progress(
    const runtime::HelperCommand& command, YtdlpLineState& state,
    const jobs::ProgressSink& sink, std::uint32_t index, std::uint32_t count,
    const runtime::CancelFlag& cancel, std::chrono::milliseconds time_limit);

// A "Destination:" line sets the file name; a "[download] Downloading item N of M" line sets
// "Item N of M" (both above 0); any other line changes nothing.
void parse_ytdlp_status_line(YtdlpLineState& state, std::string_view line);

// The percentage of a "[download]" line as a fraction in [0, 1].
std::optional<float> parse_ytdlp_percent(std::string_view line);

// The update for a line at `fraction` of the link at `index` of `count`.
jobs::JobProgress ytdlp_line_progress(const YtdlpLineState& state, std::uint32_t index,
                                      std::uint32_t count, float fraction);

}  // namespace corvanthel::tools
