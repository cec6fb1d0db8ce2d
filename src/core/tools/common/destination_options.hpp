// Where a tool writes, as one value: the destination options a tool declares (each tool gives
// only its defaults), the one reader of them, and the one planner of an output's path in the
// three modes (next to the input, into one folder, into a new folder).
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_options.hpp"
#include "core/result.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/runtime/whole_output.hpp"

namespace corvanthel::tools {

// The refusal of output-folder mode without a folder, where a tool has no words of its own.
inline constexpr const char* kNoOutputFolderText = "Choose where to save the new files.";

// The marker put in a unique name when the request sends none.
inline constexpr std::string_view kDefaultUniqueMarker = "cvnl";

// How a sent suffix is taken.
enum class SuffixRule {
  as_sent,           // as sent, an empty text stays empty
  empty_is_default,  // as sent, the default when empty
  blank_is_default,  // trimmed of white space, the default when nothing is left
};

// The modes whose output names carry the suffix.
enum class SuffixUse { in_place_only, every_mode };

// What new-folder mode means for a tool.
enum class NewFolderUse {
  in_picked_folder,       // the new folder in the picked folder (beside a lone file), its tree kept
  in_picked_folder_flat,  // the same, every output straight in the new folder
  beside_each_file,       // the new folder beside each input file
  as_output_folder,       // read as output-folder mode
  as_in_place,            // read as in-place mode
  refused,                // the planner refuses it with `new_folder_refusal`
};

// A tool's destination: its defaults for what a request leaves out and how it takes the rest.
// What a tool declares of its destination is this and nothing else.
struct DestinationDefaults {
  runtime::DestinationMode mode = runtime::DestinationMode::in_place_suffix;
  // None: the tool names no suffix ("destination_suffix" is not declared).
  std::optional<std::string_view> suffix = {};
  SuffixRule suffix_rule = SuffixRule::blank_is_default;
  SuffixUse suffix_use = SuffixUse::every_mode;
  // None: "new_folder_name" is not declared and a new folder, where used, has no name of its own.
  std::optional<std::string_view> new_folder_name = {};
  NewFolderUse new_folder_use = NewFolderUse::in_picked_folder;
  std::string_view new_folder_refusal = {};
  // Output-folder mode keeps the inputs' folders below the picked folder.
  bool keeps_tree_in_folder = true;
  std::string_view unique_marker = kDefaultUniqueMarker;
  // The refusal of output-folder mode without a usable folder.
  std::string_view no_folder_text = kNoOutputFolderText;
  // False for a tool that writes the one file the request names: "destination_mode" and the
  // output folder are not declared, and the mode is `mode`.
  bool has_modes = true;
  // False for a tool that always keeps its outputs' names apart: "conflict_mode" is not
  // declared.
  bool has_conflict_mode = true;
  // The root folder ("/", "//") is no output folder.
  bool refuses_root_folder = false;
  // In place, a run's output root is the first input's folder (none for a bare file name)
  // rather than the first output's.
  bool is_root_input_folder = false;
};

// One input as the planner places it: the file, the folder it was picked in (a folder walk's
// root; for a lone file, its own folder) and whether a folder walk found it.
struct DestinationInput {
  const std::filesystem::path& file;
  const std::filesystem::path& picked_folder;
  bool from_folder = false;
};

// The destination as read from a request.
struct Destination {
  // After NewFolderUse::as_output_folder: output_directory in its place; after as_in_place:
  // in_place_suffix.
  runtime::DestinationMode mode = runtime::DestinationMode::in_place_suffix;
  std::string suffix;           // "destination_suffix" as sent, else the default
  std::string new_folder_name;  // "new_folder_name" as sent, else the default
  // The output folder ("output_dir", else "destination_folder"); none when absent or empty,
  // or the root where the tool refuses it.
  std::optional<std::filesystem::path> folder;
  bool unique_names = true;    // false only for "conflict_mode" "overwrite"
  std::string unique_marker;   // "unique_substring" as sent, else the default
  bool is_marker_sent = false;
  const DestinationDefaults* defaults = nullptr;  // the tool's, for the rules below

  bool is_in_place() const { return mode == runtime::DestinationMode::in_place_suffix; }
  bool is_output_folder() const { return mode == runtime::DestinationMode::output_directory; }
  bool is_new_folder() const { return mode == runtime::DestinationMode::new_folder; }

  // How a finished output takes its name: replacing only where the user chose to overwrite.
  runtime::OutputPlacing placing() const {
    return {.replaces = !unique_names, .marker = unique_marker};
  }
  // The suffix an output name takes in this mode, by the tool's rule; empty where the mode
  // takes none.
  std::string name_suffix() const;
  // The output folder, or the tool's no-folder refusal.
  Result<std::filesystem::path> output_folder() const;
  // In output-folder mode without a folder, the tool's no-folder refusal; before any input is
  // looked at.
  Result<void> check_output_folder() const;
  // Where the output named `file_name` of `input` goes before unique names: next to the input;
  // in the output folder (with the input's folders below its picked folder, where the tool
  // keeps them); in the new folder as the tool's NewFolderUse says. Refusals: the tool's
  // no-folder text, its new-folder refusal.
  Result<std::filesystem::path> wanted_path(const DestinationInput& input,
                                            const std::filesystem::path& file_name) const;
  // The one folder a run's outputs land in, as text: next to the inputs, the first output's
  // folder (or input's, where the tool says so); into a folder, that folder; into a new
  // folder, the new folder when every input shares one picked folder, else empty.
  std::string output_root(const std::vector<std::filesystem::path>& inputs,
                          const std::vector<std::filesystem::path>& outputs,
                          const std::vector<std::filesystem::path>& picked_folders,
                          const std::vector<bool>& from_folder) const;
};

// "destination_mode", ASCII case aside: "output_directory" or "directory" one folder,
// "new_folder" a new folder beside each input, every other text in place.
inline constexpr jobs::OptionChoice kDestinationModeChoices[] = {
    {"in_place_suffix", static_cast<int>(runtime::DestinationMode::in_place_suffix)},
    {"output_directory", static_cast<int>(runtime::DestinationMode::output_directory)},
    {"directory", static_cast<int>(runtime::DestinationMode::output_directory)},
    {"new_folder", static_cast<int>(runtime::DestinationMode::new_folder)},
};

// "conflict_mode": unique names (1) for every text but exactly "overwrite".
inline constexpr jobs::OptionChoice kConflictModeChoices[] = {
    {"add_timestamp", 1},
    {"overwrite", 0},
};

namespace detail {

constexpr std::size_t destination_row_count(const DestinationDefaults& defaults) {
  return 1 + (defaults.suffix ? 1 : 0) + (defaults.new_folder_name ? 1 : 0) +
         (defaults.has_modes ? 2 : 0) + (defaults.has_conflict_mode ? 1 : 0);
}

}  // namespace detail

// The destination's declarations in this order: "destination_suffix" and "new_folder_name"
// (where the tool names them; each checked as a file name part), "destination_mode" (where it
// has modes), "conflict_mode" (where it has one), "unique_substring" and
// jobs::kOutputFolderOption (where it has modes); then the tool's `own`.
template <const DestinationDefaults& Defaults, std::size_t N>
constexpr auto with_destination(const jobs::OptionDeclaration (&own)[N]) {
  std::array<jobs::OptionDeclaration, detail::destination_row_count(Defaults) + N> declared{};
  std::size_t at = 0;
  if (Defaults.suffix) {
    declared[at++] = {.key = "destination_suffix",
                      .default_text = *Defaults.suffix,
                      .is_file_name_part = true};
  }
  if (Defaults.new_folder_name) {
    declared[at++] = {.key = "new_folder_name",
                      .default_text = *Defaults.new_folder_name,
                      .is_file_name_part = true};
  }
  if (Defaults.has_modes) {
    declared[at++] = {.key = "destination_mode",
                      .kind = jobs::OptionKind::choice,
                      .is_case_insensitive = true,
                      .choices = kDestinationModeChoices,
                      .default_code = static_cast<int>(Defaults.mode),
                      .other_code = static_cast<int>(runtime::DestinationMode::in_place_suffix)};
  }
  if (Defaults.has_conflict_mode) {
    declared[at++] = {.key = "conflict_mode",
                      .kind = jobs::OptionKind::choice,
                      .choices = kConflictModeChoices,
                      .default_code = 1,
                      .other_code = 1};
  }
  declared[at++] = {.key = "unique_substring", .default_text = Defaults.unique_marker};
  if (Defaults.has_modes) {
    declared[at++] = jobs::kOutputFolderOption;
  }
  for (const jobs::OptionDeclaration& row : own) {
    declared[at++] = row;
  }
  return declared;
}

// The destination alone, for a tool with no options of its own.
template <const DestinationDefaults& Defaults>
constexpr auto with_destination() {
  constexpr jobs::OptionDeclaration kNone[1] = {};
  auto joined = with_destination<Defaults>(kNone);
  std::array<jobs::OptionDeclaration, detail::destination_row_count(Defaults)> declared{};
  for (std::size_t at = 0; at < declared.size(); ++at) {
    declared[at] = joined[at];
  }
  return declared;
}

// A tool that writes where its request names (one output file, a download folder): only the
// marker that keeps a taken name apart.
inline constexpr DestinationDefaults kNamedOutputDestination{.has_modes = false,
                                                             .has_conflict_mode = false};

// The destination of a request read through the tool's declaration (with_destination of the
// same defaults). In output-folder mode a folder no file can have is refused, as no system call
// may see it cut short.
Result<Destination> read_destination(const jobs::JobOptions& read,
                                     const DestinationDefaults& defaults);

}  // namespace corvanthel::tools
