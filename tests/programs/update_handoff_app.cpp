// Stands in for the window during an update: checks the versions manifest of the given download
// site, hands the installer it names to begin_install_update_command and ends with the exit
// status the command asked for, as the shell does. Prints each answer on its own line.
// Usage: update_handoff_app DOWNLOADS_BASE CA_FILE
#include <iostream>
#include <optional>

#include "core/app/command_table.hpp"
#include "core/bootstrap/download_client.hpp"
#include "core/commands/app_handle.hpp"

namespace {

class ExitRecordingHandle final : public corvanthel::commands::AppHandle {
 public:
  void emit(std::string_view, const corvanthel::Json&) override {}
  void exit_application(int exit_code) override { exit_code_ = exit_code; }
  std::optional<int> exit_code() const { return exit_code_; }

 private:
  std::optional<int> exit_code_;
};

}  // namespace

int main(int argc, char** argv) {
  using corvanthel::Json;
  namespace app = corvanthel::app;
  if (argc != 3) {
    std::cerr << "usage: update_handoff_app DOWNLOADS_BASE CA_FILE\n";
    return 2;
  }
  corvanthel::bootstrap::replace_download_site_for_tests(
      corvanthel::bootstrap::DownloadSite{.downloads_base = argv[1], .ca_file = argv[2]});
  auto check = app::invoke_command({}, "check_update_remote", Json::object());
  if (!check) {
    std::cout << "check failed: " << check.error() << std::endl;
    return 1;
  }
  std::cout << check->dump() << std::endl;
  if (!check->value("update_available", false) || !check->at("installer_path").is_string()) {
    return 1;
  }
  ExitRecordingHandle handle;
  auto handed = app::invoke_command(corvanthel::commands::CommandContext{.app = &handle},
                                    "begin_install_update_command",
                                    Json{{"installerUrl", check->at("installer_path")}});
  if (!handed) {
    std::cout << "hand-off failed: " << handed.error() << std::endl;
    return 1;
  }
  std::cout << "exit " << handle.exit_code().value_or(-1) << std::endl;
  return handle.exit_code().value_or(1);
}
