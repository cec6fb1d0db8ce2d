// Edit templates: the fixed built-in lists and the reader of the user's template files.
#include "core/app/edit_templates.hpp"

#include <optional>

#include "core/state/app_data.hpp"
#include "core/text.hpp"

namespace corvanthel::app {
namespace {

// Supplies the audio and video editors with their lists of templates. A request reads the editor's
// file in the data folder and parses it into templates, and the built-in list stands in when the
// file is missing or holds no template. Any other read failure becomes an error instead. The kind
// travels along as "audio" or another text only to choose which built-in list to fall back on.
constexpr std::string_view kTemplateHeader = "[[template]]";

// Takes the bare word or the word followed by a dot, so "operation" and "operation.1" count, while
// "operations" and "operation_count" do not.
bool is_operation_key(std::string_view key) {
  return key == "operation" || text::starts_with(key, "operation.");
}

Result<std::vector<EditTemplate>> templates_from_file(const char* relative,
                                                      std::string_view kind) {
  platform::FileRead read = state::read_app_data_file(relative, 4 * platform::kMiB);
  if (read.contents) {
    return parse_edit_templates(*read.contents, kind);
  }
  // Only a missing file leads to the built-ins. A file that exists but cannot be read is reported,
  // so the user does not see their own templates silently replaced.
  if (read.is_not_found) {
    return kind == "audio" ? builtin_audio_templates() : builtin_video_templates();
  }
  return make_error(
      state::read_failure_text("edit templates", state::app_data_dir() / relative, read));
}

}  // namespace

Json to_json(const EditTemplate& edit_template) {
  Json out = Json::object();
  out["id"] = edit_template.id;
  out["name"] = edit_template.name;
  out["subtitle"] = edit_template.subtitle;
  out["source"] = edit_template.source;
  out["operation_count"] = edit_template.operation_count;
  return out;
}

// Starts from an explicit array, so an empty list is written as [] and not as null.
Json to_json(const std::vector<EditTemplate>& templates) {
  Json out = Json::array();
  for (const EditTemplate& edit_template : templates) {
    out.push_back(to_json(edit_template));
  }
  return out;
}

// The last number of each row is its operation count, kept by hand because the built-ins have no
// operation lines to count.
std::vector<EditTemplate> builtin_audio_templates() {
  return {
      {"builtin-cleanup", "Clean up a recording", "Remove quiet gaps and even out volume",
       "built_in", 2},
      {"builtin-combine", "Combine into one file", "Merge selected files and balance volume",
       "built_in", 2},
      {"builtin-louder", "Make it louder", "Boost volume and balance levels", "built_in", 2},
  };
}

std::vector<EditTemplate> builtin_video_templates() {
  return {
      {"builtin-tiktok", "Optimize for TikTok",
       "Vertical-friendly size and social upload settings", "built_in", 3},
      {"builtin-youtube", "Prepare for YouTube", "Full HD with balanced quality", "built_in", 2},
      {"builtin-email", "Compress for Email", "Smaller files for easy sharing", "built_in", 2},
  };
}

// Keeps one template open while its lines are read and stores it when the next header or the end
// of the text comes. A header followed by name=Trim, operation.1=a and operation.2=b gives one
// template named "Trim" with a count of 2.
std::vector<EditTemplate> parse_edit_templates(std::string_view text, std::string_view kind) {
  std::vector<EditTemplate> templates;
  std::optional<EditTemplate> open;
  text::KeyValueLine pair;
  for (std::string_view line : text::content_lines(text)) {
    // Compares only the start of the line, so further text after the header does not stop it from
    // opening a template.
    if (text::starts_with(line, kTemplateHeader)) {
      if (open) {
        templates.push_back(std::move(*open));
      }
      // Starts from empty fields, so nothing carries over from the template before. The source
      // stays "user" unless a source line replaces it.
      open = EditTemplate{.source = "user"};
      continue;
    }
    if (!text::split_key_value(line, pair)) {
      continue;
    }
    // Keys above the first header belong to no template and are dropped.
    if (!open) {
      continue;
    }
    const std::string value(text::strip_double_quotes(pair.value));
    // Each such line adds one, even when its key repeats; the value is not kept.
    if (is_operation_key(pair.key)) {
      ++open->operation_count;
    } else if (pair.key == "id") {
      open->id = value;
    } else if (pair.key == "name") {
      open->name = value;
    } else if (pair.key == "subtitle") {
      open->subtitle = value;
    } else if (pair.key == "source") {
      open->source = value;
    }
  }
  // No header follows the last template, so it has to be stored here or it would be lost.
  if (open) {
    templates.push_back(std::move(*open));
  }
  if (templates.empty()) {
    return kind == "audio" ? builtin_audio_templates() : builtin_video_templates();
  }
  return templates;
}

Result<std::vector<EditTemplate>> audio_templates() {
  return templates_from_file(kAudioTemplatesFile, "audio");
}

Result<std::vector<EditTemplate>> video_templates() {
  return templates_from_file(kVideoTemplatesFile, "video");
}

Result<Json> get_audio_templates_command(const commands::CommandContext&,
                                         const commands::CommandArgs&) {
  auto templates = audio_templates();
  if (!templates) {
    return std::move(templates).take_error();
  }
  return to_json(*templates);
}

Result<Json> get_video_templates_command(const commands::CommandContext&,
                                         const commands::CommandArgs&) {
  auto templates = video_templates();
  if (!templates) {
    return std::move(templates).take_error();
  }
  return to_json(*templates);
}

}  // namespace corvanthel::app
