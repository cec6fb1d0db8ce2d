// What the running programs hold: their open files and working folders, read from /proc.
#pragma once

#include <cstdint>
#include <set>

#include "core/platform/file_status.hpp"

namespace corvanthel::platform {

// The identities of every file open in a process that /proc shows and of every such process's
// working folder; this process left out. Processes that cannot be read are passed over.
std::set<FileIdentity> identities_in_use();

// The real user id of this process.
std::uint32_t current_user_id();

}  // namespace corvanthel::platform
