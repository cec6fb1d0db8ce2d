// Following yt-dlp's output lines and deciding how one link's run ended.
#include "core/tools/links/ytdlp_follower.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "core/text.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// The mutex is needed because a test may set the limit while another thread starts a run.
struct TimeLimitSeam {
  std::mutex mutex;
  std::optional<std::chrono::milliseconds> limit;
};

TimeLimitSeam& time_limit_seam() {
  static TimeLimitSeam seam;
  return seam;
}

std::chrono::milliseconds link_time_limit() {
  TimeLimitSeam& seam = time_limit_seam();
  const std::lock_guard lock(seam.mutex);
  return seam.limit.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(kLinkTimeLimit));
}

// Sets the file name from the text after "Destination:"; false when the line has none.
bool take_destination(YtdlpLineState& state, std::string_view line) {
  // Both spellings are 12 characters long, which is the offset used to reach the text behind the
  // word.
  size_t at = line.find("Destination:");
  if (at == std::string_view::npos) {
    at = line.find("destination:");
  }
  if (at == std::string_view::npos) {
    return false;
  }
  std::string_view target = text::trim(line.substr(at + 12));
  // The size test keeps a lone quote mark from counting as both the opening and the closing one.
  if (target.size() > 1 && target.front() == '"' && target.back() == '"') {
    target = target.substr(1, target.size() - 2);
  }
  const std::string name = fs::path(std::string(target)).filename().string();
  // An empty or ill-formed name leaves the previous status text standing, yet the function still
  // returns true: the line was a destination line and is not tried as a playlist line.
  if (!name.empty() && text::is_valid_utf8(name)) {
    state.status_text = name;
  }
  return true;
}

// The ASCII digits at the start of `text`, as an unsigned 32-bit number.
std::optional<std::uint32_t> leading_digits(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    ++end;
  }
  // Only the leading digits are handed on, so "12 (more)" is read as 12.
  return text::parse_unsigned_32(text.substr(0, end));
}

// "[download] Downloading item 3 of 12" gives "Item 3 of 12". A line that lacks a part, or has a
// zero in either place, leaves the status text as it was.
void take_playlist_item(YtdlpLineState& state, std::string_view line) {
  constexpr std::string_view kItem = "Downloading item ";
  if (line.find("[download]") == std::string_view::npos) {
    return;
  }
  const size_t item = line.find(kItem);
  if (item == std::string_view::npos) {
    return;
  }
  const std::string_view rest = line.substr(item + kItem.size());
  const size_t of = rest.find(" of ");
  if (of == std::string_view::npos) {
    return;
  }
  // The position must be the whole text before " of ", while the total may have other text behind
  // it.
  const auto position = text::parse_unsigned_32(text::trim(rest.substr(0, of)));
  const auto total = leading_digits(rest.substr(of + 4));
  if (position && total && *position > 0 && *total > 0) {
    state.status_text = "Item " + std::to_string(*position) + " of " + std::to_string(*total);
  }
}

// The last piece of `text` between Unicode white space (ill-formed bytes are never white).
std::string_view last_word(std::string_view text) {
  // A run of white space is skipped in one step and moves the word's start behind it; any other
  // byte is passed singly. White space at the end would give an empty word, so the caller trims
  // first.
  size_t word_start = 0;
  size_t at = 0;
  while (at < text.size()) {
    const std::string_view tail = text.substr(at);
    const size_t blank = tail.size() - text::trim_start(tail).size();
    if (blank > 0) {
      at += blank;
      word_start = at;
    } else {
      ++at;
    }
  }
  return text.substr(word_start);
}

}  // namespace

runtime::HelperCommand new_helper_command(const fs::path& program,
                                          const std::vector<std::string>& args,
                                          const fs::path& working_dir) {
  // Only the program, arguments and working folder are set here; everything else keeps the
  // defaults of HelperCommand.
  runtime::HelperCommand command(program);
  command.args = args;
  command.current_dir = working_dir;
  return command;
}

void parse_ytdlp_status_line(YtdlpLineState& state, std::string_view line) {
  if (!take_destination(state, line)) {
    take_playlist_item(state, line);
  }
}

std::optional<float> parse_ytdlp_percent(std::string_view line) {
  if (line.find("[download]") == std::string_view::npos) {
    return std::nullopt;
  }
  const size_t percent = line.find('%');
  if (percent == std::string_view::npos) {
    return std::nullopt;
  }
  // "[download]  42.5% of 10MiB" is cut at the first "%", its last word is "42.5", and the result
  // is 0.425.
  std::string_view word = last_word(text::trim(line.substr(0, percent)));
  // std::from_chars takes no leading plus sign, so one is removed. A lone "+" is left in place and
  // fails as a number.
  if (word.size() > 1 && word.front() == '+') {
    word.remove_prefix(1);
  }
  if (word.empty()) {
    return std::nullopt;
  }
  double number = 0;
  // The number must fill the word to its end, so "42x" is refused. NaN is refused by name because
  // clamping would let it through; an infinity is accepted and clamped.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
  if (error != std::errc() || end != word.data() + word.size() || std::isnan(number)) {
    return std::nullopt;
  }
  return static_cast<float>(std::clamp(number / 100.0, 0.0, 1.0));
}

jobs::JobProgress ytdlp_line_progress(const YtdlpLineState& state, std::uint32_t index,
                                      std::uint32_t count, float fraction) {
  jobs::JobProgress update;
  // The index is widened before 1 is added, so the largest 32-bit index does not wrap round to 0.
  update.message = state.status_text.empty()
                       ? "Link " + std::to_string(static_cast<std::uint64_t>(index) + 1) + " of " +
                             std::to_string(count)
                       : state.status_text;
  // Each link has an equal share: index 1 of 4 at fraction 0.5 gives 1.5 / 4 = 0.375. A count of 0
  // is treated as 1 to avoid dividing by zero.
  const double overall =
      (static_cast<double>(index) + fraction) / static_cast<double>(std::max<std::uint32_t>(count, 1));
  // The upper bound keeps an update sent during a run from showing the whole job as complete, even
  // at the end of the last link.
  update.progress = static_cast<float>(std::clamp(overall, 0.05, 0.99));
  update.current_file = state.status_text;
  // Links before this one count as completed whatever their outcome, because only the position is
  // known here.
  update.completed_files = index;
  update.total_files = count;
  update.current_file_progress = fraction;
  return update;
}

Result<runtime::HelperOutput> run_helper_with_line_progress(
    const runtime::HelperCommand& command, YtdlpLineState& state,
    const jobs::ProgressSink& sink, std::uint32_t index, std::uint32_t count,
    const runtime::CancelFlag& cancel, std::chrono::milliseconds time_limit) {
  // yt-dlp prints its download lines on standard output, its messages on standard error.
  const runtime::LineSink follow = [&](std::string_view line) {
    // The status is read before the percentage, so an update built from the same line already
    // carries its new text. It is also kept up to date when there is no sink.
    parse_ytdlp_status_line(state, line);
    if (const auto fraction = parse_ytdlp_percent(line); fraction && sink) {
      sink(ytdlp_line_progress(state, index, count, *fraction));
    }
  };
  // The callback refers to this function's arguments, so state and sink must live until the run
  // returns.
  return runtime::run_helper_streaming(command, cancel, {follow, follow}, time_limit);
}

LinkRunOutcome run_ytdlp_link(const fs::path& program, const std::vector<std::string>& args,
                              const fs::path& working_dir, const jobs::JobContext& context,
                              std::uint32_t index, std::uint32_t count) {
  // A fresh state for each run, so the file name of the previous link never appears beside this
  // one.
  YtdlpLineState state;
  Result<runtime::HelperOutput> output =
      run_helper_with_line_progress(new_helper_command(program, args, working_dir), state,
                                    context.progress, index, count, context.cancel,
                                    link_time_limit());
  // A timeout and a stop are both looked at before the exit code, since a process ended from
  // outside need not report a clean exit and would otherwise be shown as an ordinary yt-dlp
  // failure.
  if (output && output->timed_out) {
    return {LinkRunKind::failed, kLinkTimedOutText};
  }
  if (!output) {
    return {LinkRunKind::failed, output.error()};
  }
  if (output->cancelled) {
    return {LinkRunKind::stopped, kTaskStoppedText};
  }
  if (output->exit_code != 0) {
    // A failure that wrote nothing but blanks to standard error gets a fixed text, so every failed
    // outcome of a bad exit code has a message.
    const std::string_view message = text::trim(output->stderr_text);
    return {LinkRunKind::failed, message.empty() ? "yt-dlp failed." : std::string(message)};
  }
  return {LinkRunKind::finished, {}};
}

void set_link_time_limit_for_tests(std::optional<std::chrono::milliseconds> limit) {
  TimeLimitSeam& seam = time_limit_seam();
  const std::lock_guard lock(seam.mutex);
  // An empty value brings kLinkTimeLimit back. The limit is read when a run starts, so a run
  // already under way keeps the one it had.
  seam.limit = limit;
}

}  // namespace corvanthel::tools
