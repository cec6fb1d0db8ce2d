// One reader for the shared destination options.
#include "core/tools/common/destination_options.hpp"

namespace corvanthel::tools {

namespace {

std::string destination_option_or(const std::map<std::string, std::string>& options,
                                  const std::string& key, std::string_view fallback) {
  const auto found = options.find(key);
  return found == options.end() ? std::string(fallback) : found->second;
}

}  // namespace

DestinationOptions read_destination_options(const std::map<std::string, std::string>& options,
                                            const DestinationDefaults& defaults) {
  DestinationOptions read;
  const auto mode = options.find("destination_mode");
  read.mode = mode == options.end() ? defaults.mode : runtime::parse_destination_mode(mode->second);
  read.suffix = destination_option_or(options, "destination_suffix", defaults.suffix);
  read.new_folder_name =
      destination_option_or(options, "new_folder_name", defaults.new_folder_name);
  read.unique_marker = destination_option_or(options, "unique_substring", defaults.unique_marker);
  read.unique_names = runtime::wants_unique_output_names(options);
  return read;
}

}  // namespace corvanthel::tools
