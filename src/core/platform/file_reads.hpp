// Reads at a place in an open file, so that files can be compared part by part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/platform/file_actions.hpp"

namespace corvanthel::platform {

// Reads up to the buffer's size from the offset, leaving the file's position alone; 0 at the
// end. -1 with errno on failure. Asks the fault seam as read_some does.
std::ptrdiff_t read_some_at(const FileHandle& file, std::uint64_t offset,
                            std::span<std::byte> buffer);

}  // namespace corvanthel::platform
