// Whole-file reads and atomic whole-file writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvanthel::platform {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

struct FileReadOptions {
  // Refuse the file once more bytes than this have been read (st_size is not trusted: /proc
  // files report 0). None: no cap.
  std::optional<std::uint64_t> max_bytes;
  // False: a link as the last component is not followed (the open fails).
  bool follows_last_link = true;
};

struct FileRead {
  std::optional<std::string> contents;  // set on success
  bool is_not_found = false;            // the file (or a folder on its way) does not exist
  // Not a regular file, or over the cap: error_text is "not a regular file." or
  // "larger than N MiB.", for the caller to put in its own words.
  bool is_refused = false;
  std::string error_text;  // the system's description otherwise
};

// Opens without blocking (a FIFO or a device never holds the caller) and reads regular files
// only.
FileRead read_whole_file(const std::filesystem::path& path, const FileReadOptions& options = {});

// Writes to a temporary file in the same folder, flushes it to disk, then renames it over the
// target: readers see the old bytes or the new bytes, never a part. Parents are not created.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Whether `name` is one of the temporary names write_file_atomically gives a write of `path`
// (in the same folder).
bool is_atomic_write_temporary(const std::filesystem::path& path, std::string_view name);

// The system's description of an errno value.
std::string system_error_text(int error_number);

}  // namespace corvanthel::platform
