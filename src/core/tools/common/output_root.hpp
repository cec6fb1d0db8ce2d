// The output root a run reports: the one folder its outputs land in, as text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/output_rules.hpp"

namespace corvanthel::tools {

// The folder of the first output; empty when there is none.
std::string first_output_folder(const std::vector<std::filesystem::path>& outputs);

// What the rule reads of a planned run. `bases[i]` is the folder input i was found in (its own
// parent for a single file) and `from_folder[i]` whether it came from a folder walk.
struct OutputRootPlan {
  runtime::DestinationMode destination_mode = runtime::DestinationMode::in_place_suffix;
  const std::optional<std::filesystem::path>& output_dir;
  std::string_view new_folder_name;
  const std::vector<std::filesystem::path>& inputs;
  const std::vector<std::filesystem::path>& outputs;
  const std::vector<std::filesystem::path>& bases;
  const std::vector<bool>& from_folder;
};

// Next to the inputs: the first output's folder. Into a folder: that folder. Into a new folder:
// the new folder when every input shares one base, else empty.
std::string destination_output_root(const OutputRootPlan& plan);

}  // namespace corvanthel::tools
