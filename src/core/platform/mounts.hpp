// The file systems mounted for this process, from /proc/self/mountinfo.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::platform {

struct MountEntry {
  std::filesystem::path mount_point;
  std::string file_system_type;  // "ext4", "nfs4", "fuse.sshfs", ...
  std::string source;            // "/dev/sda1", "server:/share", ...
};

// The lines of a mountinfo text in order; "\040"-style escapes decoded; damaged lines skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// This process's mounts in mountinfo order; empty when the list cannot be read.
std::vector<MountEntry> mounted_file_systems();

// Tests: a list given in place of the system's (an empty function restores it).
using MountListProvider = std::function<std::vector<MountEntry>()>;
void set_mount_list_provider(MountListProvider provider);

}  // namespace corvanthel::platform
