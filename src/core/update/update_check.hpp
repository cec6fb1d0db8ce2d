// The application update check: judging a versions manifest against the running version.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands/command.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel::update {

inline constexpr std::string_view kRunningVersion = CORVANTHEL_VERSION;
inline constexpr std::string_view kManifestFileName = "corvanthel-versions.ini";

struct UpdateCheckResult {
  std::string current_version;
  std::string latest_version;
  bool update_available = false;
  std::optional<std::string> installer_path;  // null when the manifest names none
};

Json to_json(const UpdateCheckResult& result);

struct UpdateManifest {
  std::string name;
  std::string version;
  std::optional<std::string> installer_path;  // the profile's installer key, when present
};

// The downloads location in use (the official one unless a test replaced it), no trailing "/".
std::string downloads_location();
std::string manifest_url();

Result<UpdateManifest> parse_update_manifest(std::string_view manifest_text);

// (major, minor, patch); a piece that is not an unsigned 32-bit number counts as 0.
std::array<std::uint32_t, 3> parse_app_version(std::string_view version);

// A relative URL path (before any "?" or "#") holding a "." or ".." segment, also
// percent-encoded, or a backslash anywhere.
bool may_leave_downloads_folder(std::string_view path);

// The installer URL below the downloads location; empty when the path is blank or could leave
// the downloads folder (a "." or ".." segment, a backslash).
std::string installer_url_from_path(std::string_view path);

Result<UpdateCheckResult> evaluate_update_manifest(std::string_view manifest_text,
                                                   std::string_view running_version);

// The remote manifest; nothing when the fetch fails or the text is blank.
std::optional<std::string> fetch_update_manifest();

// The answer of a remote check whose manifest could not be fetched: the built-in catalog (which
// only the helper set-up falls back to) says nothing about newer releases.
inline constexpr const char* kUnreachableSiteText =
    "Could not reach the Corvanthel download site to check for updates. Make sure you are "
    "online, then try again.";

// The remote manifest judged; kUnreachableSiteText when it could not be fetched.
Result<UpdateCheckResult> run_update_check_remote();

Result<Json> check_update_command(const commands::CommandContext& context,
                                  const commands::CommandArgs& args);
Result<Json> check_update_remote_command(const commands::CommandContext& context,
                                         const commands::CommandArgs& args);
Result<Json> check_update_remote_lost(std::string_view failure);

}  // namespace corvanthel::update
