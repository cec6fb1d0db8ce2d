// Mounts through the system calls themselves; undone with a lazy unmount, so a test that left
// a file open there still leaves no mount behind.
#include "kit/scoped_mount.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace corvanthel::testing {
namespace {

namespace fs = std::filesystem;

std::string refusal_text(const char* what, int error_number) {
  return std::string(what) + " is not permitted here: " + std::strerror(error_number);
}

}  // namespace

ScopedMount ScopedMount::tmpfs(const fs::path& at, const std::string& size) {
  fs::create_directories(at);
  // Mode 0755 lets only the owner write at the top of the new file system.
  const std::string options = "size=" + size + ",mode=0755";
  if (::mount("corvanthel-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
      0) {
    return ScopedMount(at, refusal_text("mounting a tmpfs", errno));
  }
  // An empty refusal is the sole sign of success, and is_mounted() and the destructor both depend
  // on it.
  return ScopedMount(at, {});
}

ScopedMount ScopedMount::bind(const fs::path& from, const fs::path& at) {
  fs::create_directories(at);
  if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return ScopedMount(at, refusal_text("a bind mount", errno));
  }
  return ScopedMount(at, {});
}

ScopedMount ScopedMount::read_only_bind(const fs::path& from, const fs::path& at) {
  // Linux ignores the read-only flag when a bind mount is first made, so it takes a second call
  // that remounts it.
  ScopedMount mount = bind(from, at);
  if (mount.is_mounted() &&
      ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    // Saved at once, because the unmount may overwrite errno.
    const int error = errno;
    ::umount2(at.c_str(), MNT_DETACH);
    // Setting the refusal also marks the object as not mounted, so its destructor will not unmount
    // a second time.
    mount.refusal_ = refusal_text("a read-only bind mount", error);
  }
  return mount;
}

// The source gets a non-empty refusal, so only the new object unmounts.
ScopedMount::ScopedMount(ScopedMount&& other) noexcept
    : at_(std::move(other.at_)), refusal_(std::exchange(other.refusal_, "moved")) {}

ScopedMount::~ScopedMount() {
  if (is_mounted()) {
    ::umount2(at_.c_str(), MNT_DETACH);
  }
}

}  // namespace corvanthel::testing
