// File kinds, identities and folder listings on Linux.
#include "core/platform/file_status.hpp"

#include "core/platform/stat_linux.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <atomic>
#include <linux/fs.h>
#include <linux/magic.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace corvanthel::platform {
namespace {

// Looks up file status, lists folders and holds the fault seam that the platform layer asks before
// its operations. Path lookups run through checked_status, which asks the seam, calls stat or
// lstat and converts the result with status_from_stat; identities are built on top of that. Folder
// readers share open_directory, then take entries with readdir and clear errno before each call
// where the outcome matters. The hook is shared state, guarded by a mutex and fronted by an atomic
// flag that keeps the usual case without a hook cheap.
FileStatus status_from(int result, const struct stat& info) {
  if (result != 0) {
    FileStatus status;
    status.error_number = errno;
    return status;
  }
  return status_from_stat(info);
}

// lstat or stat through the fault seam.
FileStatus checked_status(const std::filesystem::path& path, bool follows_links) {
  const FileFault fault = ask_file_fault(FileOperation::stat, path);
  if (fault.error_number != 0) {
    FileStatus status;
    status.error_number = fault.error_number;
    return status;
  }
  struct stat info {};
  const int result = follows_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  // status_from reads errno, so nothing may run between the system call and this line.
  FileStatus status = status_from(result, info);
  // A failed lookup keeps device 0, so the inverted number appears only on a status that found
  // something.
  if (fault.is_other_device && status.kind != FileKind::none) {
    status.device = ~status.device;
  }
  return status;
}

FileKind kind_of_dirent_type(unsigned char type) {
  switch (type) {
    case DT_REG:
      return FileKind::regular;
    case DT_DIR:
      return FileKind::directory;
    case DT_LNK:
      return FileKind::symlink;
    // The file system did not tell the type; none makes list_directory ask for it with fstatat.
    case DT_UNKNOWN:
      return FileKind::none;
    default:
      return FileKind::other;
  }
}

// Lets ask_file_fault return without taking the mutex while no hook is set. The hook itself is
// read and written only under the mutex.
std::atomic<bool> has_fault_hook{false};
std::mutex fault_hook_mutex;
FileFaultHook fault_hook;

// Opens a folder for listing; -1 with errno set on failure.
int open_directory(const std::filesystem::path& folder) {
  if (const int injected = ask_file_fault(FileOperation::list, folder).error_number;
      injected != 0) {
    errno = injected;
    return -1;
  }
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

#ifndef FS_CASEFOLD_FL
// Used where the kernel headers do not define the flag.
#define FS_CASEFOLD_FL 0x40000000
#endif

// File systems that compare names byte for byte unless a folder asks for case folding; any
// other (vfat, exfat, ntfs, network and FUSE file systems) may find a name spelled otherwise.
bool compares_names_exactly(int folder_fd) {
  struct statfs info {};
  // When in doubt the answer is false, which costs the caller lookups path by path but never a
  // wrong match.
  if (::fstatfs(folder_fd, &info) != 0) {
    return false;
  }
  constexpr unsigned long kZfsMagic = 0x2FC12FC1;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case kZfsMagic:
      break;
    default:
      return false;
  }
  int flags = 0;
  if (::ioctl(folder_fd, FS_IOC_GETFLAGS, &flags) != 0) {
    // No inode flags at all, so no case folding either.
    return errno == ENOTTY || errno == EOPNOTSUPP;
  }
  // Case folding is set folder by folder, so a listed file system alone is not enough.
  return (flags & FS_CASEFOLD_FL) == 0;
}

}  // namespace

// Sockets, FIFOs and devices become other. none is never returned, so it stays reserved for a
// status that could not be read.
FileKind kind_of_mode(unsigned mode) {
  if (S_ISREG(mode)) {
    return FileKind::regular;
  }
  if (S_ISDIR(mode)) {
    return FileKind::directory;
  }
  if (S_ISLNK(mode)) {
    return FileKind::symlink;
  }
  return FileKind::other;
}

FileStatus status_from_stat(const struct stat& info) {
  FileStatus status;
  status.kind = kind_of_mode(info.st_mode);
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.inode = static_cast<std::uint64_t>(info.st_ino);
  // A negative size would turn into a huge number in the unsigned field, so it is stored as 0.
  status.size_bytes = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  status.modified_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  status.modified_nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
  status.changed_seconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  status.changed_nanoseconds = static_cast<std::uint32_t>(info.st_ctim.tv_nsec);
  status.owner_id = static_cast<std::uint32_t>(info.st_uid);
  // Drops the file type and keeps the permission, set-id and sticky bits: 041777, a sticky folder,
  // becomes 01777.
  status.mode = static_cast<std::uint32_t>(info.st_mode) & 07777U;
  return status;
}

void set_file_fault(FileFaultHook hook) {
  const std::lock_guard lock(fault_hook_mutex);
  // Tested before the move below, which leaves `hook` unspecified. A reader that sees the flag
  // early still waits on the mutex for the hook.
  has_fault_hook.store(static_cast<bool>(hook), std::memory_order_release);
  fault_hook = std::move(hook);
}

bool is_file_fault_set() { return has_fault_hook.load(std::memory_order_acquire); }

FileFault ask_file_fault(FileOperation operation, const std::filesystem::path& path) {
  if (!has_fault_hook.load(std::memory_order_acquire)) {
    return {};
  }
  // The hook is copied under the lock and called after it is released, so a hook may use this
  // layer or call set_file_fault without deadlock. Another thread can therefore still be running
  // the old hook after it was replaced.
  FileFaultHook hook;
  {
    const std::lock_guard lock(fault_hook_mutex);
    hook = fault_hook;
  }
  // The hook may have been cleared between the flag test and the lock, and calling an empty
  // function would throw.
  return hook ? hook(operation, path) : FileFault{};
}

FileStatus status_not_following(const std::filesystem::path& path) {
  return checked_status(path, false);
}

FileStatus status_following(const std::filesystem::path& path) {
  return checked_status(path, true);
}

bool path_is_taken(const std::filesystem::path& path) {
  // lstat, so that a dangling link counts as taken and a write never follows it.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

DirectoryListing list_directory(const std::filesystem::path& folder) {
  DirectoryListing listing;
  const int fd = open_directory(folder);
  if (fd < 0) {
    listing.error_number = errno;
    return listing;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    listing.error_number = errno;
    ::close(fd);
    return listing;
  }
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        // Entries read before the failure stay in the listing, so callers have to check is_ok
        // before taking it as whole.
        listing.error_number = errno;
      }
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") {
      continue;
    }
    DirectoryEntry item{.name = std::string(name), .kind = kind_of_dirent_type(entry->d_type)};
    if (item.kind == FileKind::none) {
      struct stat info {};
      // The stream owns `fd` by now, but it stays valid for lookups until closedir. Links are not
      // followed, to match what the listing reports for them.
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        item.kind = kind_of_mode(info.st_mode);
      } else if (errno == ENOENT) {
        // The entry was removed after readdir returned it, so it is no longer part of the folder.
        continue;
      } else {
        item.error_number = errno;
      }
    }
    listing.entries.push_back(std::move(item));
  }
  ::closedir(dir);
  return listing;
}

std::optional<std::unordered_set<std::string>> exact_folder_names(
    const std::filesystem::path& folder) {
  const int fd = open_directory(folder);
  if (fd < 0) {
    // Nothing can be below a folder that is not there.
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::unordered_set<std::string>{};
    }
    return std::nullopt;
  }
  // Asked before fdopendir, while this function still owns the descriptor and can close it itself.
  if (!compares_names_exactly(fd)) {
    ::close(fd);
    return std::nullopt;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::unordered_set<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      break;
    }
    // "." and ".." are kept in the set, unlike in list_directory.
    names.emplace(entry->d_name);
  }
  // Read before closedir, which may overwrite errno; non-zero means that the loop ended on a
  // failure and not at the end.
  const bool is_whole = errno == 0;
  ::closedir(dir);
  if (!is_whole) {
    return std::nullopt;
  }
  return names;
}

int directory_open_error(const std::filesystem::path& folder) {
  // Goes through the seam as a list operation, so an injected errno is returned just like a real
  // one.
  const int fd = open_directory(folder);
  if (fd < 0) {
    return errno;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  // The first entry's outcome does not matter.
  static_cast<void>(::readdir(dir));
  ::closedir(dir);
  return 0;
}

bool is_permission_error(int error_number) {
  // EACCES is the usual refusal by mode bits; EPERM comes from operations barred in other ways,
  // such as changing an immutable file.
  return error_number == EACCES || error_number == EPERM;
}

bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::optional<FileIdentity> first = file_identity(a);
  // The test of `first` matters: two missing paths both give none, which would compare equal.
  return first && first == file_identity(b);
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  // Goes through the seam, so a fault with is_other_device changes the identity too, and a
  // dangling link gives none.
  const FileStatus status = status_following(path);
  if (status.kind == FileKind::none) {
    return std::nullopt;
  }
  return identity_of(status);
}

}  // namespace corvanthel::platform
