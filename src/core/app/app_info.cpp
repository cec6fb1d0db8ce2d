// What the page learns about the app.
#include "core/app/app_info.hpp"

#include "core/platform/platform_profile.hpp"
#include "core/state/app_data.hpp"
#include "core/text.hpp"

namespace corvanthel::app {

// Gathers the app's name, version, platform and folders into a struct, which to_json turns into
// the object the info command answers. The folders are asked for on each call rather than kept
// between calls.
AppInfo get_app_info() {
  return AppInfo{
      .name = state::kAppName,
      .version = kAppVersion,
      .platform = platform::current_profile().name,
      .support_directory = text::path_to_text(state::app_data_dir()),
      .default_save_folder = text::path_to_text(state::default_save_dir()),
      .e2e_mode = false,
  };
}

// Fields are copied one by one, so a field added to AppInfo reaches the page only when it is added
// here too.
Json to_json(const AppInfo& info) {
  Json out = Json::object();
  out["name"] = info.name;
  out["version"] = info.version;
  out["platform"] = info.platform;
  out["support_directory"] = info.support_directory;
  out["default_save_folder"] = info.default_save_folder;
  out["e2e_mode"] = info.e2e_mode;
  return out;
}

Result<Json> get_app_info_command(const commands::CommandContext&, const commands::CommandArgs&) {
  return to_json(get_app_info());
}

Result<Json> open_full_disk_access_settings_command(const commands::CommandContext&,
                                                    const commands::CommandArgs&) {
  return Json(nullptr);
}

}  // namespace corvanthel::app
