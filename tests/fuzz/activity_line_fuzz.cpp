// Activity lines: a record read from a line and written back reads back as the same line.
#include "core/jobs/tool_entry.hpp"
#include "core/state/activity_history.hpp"
#include "core/tools/tool_table.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = fuzz::as_text(data, size);
  // The history file is split at line feeds before a line is read.
  if (line.find('\n') != std::string_view::npos) {
    return 0;
  }
  static const std::vector<state::ActivityKind> kinds = jobs::activity_kinds(tools::tool_table());
  state::ActivityRecord first;
  if (!state::parse_activity_line(line, kinds, first)) {
    return 0;
  }
  const std::string written = state::activity_record_line(first);
  FUZZ_EXPECT(!written.empty() && written.back() == '\n');
  state::ActivityRecord second;
  FUZZ_EXPECT(state::parse_activity_line(std::string_view(written).substr(0, written.size() - 1),
                                         kinds, second));
  FUZZ_EXPECT(state::activity_record_line(second) == written);
  FUZZ_EXPECT(second.id == first.id && second.title == first.title &&
              second.detail == first.detail && second.action_path == first.action_path &&
              second.duration_seconds == first.duration_seconds &&
              second.bytes_after == first.bytes_after && second.tool == first.tool);
  return 0;
}
