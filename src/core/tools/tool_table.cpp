#include "core/tools/tool_table.hpp"

#include <vector>

#include "core/tools/audio_convert.hpp"
#include "core/tools/audio_edit.hpp"
#include "core/tools/cleanup_disk.hpp"
#include "core/tools/duplicate_finder.hpp"
#include "core/tools/media_download.hpp"
#include "core/tools/pdf_compress.hpp"
#include "core/tools/pdf_merge.hpp"
#include "core/tools/pdf_password.hpp"
#include "core/tools/pdf_split.hpp"
#include "core/tools/temp_files_cleaner.hpp"
#include "core/tools/video_convert.hpp"
#include "core/tools/video_edit.hpp"
#include "core/tools/video_from_audio.hpp"
#include "core/tools/video_merge.hpp"

namespace corvanthel::tools {

// One line per tool. A tool joins by adding its entry here (and the include of its header
// above); an id without a line is answered as unknown.
jobs::ToolList tool_table() {
  static const std::vector<jobs::ToolEntry> table = {
      pdf_compress_tool(),
      pdf_password_tool(),
      pdf_merge_tool(),
      pdf_split_tool(),
      duplicate_finder_tool(),
      cleanup_disk_tool(),
      temp_files_cleaner_tool(),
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
