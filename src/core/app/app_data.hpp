// The application data folder, the default save folder, and the app info command.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app/command_table.hpp"
#include "core/platform/files.hpp"
#include "core/result.hpp"

namespace corvanthel::app {

inline constexpr const char* kAppName = "Corvanthel";
inline constexpr const char* kAppVersion = "1.2.0";

std::filesystem::path app_data_dir();
std::filesystem::path default_save_dir();

// Reads a whole file under app_data_dir; content that is not valid UTF-8 is an error.
platform::FileRead read_app_data_file(const std::filesystem::path& relative);

// Creates every missing parent of folder/relative, then writes the file atomically.
Result<void> write_file_creating_parents(const std::filesystem::path& folder,
                                         const std::filesystem::path& relative,
                                         std::string_view contents);

struct AppInfo {
  std::string name;
  std::string version;
  std::string platform;
  std::string support_directory;
  std::string default_save_folder;
  bool e2e_mode = false;
};

AppInfo get_app_info();
Json to_json(const AppInfo& info);

Result<Json> get_app_info_command(const CommandContext& context, const CommandArgs& args);
Result<Json> open_full_disk_access_settings_command(const CommandContext& context,
                                                    const CommandArgs& args);

}  // namespace corvanthel::app
