// One reader for the shared destination options.
#include "core/tools/common/destination_options.hpp"

#include <array>

namespace corvanthel::tools {

DestinationOptions read_destination_options(const jobs::JobOptions& read) {
  DestinationOptions options;
  options.unique_marker = std::string(kDefaultUniqueMarker);
  if (read.is_declared("destination_mode")) {
    options.mode = read.choice<runtime::DestinationMode>("destination_mode");
  }
  if (read.is_declared("destination_suffix")) {
    options.suffix = read.text("destination_suffix");
  }
  if (read.is_declared("new_folder_name")) {
    options.new_folder_name = read.text("new_folder_name");
  }
  if (read.is_declared("unique_substring")) {
    options.unique_marker = read.text("unique_substring");
  }
  if (read.is_declared("conflict_mode")) {
    options.unique_names = read.code("conflict_mode") != 0;
  }
  return options;
}

Result<std::optional<std::filesystem::path>> read_output_folder(const jobs::JobOptions& read,
                                                                runtime::DestinationMode mode) {
  if (mode == runtime::DestinationMode::output_directory) {
    if (auto usable = read.check(jobs::kOutputFolderOption.key); !usable) {
      return std::move(usable).take_error();
    }
  }
  return read.folder(jobs::kOutputFolderOption.key);
}

DestinationOptions read_destination_options(const std::map<std::string, std::string>& options,
                                            const DestinationDefaults& defaults) {
  const std::array<jobs::OptionDeclaration, 5> declared = {
      destination_mode_option(defaults.mode),
      destination_suffix_option(defaults.suffix, NameCheck::none),
      new_folder_name_option(defaults.new_folder_name, NameCheck::none),
      unique_substring_option(defaults.unique_marker),
      conflict_mode_option(),
  };
  jobs::JobRequest request;
  request.options = options;
  return read_destination_options(jobs::read_job_options(request, declared));
}

}  // namespace corvanthel::tools
