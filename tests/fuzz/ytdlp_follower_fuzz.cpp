// yt-dlp output lines, as the follower receives them: a fraction read from a line is within
// [0, 1] and only comes from a "[download]" line with a "%"; the status text stays valid text
// and any playlist position it shows counts from 1; the progress of a line stays within
// [0.05, 0.99].
#include <string>

#include "core/runtime/helper_process.hpp"
#include "core/text.hpp"
#include "core/tools/links/ytdlp_follower.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tools::YtdlpLineState state;
  const std::string_view input = fuzz::as_text(data, size);
  for (const std::string_view raw : text::split_lines(input)) {
    const std::string line = runtime::clean_pipe_line(raw);
    const std::string before = state.status_text;
    tools::parse_ytdlp_status_line(state, line);
    FUZZ_EXPECT(text::is_valid_utf8(state.status_text));
    const bool names_a_file = line.find("Destination:") != std::string::npos ||
                              line.find("destination:") != std::string::npos;
    if (state.status_text != before && !names_a_file) {
      // Only the playlist rule is left: "Item N of M", both from 1.
      const std::string_view item = state.status_text;
      FUZZ_EXPECT(text::starts_with(item, "Item "));
      const size_t of = item.find(" of ");
      FUZZ_EXPECT(of != std::string_view::npos);
      const auto position = text::parse_unsigned_32(item.substr(5, of - 5));
      const auto total = text::parse_unsigned_32(item.substr(of + 4));
      FUZZ_EXPECT(position && *position > 0 && total && *total > 0);
    }
    const auto fraction = tools::parse_ytdlp_percent(line);
    if (!fraction) {
      continue;
    }
    FUZZ_EXPECT(*fraction >= 0.0F && *fraction <= 1.0F);
    FUZZ_EXPECT(line.find("[download]") != std::string::npos);
    FUZZ_EXPECT(line.find('%') != std::string::npos);
    const jobs::JobProgress update =
        tools::ytdlp_line_progress(state, static_cast<std::uint32_t>(size % 7),
                                   static_cast<std::uint32_t>(size % 5), *fraction);
    FUZZ_EXPECT(update.progress >= 0.05F && update.progress <= 0.99F);
    FUZZ_EXPECT(update.current_file == state.status_text);
  }
  return 0;
}
