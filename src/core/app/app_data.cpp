// Where the program keeps its state, and what the page learns about the app.
#include "core/app/app_data.hpp"

#include <system_error>

#include "core/platform/environment.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/platform_profile.hpp"
#include "core/text.hpp"

namespace corvanthel::app {

// Chooses the folders for the program's state and saved results, reads and writes files, and
// reports the folders to the page. The state folder comes from the first source that answers:
// CORVANTHEL_ACTIVITY_DIR exactly as given, then LOCALAPPDATA, XDG_DATA_HOME or HOME with the
// app's name beneath. It is worked out again on each call, so a changed environment moves later
// reads. Choosing a folder does not create it; write_file_creating_parents does that when a file
// is written.
std::filesystem::path app_data_dir() {
  if (auto folder = platform::env_path("CORVANTHEL_ACTIVITY_DIR")) {
    return *folder;
  }
  if (auto local = platform::get_env("LOCALAPPDATA")) {
    return std::filesystem::path(*local) / kAppName;
  }
  // A relative or empty value is passed over: with XDG_DATA_HOME=data and HOME=/home/u the result
  // is /home/u/.local/share/Corvanthel.
  if (auto xdg = platform::get_env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg) / kAppName;
  }
  std::filesystem::path base = ".";
  if (auto home = platform::get_env("HOME")) {
    base = *home;
  }
  return base / ".local" / "share" / kAppName;
}

std::filesystem::path default_save_dir() {
  if (auto desktop = platform::known_folder(platform::KnownFolder::desktop)) {
    return *desktop;
  }
  if (auto downloads = platform::known_folder(platform::KnownFolder::downloads)) {
    return *downloads;
  }
  return app_data_dir() / "outputs";
}

platform::FileRead read_app_data_file(const std::filesystem::path& relative) {
  platform::FileRead read = platform::read_whole_file(app_data_dir() / relative);
  // Invalid text is dropped and replaced by an error, so callers never see the bytes. A read that
  // already failed keeps its own error.
  if (read.contents && !text::is_valid_utf8(*read.contents)) {
    read.contents.reset();
    read.error_text = "stream did not contain valid UTF-8";
  }
  return read;
}

Result<void> write_file_creating_parents(const std::filesystem::path& folder,
                                         const std::filesystem::path& relative,
                                         std::string_view contents) {
  const std::filesystem::path target = folder / relative;
  // A bare file name with an empty folder has no parent, so there is nothing to create.
  if (target.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) {
      return make_error(platform::system_error_text(error.value()));
    }
  }
  return platform::write_file_atomically(target, contents);
}

AppInfo get_app_info() {
  return AppInfo{
      .name = kAppName,
      .version = kAppVersion,
      .platform = platform::current_profile().name,
      .support_directory = text::path_to_text(app_data_dir()),
      .default_save_folder = text::path_to_text(default_save_dir()),
      .e2e_mode = false,
  };
}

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

Result<Json> get_app_info_command(const CommandContext&, const CommandArgs&) {
  return to_json(get_app_info());
}

Result<Json> open_full_disk_access_settings_command(const CommandContext&, const CommandArgs&) {
  return Json(nullptr);
}

}  // namespace corvanthel::app
