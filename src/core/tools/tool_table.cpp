#include "core/tools/tool_table.hpp"

#include <vector>

#include "core/tools/housekeeping/cleanup_disk.hpp"
#include "core/tools/housekeeping/duplicate_file_finder.hpp"
#include "core/tools/housekeeping/temp_files_cleaner.hpp"
#include "core/tools/links/media_download.hpp"
#include "core/tools/media/audio_convert.hpp"
#include "core/tools/media/audio_edit.hpp"
#include "core/tools/media/video_convert.hpp"
#include "core/tools/media/video_edit.hpp"
#include "core/tools/media/video_from_audio.hpp"
#include "core/tools/media/video_merge.hpp"
#include "core/tools/pdf/pdf_compress.hpp"
#include "core/tools/pdf/pdf_merge.hpp"
#include "core/tools/pdf/pdf_password.hpp"
#include "core/tools/pdf/pdf_split.hpp"

namespace corvanthel::tools {

// One line per tool; each tool's own file declares everything else about it. A tool joins by
// adding its line here (and the include of its header above); an id without a line is answered
// as unknown. Command-line words are matched in this order, every run result ends with the
// tools' payload keys in this order, and the command table lists the tools' own commands in it.
jobs::ToolList tool_table() {
  static const std::vector<jobs::ToolEntry> table = {
      pdf_compress_tool(),
      pdf_password_tool(),
      pdf_merge_tool(),
      pdf_split_tool(),
      duplicate_finder_tool(),
      temp_files_cleaner_tool(),
      cleanup_disk_tool(),
      media_download_tool(),
      audio_convert_tool(),
      audio_edit_tool(),
      video_convert_tool(),
      video_edit_tool(),
      video_merge_tool(),
      video_from_audio_tool(),
  };
  return table;
}

}  // namespace corvanthel::tools
