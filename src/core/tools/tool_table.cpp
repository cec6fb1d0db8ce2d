#include "core/tools/tool_table.hpp"

#include <span>
#include <string_view>
#include <vector>

#include "core/tools/media/audio_convert.hpp"
#include "core/tools/media/audio_edit.hpp"
#include "core/tools/housekeeping/cleanup_disk.hpp"
#include "core/tools/housekeeping/duplicate_finder.hpp"
#include "core/tools/links/media_download.hpp"
#include "core/tools/pdf/pdf_compress.hpp"
#include "core/tools/pdf/pdf_merge.hpp"
#include "core/tools/pdf/pdf_password.hpp"
#include "core/tools/pdf/pdf_split.hpp"
#include "core/tools/housekeeping/temp_files_cleaner.hpp"
#include "core/tools/media/video_convert.hpp"
#include "core/tools/media/video_edit.hpp"
#include "core/tools/media/video_from_audio.hpp"
#include "core/tools/media/video_merge.hpp"

namespace corvanthel::tools {

namespace {

constexpr std::string_view kPdfCompressHelpers[] = {"pdfcpu", "qpdf", "gs"};
constexpr std::string_view kPdfMergeHelpers[] = {"qpdf", "pdfcpu"};
constexpr std::string_view kQpdf[] = {"qpdf"};
constexpr std::string_view kYtDlp[] = {"yt-dlp"};
constexpr std::string_view kFfmpeg[] = {"ffmpeg"};

jobs::ToolEntry needing(jobs::ToolEntry entry, std::span<const std::string_view> helpers) {
  entry.helpers = helpers;
  return entry;
}

}  // namespace

// One line per tool, with the helpers its jobs cannot do without. A tool joins by adding its
// entry here (and the include of its header above); an id without a line is answered as unknown.
jobs::ToolList tool_table() {
  static const std::vector<jobs::ToolEntry> table = {
      needing(pdf_compress_tool(), kPdfCompressHelpers),
      needing(pdf_password_tool(), kQpdf),
      needing(pdf_merge_tool(), kPdfMergeHelpers),
      needing(pdf_split_tool(), kQpdf),
      duplicate_finder_tool(),
      cleanup_disk_tool(),
      temp_files_cleaner_tool(),
      needing(media_download_tool(), kYtDlp),
      needing(audio_convert_tool(), kFfmpeg),
      needing(audio_edit_tool(), kFfmpeg),
      needing(video_convert_tool(), kFfmpeg),
      needing(video_edit_tool(), kFfmpeg),
      needing(video_merge_tool(), kFfmpeg),
      needing(video_from_audio_tool(), kFfmpeg),
  };
  return table;
}

}  // namespace corvanthel::tools
