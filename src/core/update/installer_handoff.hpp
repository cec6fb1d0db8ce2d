// Handing over to a newer installer: the official-URL rule, the download into the updates
// folder, the update log, and a detached waiter that opens the installer once we have exited.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command.hpp"
#include "core/json.hpp"
#include "core/platform/detached_launch.hpp"
#include "core/result.hpp"

namespace corvanthel::update {

inline constexpr std::string_view kUpdateLogFileName = "corvanthel-update.log";
inline constexpr std::string_view kFallbackInstallerName = "corvanthel-installer";

// The log file; creates the local folder. Nothing when there is no base or it cannot be made.
std::optional<std::filesystem::path> update_log_path();

// Appends one line; every failure is silent.
void append_update_log(std::string_view line);

// Trimmed, the downloads location itself or below it with "/"; case-sensitive, nothing
// decoded. A "." or ".." segment or a backslash refuses the URL.
bool is_official_update_url(std::string_view url);

// The saved file name: the last "/" segment before any "?" or "#"; the fallback name when that
// is empty or not a plain file name.
std::string installer_file_name(std::string_view url);

// Hears the installer download: bytes received, and the whole size (0 when not declared).
using InstallerProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// The event the page shows the download with, and its payload: {"received_bytes",
// "total_bytes"} (null when the size is not known). Sent at each further percent (each further
// MiB when the size is unknown), never more often.
inline constexpr std::string_view kUpdateDownloadProgressEvent = "update-download-progress";
InstallerProgress update_download_progress_sender(commands::AppHandle* app);

// Downloads the installer into the updates folder and answers the saved path.
Result<std::filesystem::path> download_update_installer(std::string_view url,
                                                        InstallerProgress progress = {});

// The waiter: /bin/sh with a fixed script, the opener and the installer as its own arguments.
// It blocks on the exit-watch descriptor, then execs the opener with the installer.
platform::DetachedLaunch installer_waiter_launch(const std::filesystem::path& opener,
                                                 const std::filesystem::path& installer);

// Starts the waiter; the error is the system's description.
Result<void> start_installer_waiter(const std::filesystem::path& opener,
                                    const std::filesystem::path& installer);

// The system's handler for the installer (xdg-open on PATH), or the test replacement.
Result<std::filesystem::path> installer_opener();

// The desktop entry the system opens a Debian package with (xdg-mime's default for the type),
// none when nothing on this desktop takes one.
std::optional<std::string> debian_package_handler();

// What the page says when no program opens the saved package: where it lies and the command
// that installs it.
std::string no_package_handler_text(const std::filesystem::path& package);

// Tests only: opens installers with this program instead of the system's handler.
void replace_installer_opener_for_tests(std::optional<std::filesystem::path> opener);

Result<void> schedule_installer_launch(std::string_view url, InstallerProgress progress = {});

Result<Json> begin_install_update_command(const commands::CommandContext& context,
                                          const commands::CommandArgs& args);
Result<Json> begin_install_update_lost(std::string_view failure);
Result<Json> get_update_log_path_command(const commands::CommandContext& context,
                                         const commands::CommandArgs& args);

}  // namespace corvanthel::update
