// The folder walk on Linux: getdents64 and statx on the folder's descriptor, openat2 refusing
// links and mounts.
#include "core/platform/tree_walk.hpp"

#include "core/platform/stat_linux.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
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

constexpr std::size_t kListBufferBytes = 32 * 1024;

// One open folder of the walk. Frames are kept for reuse, so their name lists keep their room.
struct Frame {
  int fd = -1;
  std::vector<std::string> names;
  std::size_t next = 0;
  std::size_t path_size = 0;  // the folder's own length in the walk's path text
  std::size_t depth = 0;
};

struct Classified {
  TreeEntryKind kind = TreeEntryKind::unreadable;
  FileStatus status;
};

class Walk {
 public:
  Walk(const fs::path& root, const TreeVisitor& visitor)
      : visitor_(visitor), path_(root.native()), buffer_(new char[kListBufferBytes]) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() {
    for (std::size_t level = 0; level < open_; ++level) {
      ::close(frames_[level].fd);
    }
  }

  // Walks from an open folder descriptor, which it takes over.
  int run(int root_fd) {
    struct stat root_info {};
    if (::fstat(root_fd, &root_info) != 0) {
      const int error = errno;
      ::close(root_fd);
      return error;
    }
    device_ = static_cast<std::uint64_t>(root_info.st_dev);
    if (const int error = push(root_fd, path_.size(), 1); error != 0) {
      return error;
    }
    while (open_ > 0) {
      Frame& frame = frames_[open_ - 1];
      if (frame.next == frame.names.size()) {
        pop();
        continue;
      }
      const std::string& name = frame.names[frame.next++];
      set_entry_path(frame.path_size, name);
      const Classified classified = classify(frame.fd, name);
      const WalkStep step = visitor_.entry(TreeEntry{.path_text = path_,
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
      if (!enter(frame.fd, name, frame.depth + 1)) {
        return 0;
      }
    }
    return 0;
  }

 private:
  // The path text becomes the entry's: the folder's own text, a separator unless it ends in
  // one (or is empty), and the name, as joining paths would give it.
  void set_entry_path(std::size_t folder_size, const std::string& name) {
    path_.resize(folder_size);
    if (!path_.empty() && path_.back() != '/') {
      path_.push_back('/');
    }
    path_.append(name);
  }

  fs::path entry_path() const { return fs::path(path_); }

  Classified classify(int folder_fd, const std::string& name) const {
    Classified out;
    FileFault fault;
    if (is_file_fault_set()) {
      fault = ask_file_fault(FileOperation::stat, entry_path());
    }
    if (fault.error_number != 0) {
      out.status.error_number = fault.error_number;
      return out;
    }
    struct statx info {};
    if (::statx(folder_fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS,
                &info) != 0) {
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
    status.changed_seconds = info.stx_ctime.tv_sec;
    status.changed_nanoseconds = info.stx_ctime.tv_nsec;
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
        out.kind = is_mount_root || status.device != device_ ? TreeEntryKind::mount_point
                                                             : TreeEntryKind::folder;
        break;
      }
      default:
        out.kind = TreeEntryKind::other;
        break;
    }
    return out;
  }

  // Opens one child folder: no link, no other mount. -1 with errno; EXDEV when the child
  // turned out to be a mount point.
  int open_child(int parent, const std::string& name) const {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
    const long fd = ::syscall(SYS_openat2, parent, name.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) {
      return static_cast<int>(fd);
    }
    const int plain =
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (plain < 0) {
      return -1;
    }
    struct stat info {};
    if (::fstat(plain, &info) != 0 || static_cast<std::uint64_t>(info.st_dev) != device_) {
      ::close(plain);
      errno = EXDEV;
      return -1;
    }
    return plain;
  }

  // Opens and lists the folder entry just visited; false when the visitor stops the walk.
  bool enter(int parent, const std::string& name, std::size_t depth) {
    int error = 0;
    if (is_file_fault_set()) {
      error = ask_file_fault(FileOperation::list, entry_path()).error_number;
    }
    if (error == 0) {
      const int fd = open_child(parent, name);
      if (fd < 0) {
        error = errno;
        if (error == EXDEV) {
          return true;  // became a mount point: never entered
        }
      } else {
        error = push(fd, path_.size(), depth);
      }
    }
    if (error != 0 && visitor_.folder_error &&
        visitor_.folder_error(entry_path(), error) == WalkStep::stop) {
      return false;
    }
    return true;
  }

  // Takes the folder descriptor and reads every name into a new top frame. Gives 0 or the
  // errno; on an error the descriptor is closed and no frame added.
  int push(int fd, std::size_t path_size, std::size_t depth) {
    if (open_ == frames_.size()) {
      frames_.emplace_back();
    }
    Frame& frame = frames_[open_];
    frame.names.clear();
    frame.next = 0;
    while (true) {
      const ssize_t read = ::getdents64(fd, buffer_.get(), kListBufferBytes);
      if (read < 0) {
        const int error = errno;
        ::close(fd);
        return error;
      }
      if (read == 0) {
        break;
      }
      for (ssize_t at = 0; at < read;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + at);
        at += entry->d_reclen;
        const std::string_view entry_name(entry->d_name);
        if (entry_name != "." && entry_name != "..") {
          frame.names.emplace_back(entry_name);
        }
      }
    }
    frame.fd = fd;
    frame.path_size = path_size;
    frame.depth = depth;
    ++open_;
    return 0;
  }

  void pop() {
    --open_;
    ::close(frames_[open_].fd);
    frames_[open_].fd = -1;
  }

  const TreeVisitor& visitor_;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
  std::vector<Frame> frames_;
  std::size_t open_ = 0;
  std::uint64_t device_ = 0;
};

int walk_from(int root_fd, const fs::path& root, const TreeVisitor& visitor) {
  Walk walk(root, visitor);
  return walk.run(root_fd);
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
