// What the page learns about the app, and the app info command.
#pragma once

#include <string>

#include "core/commands/command.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::app {

// CMake's project version, the one place the version is written.
inline constexpr const char* kAppVersion = CORVANTHEL_VERSION;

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

Result<Json> get_app_info_command(const commands::CommandContext& context,
                                  const commands::CommandArgs& args);
Result<Json> open_full_disk_access_settings_command(const commands::CommandContext& context,
                                                    const commands::CommandArgs& args);

}  // namespace corvanthel::app
