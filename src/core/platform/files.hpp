// Whole-file reads and atomic whole-file writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvanthel::platform {

struct FileRead {
  std::optional<std::string> contents;  // set on success
  bool is_not_found = false;            // the file (or a folder on its way) does not exist
  std::string error_text;               // the system's description otherwise
};

FileRead read_whole_file(const std::filesystem::path& path);

// Writes to a temporary file in the same folder, flushes it to disk, then renames it over the
// target: readers see the old bytes or the new bytes, never a part. Parents are not created.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The system's description of an errno value.
std::string system_error_text(int error_number);

}  // namespace corvanthel::platform
