/*
 * Names the one folder a run's outputs land in, by a different rule for each destination mode.
 * Where no single folder can be named, the answer is empty text, so callers must accept an empty
 * root.
 */
#include "core/tools/common/output_root.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

std::string first_output_folder(const std::vector<fs::path>& outputs) {
  if (outputs.empty() || !outputs.front().has_parent_path()) {
    return {};
  }
  return runtime::path_text_trimmed(outputs.front().parent_path());
}

std::string destination_output_root(const OutputRootPlan& plan) {
  switch (plan.destination_mode) {
    case runtime::DestinationMode::in_place_suffix:
      return first_output_folder(plan.outputs);
    case runtime::DestinationMode::output_directory:
      return plan.output_dir ? runtime::path_text_trimmed(*plan.output_dir) : std::string();
    case runtime::DestinationMode::new_folder: {
      if (plan.inputs.empty()) {
        return {};
      }
      for (std::size_t i = 1; i < plan.inputs.size(); ++i) {
        if (plan.from_folder[i] != plan.from_folder[0] ||
            !runtime::same_output_path(plan.bases[i], plan.bases[0])) {
          return {};
        }
      }
      // `inputs`, `bases` and `from_folder` are parallel. A bare name such as "a.txt" has an empty
      // parent, so its recorded base stands in.
      fs::path base = plan.from_folder[0] ? plan.bases[0] : plan.inputs[0].parent_path();
      if (base.empty()) {
        base = plan.bases[0];
      }
      return runtime::path_text_trimmed(base / std::string(plan.new_folder_name));
    }
  }
  return {};
}

}  // namespace corvanthel::tools
