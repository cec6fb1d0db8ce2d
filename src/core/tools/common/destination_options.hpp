// The destination options the tools share: their declarations (each tool lists the ones it
// reads, with its own defaults) and reading them from a request: where outputs go, the suffix or
// folder name they get, and the marker put in a name made unique.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/jobs/job_options.hpp"
#include "core/runtime/output_rules.hpp"

namespace corvanthel::tools {

// The refusal of output-folder mode without a folder.
inline constexpr const char* kNoOutputFolderText = "Choose where to save the new files.";

// The marker put in a unique name when the request sends none.
inline constexpr std::string_view kDefaultUniqueMarker = "cvnl";

// What a tool takes for an option the request leaves out.
struct DestinationDefaults {
  runtime::DestinationMode mode = runtime::DestinationMode::in_place_suffix;
  std::string_view suffix = {};
  std::string_view new_folder_name = {};
  std::string_view unique_marker = kDefaultUniqueMarker;
};

struct DestinationOptions {
  runtime::DestinationMode mode = runtime::DestinationMode::in_place_suffix;
  std::string suffix;           // "destination_suffix"
  std::string new_folder_name;  // "new_folder_name"
  std::string unique_marker;    // "unique_substring"
  bool unique_names = true;     // false only for "conflict_mode" "overwrite"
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

// Whether a sent suffix or folder name is checked as part of a file name.
enum class NameCheck { none = 0, file_name_part = 1 };

constexpr jobs::OptionDeclaration destination_mode_option(
    runtime::DestinationMode fallback = runtime::DestinationMode::in_place_suffix) {
  return {.key = "destination_mode",
          .kind = jobs::OptionKind::choice,
          .is_case_insensitive = true,
          .choices = kDestinationModeChoices,
          .default_code = static_cast<int>(fallback),
          .other_code = static_cast<int>(runtime::DestinationMode::in_place_suffix)};
}

constexpr jobs::OptionDeclaration destination_suffix_option(std::string_view fallback,
                                                            NameCheck check) {
  return {.key = "destination_suffix",
          .default_text = fallback,
          .is_file_name_part = check == NameCheck::file_name_part};
}

constexpr jobs::OptionDeclaration new_folder_name_option(std::string_view fallback,
                                                         NameCheck check) {
  return {.key = "new_folder_name",
          .default_text = fallback,
          .is_file_name_part = check == NameCheck::file_name_part};
}

constexpr jobs::OptionDeclaration unique_substring_option(
    std::string_view fallback = kDefaultUniqueMarker) {
  return {.key = "unique_substring", .default_text = fallback};
}

constexpr jobs::OptionDeclaration conflict_mode_option() {
  return {.key = "conflict_mode",
          .kind = jobs::OptionKind::choice,
          .choices = kConflictModeChoices,
          .default_code = 1,
          .other_code = 1};
}

// The destination rows most tools declare first, in this order: "destination_suffix" (checked
// as a file name part), "new_folder_name" for a tool that names one, "destination_mode",
// "conflict_mode", "unique_substring" and jobs::kOutputFolderOption.
struct DestinationRows {
  std::string_view suffix;
  runtime::DestinationMode mode = runtime::DestinationMode::in_place_suffix;
  std::string_view unique_marker = kDefaultUniqueMarker;
};

// The rows in that order, "new_folder_name" only when given, then `own`.
template <std::size_t Rows, std::size_t N>
constexpr std::array<jobs::OptionDeclaration, Rows + N> join_destination_rows(
    const DestinationRows& rows, std::optional<std::string_view> new_folder_name,
    const jobs::OptionDeclaration (&own)[N]) {
  std::array<jobs::OptionDeclaration, Rows + N> declared{};
  std::size_t at = 0;
  declared[at++] = destination_suffix_option(rows.suffix, NameCheck::file_name_part);
  if (new_folder_name) {
    declared[at++] = new_folder_name_option(*new_folder_name, NameCheck::file_name_part);
  }
  declared[at++] = destination_mode_option(rows.mode);
  declared[at++] = conflict_mode_option();
  declared[at++] = unique_substring_option(rows.unique_marker);
  declared[at++] = jobs::kOutputFolderOption;
  for (const jobs::OptionDeclaration& row : own) {
    declared[at++] = row;
  }
  return declared;
}

// A tool's declaration: the destination rows, then the tool's own.
template <std::size_t N>
constexpr std::array<jobs::OptionDeclaration, 5 + N> with_destination_options(
    const DestinationRows& rows, const jobs::OptionDeclaration (&own)[N]) {
  return join_destination_rows<5>(rows, std::nullopt, own);
}

// The same with "new_folder_name" (default `new_folder_name`) after the suffix.
template <std::size_t N>
constexpr std::array<jobs::OptionDeclaration, 6 + N> with_destination_options(
    const DestinationRows& rows, std::string_view new_folder_name,
    const jobs::OptionDeclaration (&own)[N]) {
  return join_destination_rows<6>(rows, new_folder_name, own);
}

// The destination keys the tool declared, each as read; a key it does not declare reads as
// DestinationOptions' own default ("unique_substring": kDefaultUniqueMarker).
DestinationOptions read_destination_options(const jobs::JobOptions& read);

// The output folder the tool declared (jobs::kOutputFolderOption); in output-folder mode one no
// file can have is refused, as no system call may see it cut short.
Result<std::optional<std::filesystem::path>> read_output_folder(const jobs::JobOptions& read,
                                                                runtime::DestinationMode mode);

// Each option as sent (an empty value stays empty; "destination_mode" through
// parse_destination_mode), the default when its key is absent.
DestinationOptions read_destination_options(const std::map<std::string, std::string>& options,
                                            const DestinationDefaults& defaults = {});

}  // namespace corvanthel::tools
