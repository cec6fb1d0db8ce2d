// The shared destination options: each as sent, the tool's default when its key is absent.
#include "core/tools/common/destination_options.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace corvanthel::tools {
namespace {

using runtime::DestinationMode;
using SentOptions = std::map<std::string, std::string>;

TEST(DestinationOptionsTest, ValuesAsSentElseTheDefaults) {
  const DestinationDefaults folder_tool{.mode = DestinationMode::output_directory,
                                        .suffix = "-made",
                                        .new_folder_name = "made",
                                        .unique_marker = "made"};
  struct Case {
    const char* name;
    SentOptions options;
    DestinationDefaults defaults;
    DestinationOptions expected;
  };
  const Case cases[] = {
      {.name = "nothing sent: the shared defaults",
       .options = {},
       .defaults = {},
       .expected = {.mode = DestinationMode::in_place_suffix,
                    .suffix = "",
                    .new_folder_name = "",
                    .unique_marker = "cvnl",
                    .unique_names = true}},
      {.name = "nothing sent: the tool's own defaults",
       .options = {},
       .defaults = folder_tool,
       .expected = {.mode = DestinationMode::output_directory,
                    .suffix = "-made",
                    .new_folder_name = "made",
                    .unique_marker = "made",
                    .unique_names = true}},
      {.name = "empty values stay empty",
       .options = {{"destination_suffix", ""}, {"new_folder_name", ""}, {"unique_substring", ""}},
       .defaults = folder_tool,
       .expected = {.mode = DestinationMode::output_directory,
                    .suffix = "",
                    .new_folder_name = "",
                    .unique_marker = "",
                    .unique_names = true}},
      {.name = "a sent mode wins over the tool's, unknown words mean in place",
       .options = {{"destination_mode", "in place"}},
       .defaults = folder_tool,
       .expected = {.mode = DestinationMode::in_place_suffix,
                    .suffix = "-made",
                    .new_folder_name = "made",
                    .unique_marker = "made",
                    .unique_names = true}},
      {.name = "every key sent",
       .options = {{"destination_mode", "New_Folder"},
                   {"destination_suffix", " -x "},
                   {"new_folder_name", "out"},
                   {"unique_substring", "tag"},
                   {"conflict_mode", "overwrite"}},
       .defaults = {},
       .expected = {.mode = DestinationMode::new_folder,
                    .suffix = " -x ",
                    .new_folder_name = "out",
                    .unique_marker = "tag",
                    .unique_names = false}},
      {.name = "DIRECTORY in capitals is the output folder",
       .options = {{"destination_mode", "DIRECTORY"}, {"conflict_mode", "add_timestamp"}},
       .defaults = {},
       .expected = {.mode = DestinationMode::output_directory,
                    .suffix = "",
                    .new_folder_name = "",
                    .unique_marker = "cvnl",
                    .unique_names = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DestinationOptions read = read_destination_options(c.options, c.defaults);
    EXPECT_EQ(read.mode, c.expected.mode);
    EXPECT_EQ(read.suffix, c.expected.suffix);
    EXPECT_EQ(read.new_folder_name, c.expected.new_folder_name);
    EXPECT_EQ(read.unique_marker, c.expected.unique_marker);
    EXPECT_EQ(read.unique_names, c.expected.unique_names);
  }
}

}  // namespace
}  // namespace corvanthel::tools
