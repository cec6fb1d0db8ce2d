// The folder walk on Linux: statx on the folder's handle, openat2 refusing links and mounts.
#include "core/platform/tree_walk.hpp"

#include "core/platform/stat_linux.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvanthel::platform {
namespace {

namespace fs = std::filesystem;

struct Frame {
  DIR* dir = nullptr;
  fs::path folder;
  std::vector<std::string> names;
  std::size_t next = 0;
  std::uint64_t device = 0;
  std::size_t depth = 0;

  Frame() = default;
  Frame(Frame&& other) noexcept
      : dir(std::exchange(other.dir, nullptr)),
        folder(std::move(other.folder)),
        names(std::move(other.names)),
        next(other.next),
        device(other.device),
        depth(other.depth) {}
  Frame& operator=(Frame&&) = delete;
  Frame(const Frame&) = delete;
  ~Frame() {
    if (dir != nullptr) {
      ::closedir(dir);
    }
  }
};

// Takes the folder handle; reads every name. Gives 0 or the errno.
int list_into(Frame& frame, int fd) {
  frame.dir = ::fdopendir(fd);
  if (frame.dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(frame.dir);
    if (entry == nullptr) {
      return errno;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") {
      frame.names.emplace_back(name);
    }
  }
}

struct Classified {
  TreeEntryKind kind = TreeEntryKind::unreadable;
  FileStatus status;
};

Classified classify(const Frame& frame, const std::string& name, const fs::path& path) {
  Classified out;
  const FileFault fault = ask_file_fault(FileOperation::stat, path);
  if (fault.error_number != 0) {
    out.status.error_number = fault.error_number;
    return out;
  }
  struct statx info {};
  if (::statx(::dirfd(frame.dir), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_BASIC_STATS, &info) != 0) {
    out.status.error_number = errno;
    return out;
  }
  FileStatus& status = out.status;
  status.kind = kind_of_mode(info.stx_mode);
  status.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  if (fault.is_other_device) {
    status.device = ~status.device;
  }
  status.inode = info.stx_ino;
  status.size_bytes = info.stx_size;
  status.modified_seconds = info.stx_mtime.tv_sec;
  status.modified_nanoseconds = info.stx_mtime.tv_nsec;
  status.owner_id = info.stx_uid;
  status.mode = static_cast<std::uint32_t>(info.stx_mode) & 07777U;
  switch (status.kind) {
    case FileKind::regular:
      out.kind = TreeEntryKind::regular;
      break;
    case FileKind::symlink:
      out.kind = TreeEntryKind::link;
      break;
    case FileKind::directory: {
      const bool is_mount_root = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                                 (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
      out.kind = is_mount_root || status.device != frame.device ? TreeEntryKind::mount_point
                                                                : TreeEntryKind::folder;
      break;
    }
    default:
      out.kind = TreeEntryKind::other;
      break;
  }
  return out;
}

// Opens one child folder of the frame: no link, no other mount. -1 with errno; EXDEV when the
// child turned out to be a mount point.
int open_child(const Frame& frame, const std::string& name) {
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
  const int parent = ::dirfd(frame.dir);
  const long fd = ::syscall(SYS_openat2, parent, name.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) {
    return static_cast<int>(fd);
  }
  const int plain = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (plain < 0) {
    return -1;
  }
  struct stat info {};
  if (::fstat(plain, &info) != 0 || static_cast<std::uint64_t>(info.st_dev) != frame.device) {
    ::close(plain);
    errno = EXDEV;
    return -1;
  }
  return plain;
}

// Walks from an open folder descriptor, which it takes over.
int walk_from(int root_fd, const fs::path& root, const TreeVisitor& visitor) {
  struct stat root_info {};
  if (::fstat(root_fd, &root_info) != 0) {
    const int error = errno;
    ::close(root_fd);
    return error;
  }
  std::vector<Frame> stack;
  {
    Frame frame;
    frame.folder = root;
    frame.device = static_cast<std::uint64_t>(root_info.st_dev);
    frame.depth = 1;
    if (const int error = list_into(frame, root_fd); error != 0) {
      return error;
    }
    stack.push_back(std::move(frame));
  }
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = frame.names[frame.next++];
    const fs::path path = frame.folder / name;
    const Classified classified = classify(frame, name, path);
    const WalkStep step = visitor.entry(TreeEntry{.path = path,
                                                  .name = name,
                                                  .kind = classified.kind,
                                                  .status = classified.status,
                                                  .depth = frame.depth});
    if (step == WalkStep::stop) {
      return 0;
    }
    if (classified.kind != TreeEntryKind::folder || step != WalkStep::go_on) {
      continue;
    }
    int error = ask_file_fault(FileOperation::list, path).error_number;
    Frame child;
    if (error == 0) {
      const int fd = open_child(frame, name);
      if (fd < 0) {
        error = errno;
        if (error == EXDEV) {
          continue;  // became a mount point: never entered
        }
      } else {
        child.folder = path;
        child.device = frame.device;
        child.depth = frame.depth + 1;
        error = list_into(child, fd);
      }
    }
    if (error != 0) {
      if (visitor.folder_error && visitor.folder_error(path, error) == WalkStep::stop) {
        return 0;
      }
      continue;
    }
    stack.push_back(std::move(child));
  }
  return 0;
}

}  // namespace

int walk_tree(const fs::path& root, const TreeVisitor& visitor) {
  if (const int injected = ask_file_fault(FileOperation::list, root).error_number;
      injected != 0) {
    return injected;
  }
  const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) {
    return errno;
  }
  return walk_from(root_fd, root, visitor);
}

int walk_tree(const FileHandle& root, const TreeVisitor& visitor) {
  if (const int injected = ask_file_fault(FileOperation::list, root.path()).error_number;
      injected != 0) {
    return injected;
  }
  // A description of its own, so the handle's listing position is left alone.
  const int root_fd = ::openat(root.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) {
    return errno;
  }
  return walk_from(root_fd, root.path(), visitor);
}

}  // namespace corvanthel::platform
