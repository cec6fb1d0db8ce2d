// Ready-made edit templates of the audio and video editors: built-in lists and user files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::app {

struct EditTemplate {
  std::string id{};
  std::string name{};
  std::string subtitle{};
  std::string source{};
  std::int32_t operation_count = 0;
};

Json to_json(const EditTemplate& edit_template);
Json to_json(const std::vector<EditTemplate>& templates);

inline constexpr const char* kAudioTemplatesFile = "templates/audio-edit-templates-v1.txt";
inline constexpr const char* kVideoTemplatesFile = "templates/video-edit-templates-v1.txt";

std::vector<EditTemplate> builtin_audio_templates();
std::vector<EditTemplate> builtin_video_templates();

// The templates of a file text in file order; the built-in list of the kind ("audio", else
// video) when the text holds none. Never fails.
std::vector<EditTemplate> parse_edit_templates(std::string_view text, std::string_view kind);

// The editor's user file under the data folder, or the built-ins when it is missing; any
// other read failure is the system's description.
Result<std::vector<EditTemplate>> audio_templates();
Result<std::vector<EditTemplate>> video_templates();

Result<Json> get_audio_templates_command(const commands::CommandContext& context,
                                         const commands::CommandArgs& args);
Result<Json> get_video_templates_command(const commands::CommandContext& context,
                                         const commands::CommandArgs& args);

}  // namespace corvanthel::app
