// The destination options the tools share, read once from a request's options: where outputs go,
// the suffix or folder name they get, and the marker put in a name made unique.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/runtime/output_rules.hpp"

namespace corvanthel::tools {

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

// Each option as sent (an empty value stays empty; "destination_mode" through
// parse_destination_mode), the default when its key is absent.
DestinationOptions read_destination_options(const std::map<std::string, std::string>& options,
                                            const DestinationDefaults& defaults = {});

}  // namespace corvanthel::tools
