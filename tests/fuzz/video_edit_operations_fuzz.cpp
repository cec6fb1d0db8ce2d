// The video editor's operation list: any text is read or refused without a throw; a list that
// reads keeps its values in range, and each title reaches drawtext as typed, inside its filter.
#include <string>
#include <string_view>

#include "core/tools/media/media_args.hpp"
#include "core/tools/media/video_edit_args.hpp"
#include "core/tools/media/video_edit_operations.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

namespace {

// One parser's reading: a backslash keeps the next character whatever it is.
std::string unescape_once(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
    }
    out += text[i];
  }
  return out;
}

// No character that ends a value or a filter stands unescaped.
bool separators_escaped(std::string_view text, std::string_view separators) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (separators.find(text[i]) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto operations = tools::parse_video_edit_operations(text);

  const std::string escaped = tools::escape_filter_text(text);
  FUZZ_EXPECT(separators_escaped(escaped, "\\'[],; \t\r\n"));
  const std::string graph_read = unescape_once(escaped);
  FUZZ_EXPECT(separators_escaped(graph_read, "\\':"));
  std::string without_nul(text);
  std::erase(without_nul, '\0');
  FUZZ_EXPECT(unescape_once(graph_read) == without_nul);

  if (!operations) {
    FUZZ_EXPECT(!operations.error().empty());
    return 0;
  }
  FUZZ_EXPECT(!operations->empty());
  bool all_pass = true;
  for (const tools::VideoEditOperation& op : *operations) {
    FUZZ_EXPECT(op.trim.start_seconds >= 0 && op.trim.duration_seconds >= 0 &&
                op.trim.end_seconds >= 0);
    FUZZ_EXPECT(op.music.volume_percent >= 0 && op.music.volume_percent <= 100);
    FUZZ_EXPECT(op.watermark.opacity >= 0 && op.watermark.opacity <= 1);
    FUZZ_EXPECT(static_cast<int>(op.kind) <= static_cast<int>(tools::VideoEditOperationKind::text_titles));
    all_pass = all_pass && tools::validate_video_edit_operation(op).ok();
  }
  if (all_pass) {
    auto args = tools::build_video_edit_args("/in/a.mp4", "/out/a.mp4", *operations, 60.0);
    FUZZ_EXPECT(args.ok());
    FUZZ_EXPECT(args->front() == "-y" && args->back() == "/out/a.mp4");
  }
  return 0;
}
