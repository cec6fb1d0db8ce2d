#include "core/tools/tool_table.hpp"

#include <optional>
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

using state::ActivityToolKind;
using runtime::InputKind;
using Words = jobs::CliToolWords;

constexpr std::string_view kPdfCompressHelpers[] = {"pdfcpu", "qpdf", "gs"};
constexpr std::string_view kPdfMergeHelpers[] = {"qpdf", "pdfcpu"};
constexpr std::string_view kQpdf[] = {"qpdf"};
constexpr std::string_view kYtDlp[] = {"yt-dlp"};
constexpr std::string_view kFfmpeg[] = {"ffmpeg"};

constexpr Words kPdfMergeWords[] = {{"pdf", "merge"}};
constexpr Words kPdfSplitWords[] = {{"pdf", "split"}};
constexpr Words kPdfCompressWords[] = {{"pdf", "compress"}};
constexpr Words kPdfPasswordWords[] = {{"pdf", "protect", "protect"},
                                       {"pdf", "unlock", "unlock"}};
constexpr Words kAudioConvertWords[] = {{"audio", "convert"}};
constexpr Words kAudioEditWords[] = {{"audio", "edit"}};
constexpr Words kVideoConvertWords[] = {{"video", "convert"}};
constexpr Words kVideoMergeWords[] = {{"video", "merge"}};
constexpr Words kVideoEditWords[] = {{"video", "edit"}};
constexpr Words kVideoFromAudioWords[] = {{"video", "from_audio"}};
constexpr Words kMediaDownloadWords[] = {{"download", ""}, {"media_download", ""}};

// What the table adds to a tool's own entry points.
struct Facts {
  std::string_view display_name;
  ActivityToolKind activity_kind = ActivityToolKind::Unknown;
  std::optional<InputKind> input_kind;
  bool has_visuals_role = false;
  std::span<const Words> cli_words = {};
  std::span<const std::string_view> helpers = {};
  bool pdf_family = false;
  std::string_view unusable_input_text = {};
  std::string_view unusable_visual_text = {};
};

jobs::ToolEntry described(jobs::ToolEntry entry, const Facts& facts) {
  entry.display_name = facts.display_name;
  entry.activity_kind = facts.activity_kind;
  entry.input_kind = facts.input_kind;
  entry.has_visuals_role = facts.has_visuals_role;
  entry.cli_words = facts.cli_words;
  entry.helpers = facts.helpers;
  entry.unusable_input_text = facts.unusable_input_text;
  entry.unusable_visual_text = facts.unusable_visual_text;
  if (facts.pdf_family) {
    entry.id_family = "pdf_";
    entry.family_refusal = "Unsupported PDF tool";
  }
  return entry;
}

}  // namespace

// One line per tool: its entry points, names, inputs, command-line words and the helpers its
// jobs cannot do without. A tool joins by adding its line here (and the include of its header
// above); an id without a line is answered as unknown.
jobs::ToolList tool_table() {
  static const std::vector<jobs::ToolEntry> table = {
      described(pdf_compress_tool(),
                {.display_name = "Make PDFs Smaller", .activity_kind = ActivityToolKind::PdfCompress,
                 .input_kind = InputKind::pdf, .cli_words = kPdfCompressWords,
                 .helpers = kPdfCompressHelpers, .pdf_family = true}),
      described(pdf_password_tool(),
                {.display_name = "Lock Or Unlock PDFs", .activity_kind = ActivityToolKind::PdfPassword,
                 .input_kind = InputKind::pdf, .cli_words = kPdfPasswordWords, .helpers = kQpdf,
                 .pdf_family = true}),
      described(pdf_merge_tool(),
                {.display_name = "Combine PDFs", .activity_kind = ActivityToolKind::PdfMerge,
                 .input_kind = InputKind::pdf_and_images, .cli_words = kPdfMergeWords,
                 .helpers = kPdfMergeHelpers, .pdf_family = true}),
      described(pdf_split_tool(),
                {.display_name = "Split PDFs", .activity_kind = ActivityToolKind::PdfSplit,
                 .input_kind = InputKind::pdf, .cli_words = kPdfSplitWords, .helpers = kQpdf,
                 .pdf_family = true,
                 .unusable_input_text = "Split input '{}' does not exist."}),
      described(duplicate_finder_tool(),
                {.display_name = "Duplicate File Finder",
                 .activity_kind = ActivityToolKind::DuplicateFileFinder}),
      described(cleanup_disk_tool(),
                {.display_name = "Cleanup Disk", .activity_kind = ActivityToolKind::CleanupDisk}),
      // Its finished jobs are recorded with no kind of their own.
      described(temp_files_cleaner_tool(), {.display_name = "Temporary Files Cleaner"}),
      described(media_download_tool(),
                {.display_name = "Download From URLs",
                 .activity_kind = ActivityToolKind::MediaDownload,
                 .cli_words = kMediaDownloadWords, .helpers = kYtDlp}),
      described(audio_convert_tool(),
                {.display_name = "Convert Audio Files",
                 .activity_kind = ActivityToolKind::AudioConvert,
                 .input_kind = InputKind::audio_and_video, .cli_words = kAudioConvertWords,
                 .helpers = kFfmpeg}),
      described(audio_edit_tool(),
                {.display_name = "Edit Audio Files",
                 .activity_kind = ActivityToolKind::AudioEditFiles, .input_kind = InputKind::audio,
                 .cli_words = kAudioEditWords, .helpers = kFfmpeg}),
      described(video_convert_tool(),
                {.display_name = "Convert Video Files",
                 .activity_kind = ActivityToolKind::VideoConvert, .input_kind = InputKind::video,
                 .cli_words = kVideoConvertWords, .helpers = kFfmpeg,
                 .unusable_input_text = "Video input '{}' does not exist."}),
      described(video_edit_tool(),
                {.display_name = "Edit Video Files",
                 .activity_kind = ActivityToolKind::VideoEditFiles, .input_kind = InputKind::video,
                 .cli_words = kVideoEditWords, .helpers = kFfmpeg}),
      described(video_merge_tool(),
                {.display_name = "Combine Videos", .activity_kind = ActivityToolKind::VideoMerge,
                 .input_kind = InputKind::video, .cli_words = kVideoMergeWords,
                 .helpers = kFfmpeg, .unusable_input_text = "Video input '{}' does not exist."}),
      described(video_from_audio_tool(),
                {.display_name = "Create Video From Audio",
                 .activity_kind = ActivityToolKind::VideoFromAudio, .input_kind = InputKind::audio,
                 .has_visuals_role = true, .cli_words = kVideoFromAudioWords, .helpers = kFfmpeg,
                 .unusable_input_text = "Audio input '{}' does not exist.",
                 .unusable_visual_text = "Visual input '{}' does not exist."}),
  };
  return table;
}

}  // namespace corvanthel::tools
