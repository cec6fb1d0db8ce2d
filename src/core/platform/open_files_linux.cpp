// Reading /proc/PID/fd/* and /proc/PID/cwd, following each link with stat.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/platform/open_files.hpp"

namespace corvanthel::platform {
namespace {

// Collects device and inode pairs for the files and working folders of other processes.
// identities_in_use walks the numeric entries of /proc and passes each process's cwd and
// descriptor links here. Because stat follows the link, the pair is that of the target, and a link
// that cannot be followed adds nothing. The set keeps one entry for a file held several times.
void add_identity(std::set<FileIdentity>& identities, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    identities.insert(FileIdentity{.device = static_cast<std::uint64_t>(info.st_dev),
                                   .inode = static_cast<std::uint64_t>(info.st_ino)});
  }
}

bool is_number(const char* name) {
  if (*name == '\0') {
    return false;
  }
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::set<FileIdentity> identities_in_use() {
  std::set<FileIdentity> identities;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return identities;
  }
  const std::string self = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(proc)) {
    // Process folders are the numeric names; entries such as "self" and "meminfo" are skipped
    // here.
    if (!is_number(entry->d_name) || self == entry->d_name) {
      continue;
    }
    const std::string base = std::string("/proc/") + entry->d_name;
    add_identity(identities, base + "/cwd");
    DIR* fds = ::opendir((base + "/fd").c_str());
    // Fails when the process has ended or its descriptors may not be listed; a working folder
    // added above stays in the set.
    if (fds == nullptr) {
      continue;
    }
    while (const dirent* fd = ::readdir(fds)) {
      if (is_number(fd->d_name)) {
        add_identity(identities, base + "/fd/" + fd->d_name);
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return identities;
}

std::uint32_t current_user_id() { return static_cast<std::uint32_t>(::getuid()); }

}  // namespace corvanthel::platform
