// Deleting and moving duplicates safely: every target and its kept copy are checked (regular
// file, inside a chosen folder, not protected, another file with the same bytes), and the act
// goes through the chosen folder's handle, only while the entry is the file that was hashed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/file_actions.hpp"
#include "core/platform/file_status.hpp"
#include "core/result.hpp"
#include "core/tools/housekeeping/duplicate_file_finder_options.hpp"

namespace corvanthel::tools {

struct DuplicateActSettings {
  std::vector<std::filesystem::path> folders;  // the chosen folders
  DuplicateCompareMethod compare_method = DuplicateCompareMethod::content_hash;
  DuplicateAction action = DuplicateAction::report;
  // The move folder, opened once for the run (open_move_destination): every move goes into
  // this folder by its handle, whatever its path names later.
  std::shared_ptr<const platform::FileHandle> move_destination;
};

// The move folder opened for a run, only while it is the folder the request's check saw
// (`checked`, when known), and swept of the partial copies of killed runs.
Result<platform::FileHandle> open_move_destination(
    const std::filesystem::path& folder, const std::optional<platform::FileIdentity>& checked);

// The kept copy of one group, checked and hashed once. Its file stays open, so that a write
// to it after the hash is seen before any other copy goes.
struct CheckedKeeper {
  std::optional<std::string> failure;  // the reason every target of the group fails with
  platform::FileIdentity identity;
  std::string hash;
  platform::FileHandle file;
  platform::FileStatus hashed;  // the open file's status once the hash was done
};

CheckedKeeper check_keeper(const std::filesystem::path& keeper,
                           const DuplicateActSettings& settings);

// The kept copy's open file has the size and times it had when it was hashed: not written,
// renamed or removed since.
bool is_keeper_unchanged(const CheckedKeeper& keeper);

// A target that passed every check: its folder held open, the entry's identity, its size.
struct PreparedTarget {
  platform::FileHandle folder;
  std::string name;
  platform::FileIdentity identity;
  std::uint64_t size = 0;
};

// The reason a target must not be touched, or the target ready to act on. Its bytes are read
// and compared with the kept copy's, and neither file may change while they are.
Result<PreparedTarget> prepare_duplicate_target(const std::filesystem::path& target,
                                                const CheckedKeeper& keeper,
                                                const DuplicateActSettings& settings);

// Deletes or moves a prepared target (scan and report touch nothing), only while the kept copy
// is still unchanged.
Result<void> act_on_prepared_target(PreparedTarget& target, const CheckedKeeper& keeper,
                                    const DuplicateActSettings& settings);

// Both steps for one file. The error is the reason of the "{name} ({reason})" failure entry.
Result<void> apply_duplicate_action(const std::filesystem::path& target,
                                    const CheckedKeeper& keeper,
                                    const DuplicateActSettings& settings);

// The seconds since 1970 used in moved and report names; 0 before 1970.
std::int64_t seconds_now();

}  // namespace corvanthel::tools
