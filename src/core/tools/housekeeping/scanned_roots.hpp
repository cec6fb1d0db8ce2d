// Where an action on an item of a scan starts: the folder the scan found it under, as the scan
// resolved that folder, and from there one name at a time with no link followed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/file_actions.hpp"
#include "core/platform/file_status.hpp"
#include "core/result.hpp"

namespace corvanthel::tools {

// Absolute and lexically normal, without a trailing separator: the form paths are matched in.
std::filesystem::path lexical_form(const std::filesystem::path& path);

// `path` below `folder` (both in lexical form) by name; none when it does not begin with it.
std::optional<std::filesystem::path> lexical_remainder(const std::filesystem::path& folder,
                                                       const std::filesystem::path& path);

struct ScannedRoot {
  std::filesystem::path path;       // lexical form: what the scan's item paths begin with
  std::filesystem::path canonical;  // as the scan resolved it (a link to it followed)
  platform::FileIdentity identity;
};

// Remembers a folder the disk clean-up scans, for the actions on its items later in this
// process. A folder that cannot be resolved is not remembered; a folder scanned again is
// remembered as it is now. Safe from any thread.
void remember_scanned_root(const std::filesystem::path& folder);

// The nearest remembered folder that holds `path` (lexical form) or is it.
std::optional<ScannedRoot> scanned_root_holding(const std::filesystem::path& path);

// The words of an action's refusals.
// The answer when a folder to act on is gone or is no folder.
inline constexpr const char* kNotAFolderText = "Path is not a folder.";

struct ActionTexts {
  std::string_view done;     // "deleted", "emptied": what the action would have done
  std::string_view missing;  // the answer when the item or a folder on its way is gone
  // A system error as "Could not open '{path}': {system text}.", else the system's text alone.
  bool names_failed_path = false;
};

// The answer for a descent that stopped: the link or device met named, the missing text, or
// the system error.
std::string descent_refusal(const platform::Descent& descent, const ActionTexts& texts);

// The folder `relative` names below the open one, never through a link or onto another device.
Result<platform::FileHandle> open_folder_below(const platform::FileHandle& start,
                                               const std::filesystem::path& relative,
                                               const ActionTexts& texts);

// The folder at `folder` (lexical form), reached from the remembered scan folder that holds it,
// which must still be the folder that was scanned, never through a link or onto another device
// below it. Without such a folder, from "/" through no link at all (mounts are crossed).
Result<platform::FileHandle> open_scanned_folder(const std::filesystem::path& folder,
                                                 const ActionTexts& texts);

}  // namespace corvanthel::tools
