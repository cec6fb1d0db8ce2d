// The application data folder, the default save folder, and reading and writing files there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/files.hpp"
#include "core/platform/stale_files.hpp"
#include "core/result.hpp"

namespace corvanthel::state {

inline constexpr const char* kAppName = "Corvanthel";

std::filesystem::path app_data_dir();

// The program's folder in the per-user application data location ("Corvanthel" there): the
// installer hand-off downloads into its "updates"; none without any location.
std::optional<std::filesystem::path> local_app_folder();
std::filesystem::path default_save_dir();

// Reads a whole file under app_data_dir, at most `max_bytes` of it (read_whole_file's rules);
// content that is not valid UTF-8 is an error.
platform::FileRead read_app_data_file(const std::filesystem::path& relative,
                                      std::uint64_t max_bytes);

// "Could not read {what} '{path}': {reason}" for a file refused by read_whole_file's rules,
// else the system's description of the failure.
std::string read_failure_text(std::string_view what, const std::filesystem::path& path,
                              const platform::FileRead& read);

// Creates every missing parent of folder/relative, removes what earlier runs' writes of it
// left behind (remove_stale_write_temporaries), then writes the file atomically.
Result<void> write_file_creating_parents(const std::filesystem::path& folder,
                                         const std::filesystem::path& relative,
                                         std::string_view contents);

// Holds the lock of the state file folder/relative for one read-change-write, across processes:
// a lock file beside it (its name with ".lock" added), its missing parents created first. The
// system's description when it cannot be taken.
Result<platform::WriterLock> lock_state_file(const std::filesystem::path& folder,
                                             const std::filesystem::path& relative);

// Removes the temporary files of atomic writes of `target` that a run killed mid-write left
// beside it: regular files of the writer's temporary names, modified before this process
// started. The number removed.
std::size_t remove_stale_write_temporaries(const std::filesystem::path& target);

}  // namespace corvanthel::state
