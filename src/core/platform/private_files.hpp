// Private scratch files: files only this user can read, and files in memory only, for secrets
// a helper reads from a file instead of its command line.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/platform/process.hpp"
#include "core/result.hpp"

namespace corvanthel::platform {

// A file that exists in memory only, holding `bytes`, sealed against change and close-on-exec:
// a secret a helper reads as "/dev/fd/N" from a descriptor it inherits
// (HelperCommand::inherited_fds). It never touches a disk and goes away with its last holder.
Result<UniqueFd> make_memory_file(std::string_view name, std::string_view bytes);

// Creates a new file of mode 0600 (never an existing one, never through a link) and writes
// the bytes; a failure leaves no file.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvanthel::platform
