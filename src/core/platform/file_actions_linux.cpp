// Acting primitives on Linux: openat2 with RESOLVE_* where the kernel has it, else O_NOFOLLOW
// one component at a time; renameat2 RENAME_NOREPLACE, else link and unlink.
#include "core/platform/file_actions.hpp"

#include "core/platform/stat_linux.hpp"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace corvanthel::platform {
namespace {

namespace fs = std::filesystem;

// Opens, lists, reads, writes, renames and removes files relative to open folder handles, so that
// a path is resolved once and later steps work from the descriptor. Handles come from
// open_folder_nofollow, open_folder_beneath or descend_without_links; the entry calls then take
// such a handle and a name. Failures travel back as errno values. Operations that go through the
// fault seam ask it before the system call it stands in for, so an injected errno takes the same
// way back as a real one. Removals, and renames given an identity, compare the entry with it just
// before acting.
FileStatus failed_status(int error_number) {
  FileStatus status;
  status.error_number = error_number;
  return status;
}

template <typename T>
ErrnoOr<T> refused(int error_number) {
  return ErrnoOr<T>{.value = std::nullopt, .error_number = error_number};
}

// Must be handed the result of an open call directly: on a negative fd it reads errno, so a caller
// that closes something in between has to restore errno first.
ErrnoOr<FileHandle> opened(int fd, fs::path path) {
  if (fd < 0) {
    return refused<FileHandle>(errno);
  }
  return ErrnoOr<FileHandle>{.value = FileHandle(fd, std::move(path)), .error_number = 0};
}

// openat2, or -1 with errno ENOSYS when the kernel lacks it.
int open_resolving(int base, const char* path, std::uint64_t flags, std::uint64_t resolve) {
  // Zeroed first, because openat2 rejects a mode that is set when no file is being created.
  open_how how{};
  how.flags = flags;
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, base, path, &how, sizeof how));
}

std::uint64_t device_of(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_dev) : 0;
}

// One component at a time from `base`, each folder opened with O_NOFOLLOW; with
// `device`, a step onto another device fails with EXDEV. -1 with errno on failure.
int open_by_components(int base, const fs::path& relative, std::optional<std::uint64_t> device) {
  // Works on a duplicate, so the loop can close `current` at each step while `base` stays open for
  // the caller. An empty path returns this duplicate.
  int current = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
  if (current < 0) {
    return -1;
  }
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    // A trailing slash yields an empty part, and "." stays in place, so neither needs a step.
    if (name.empty() || name == "." || name == "/") {
      continue;
    }
    // Refused wherever it stands, even in "a/..", with the errno openat2 gives for a path that
    // leaves its base.
    if (name == "..") {
      ::close(current);
      errno = EXDEV;
      return -1;
    }
    const int next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Kept before the close below, which may overwrite errno.
    const int error = errno;
    ::close(current);
    if (next < 0) {
      errno = error;
      return -1;
    }
    // Compared on the opened descriptor, so the answer is about the folder actually entered.
    if (device && device_of(next) != *device) {
      ::close(next);
      errno = EXDEV;
      return -1;
    }
    current = next;
  }
  return current;
}

EntryChange change_failed(int error_number) { return {.error_number = error_number}; }

Descent stopped_descent(DescentStop stop, fs::path at, int error_number) {
  return Descent{.folder = std::nullopt,
                 .stop = stop,
                 .stopped_at = std::move(at),
                 .error_number = error_number};
}

// Why `name` in the folder could not be opened as a folder without following it.
DescentStop classify_refused_step(int folder, const std::string& name, int error_number) {
  // The errno alone cannot tell a link from a plain file: opening either with O_DIRECTORY and
  // O_NOFOLLOW can give ENOTDIR. The entry's own type is therefore asked first, and the errno
  // decides only when the entry cannot be read or is a folder that failed for another reason, such
  // as EACCES, which becomes system_error.
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) {
      return DescentStop::link;
    }
    if (!S_ISDIR(info.st_mode)) {
      return DescentStop::not_a_folder;
    }
  }
  switch (error_number) {
    case ENOENT:
      return DescentStop::missing;
    case ENOTDIR:
      return DescentStop::not_a_folder;
    case ELOOP:
      return DescentStop::link;
    default:
      return DescentStop::system_error;
  }
}

struct FolderPlace {
  int error_number = 0;
  std::uint64_t device = 0;
  bool is_mount_root = false;
  bool is_link = false;
};

// Reads device, mount root and link state in one statx on the descriptor; the empty name with
// AT_EMPTY_PATH means the descriptor itself, so no name is looked up again.
FolderPlace place_of(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) {
    return FolderPlace{.error_number = errno};
  }
  // The mask tells whether the kernel reports the mount root attribute at all. Where it does not,
  // is_mount_root stays false and only the device number can show a crossing.
  return FolderPlace{.error_number = 0,
                     .device = makedev(info.stx_dev_major, info.stx_dev_minor),
                     .is_mount_root = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                                      (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0,
                     .is_link = S_ISLNK(info.stx_mode)};
}

// The entry at (folder, name) is still the expected file; else the change to report.
std::optional<EntryChange> check_identity(int folder, const std::string& name,
                                          const FileIdentity& expected) {
  // A link is compared by its own inode and not by its target's, since rename and unlink act on
  // the link as well.
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return change_failed(errno);
  }
  if (FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)} !=
      expected) {
    // Error number 0 together with is_other_file separates "something else is there now" from a
    // failed lookup such as ENOENT.
    return EntryChange{.error_number = 0, .is_other_file = true};
  }
  return std::nullopt;
}

// unlinkat with `flags` while the entry is the expected file.
EntryChange unlink_if_same(const FileHandle& folder, const std::string& name,
                           const FileIdentity& expected, int flags) {
  // The seam is asked before the identity check because a hook may change the tree; a file swapped
  // in by the hook is then caught by check_identity.
  if (const int injected = ask_file_fault(FileOperation::remove, folder.path() / name).error_number;
      injected != 0) {
    return change_failed(injected);
  }
  if (auto changed = check_identity(folder.fd(), name, expected)) {
    return *changed;
  }
  if (::unlinkat(folder.fd(), name.c_str(), flags) != 0) {
    return change_failed(errno);
  }
  return {};
}

// Moves an entry without replacing one at the target; a taken target gives EEXIST on both ways.
// The second way works for files but not for folders, which cannot be hard linked, so there a
// folder comes back with the errno of linkat.
EntryChange rename_at(int from_folder, const std::string& from_name, int to_folder,
                      const std::string& to_name) {
  if (::renameat2(from_folder, from_name.c_str(), to_folder, to_name.c_str(), RENAME_NOREPLACE) ==
      0) {
    return {};
  }
  // Only these two can mean that the flag or the call is not supported. Others, such as EEXIST or
  // EXDEV, are real answers and must not lead to a second attempt.
  if (errno != EINVAL && errno != ENOSYS) {
    return change_failed(errno);
  }
  // A file system without RENAME_NOREPLACE: a link never replaces either.
  if (::linkat(from_folder, from_name.c_str(), to_folder, to_name.c_str(), 0) != 0) {
    return change_failed(errno);
  }
  // Both names exist until this succeeds. If it fails, the new name is taken away again so the
  // entry is left under its old name, and the errno is saved first because that second unlinkat
  // may overwrite it.
  if (::unlinkat(from_folder, from_name.c_str(), 0) != 0) {
    const int error = errno;
    ::unlinkat(to_folder, to_name.c_str(), 0);
    return change_failed(error);
  }
  return {};
}

}  // namespace

FileHandle::~FileHandle() { close(); }

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep the -1 it left behind.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void FileHandle::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second call, for instance from the destructor after an explicit close, do nothing.
    fd_ = -1;
  }
}

std::optional<fs::path> canonical_path(const fs::path& path) {
  if (path.empty()) {
    return std::nullopt;
  }
  std::error_code error;
  // canonical needs the whole path to exist, so a missing file gives none just as a permission
  // error does.
  fs::path resolved = fs::canonical(path, error);
  if (error) {
    return std::nullopt;
  }
  return resolved;
}

// Compares whole components of the resolved paths, not text. For folder /a/b and path /a/bc the
// parts "/" and "a" agree and "b" differs from "bc", so the answer is false, though the text is a
// prefix. A folder is within itself, and a path that cannot be resolved is within nothing.
bool is_within(const fs::path& folder, const fs::path& path) {
  const auto canonical_folder = canonical_path(folder);
  const auto canonical = canonical_path(path);
  if (!canonical_folder || !canonical) {
    return false;
  }
  auto inner = canonical->begin();
  for (const fs::path& part : *canonical_folder) {
    if (inner == canonical->end() || *inner != part) {
      return false;
    }
    ++inner;
  }
  return true;
}

ErrnoOr<FileHandle> open_folder_nofollow(const fs::path& path) {
  // A relative path would start at the working directory in openat2 but at "/" in the fallback
  // below, so it is refused before either.
  if (!path.is_absolute()) {
    return refused<FileHandle>(EINVAL);
  }
  if (const int injected = ask_file_fault(FileOperation::open_folder, path).error_number;
      injected != 0) {
    return refused<FileHandle>(injected);
  }
  int fd = open_resolving(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC,
                          RESOLVE_NO_SYMLINKS);
  if (fd < 0 && errno == ENOSYS) {
    const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
      return refused<FileHandle>(errno);
    }
    fd = open_by_components(root, path.relative_path(), std::nullopt);
    // opened reads errno after the root is closed, so the value from the walk is carried across
    // that close.
    const int error = errno;
    ::close(root);
    errno = error;
  }
  return opened(fd, path);
}

ErrnoOr<FileHandle> open_folder_beneath(const FileHandle& folder, const fs::path& relative) {
  // Appending an empty path would add a trailing slash, so the folder's own path is kept for an
  // empty `relative`.
  const fs::path path = relative.empty() ? folder.path() : folder.path() / relative;
  if (const int injected = ask_file_fault(FileOperation::open_folder, path).error_number;
      injected != 0) {
    return refused<FileHandle>(injected);
  }
  if (relative.is_absolute()) {
    return refused<FileHandle>(EXDEV);
  }
  const char* text = relative.empty() ? "." : relative.c_str();
  // The three flags keep the walk below `folder`, off links and on the same mount; the fallback
  // gets the folder's device to compare at each step.
  int fd = open_resolving(folder.fd(), text, O_RDONLY | O_DIRECTORY | O_CLOEXEC,
                          RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV);
  if (fd < 0 && errno == ENOSYS) {
    fd = open_by_components(folder.fd(), relative, device_of(folder.fd()));
  }
  return opened(fd, path);
}

// Walks one component at a time and reports where and why it stopped. From /s with "a/b", where b
// is a link, it opens a, fails on b, and returns stop link with stopped_at /s/a/b. An empty path
// reaches the start folder itself. The start's device is recorded first, as the value each step is
// measured against.
Descent descend_without_links(const FileHandle& start, const fs::path& relative,
                              bool stays_on_device) {
  const FolderPlace start_place = place_of(start.fd());
  if (start_place.error_number != 0) {
    return stopped_descent(DescentStop::system_error, start.path(), start_place.error_number);
  }
  // A duplicate again, so that replacing `current` below closes this descriptor and not the
  // caller's.
  FileHandle current(::fcntl(start.fd(), F_DUPFD_CLOEXEC, 0), start.path());
  if (!current.is_open()) {
    return stopped_descent(DescentStop::system_error, start.path(), errno);
  }
  fs::path at = start.path();
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "/") {
      continue;
    }
    at /= name;
    if (name == "..") {
      // No system call failed here, so the error number is 0 and the stop alone carries the
      // reason.
      return stopped_descent(DescentStop::outside, at, 0);
    }
    const FileFault fault = ask_file_fault(FileOperation::open_folder, at);
    if (fault.error_number != 0) {
      return stopped_descent(DescentStop::system_error, at, fault.error_number);
    }
    // O_PATH needs no read permission on the folders passed through, only the search permission
    // for the lookup. Such a descriptor cannot be listed, which is why the last folder is opened
    // once more after the loop.
    FileHandle next(
        ::openat(current.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC), at);
    if (!next.is_open()) {
      const int error = errno;
      return stopped_descent(classify_refused_step(current.fd(), name, error), at, error);
    }
    const FolderPlace place = place_of(next.fd());
    if (place.error_number != 0) {
      return stopped_descent(DescentStop::system_error, at, place.error_number);
    }
    if (place.is_link) {
      return stopped_descent(DescentStop::link, at, ELOOP);
    }
    // A bind mount can show a folder of the same device, so equal device numbers are not enough
    // and a mount root counts as a crossing too. The fault's flag lets tests play a crossing
    // without a mount.
    if (stays_on_device &&
        (place.device != start_place.device || place.is_mount_root || fault.is_other_device)) {
      return stopped_descent(DescentStop::other_device, at, EXDEV);
    }
    // The move assignment closes the folder just left, so the walk holds one step open at a time.
    current = std::move(next);
  }
  // A description of its own that can be listed; "." never leaves the folder reached.
  FileHandle listed(::openat(current.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), at);
  if (!listed.is_open()) {
    return stopped_descent(DescentStop::system_error, at, errno);
  }
  return Descent{.folder = std::move(listed), .stop = {}, .stopped_at = {}, .error_number = 0};
}

ErrnoOr<FileHandle> open_regular_file(const fs::path& path) {
  if (const int injected = ask_file_fault(FileOperation::open_file, path).error_number;
      injected != 0) {
    return refused<FileHandle>(injected);
  }
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. O_NOFOLLOW covers the last component only; links
  // in the folders before it are followed.
  ErrnoOr<FileHandle> file =
      opened(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), path);
  // The kind is read from the open descriptor, so it belongs to the file that will be read even if
  // the path changes meanwhile. On refusal the local handle closes it.
  if (file && status_of(*file).kind != FileKind::regular) {
    return refused<FileHandle>(EINVAL);
  }
  return file;
}

ErrnoOr<FileHandle> open_regular_file(const FileHandle& folder, const std::string& name) {
  const fs::path path = folder.path() / name;
  if (const int injected = ask_file_fault(FileOperation::open_file, path).error_number;
      injected != 0) {
    return refused<FileHandle>(injected);
  }
  // Same flags as the path overload, but the name is looked up in the open folder, so a renamed or
  // replaced parent path does not matter.
  ErrnoOr<FileHandle> file = opened(
      ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
      path);
  if (file && status_of(*file).kind != FileKind::regular) {
    return refused<FileHandle>(EINVAL);
  }
  return file;
}

FileStatus status_of(const FileHandle& file) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) {
    return failed_status(errno);
  }
  return status_from_stat(info);
}

FileStatus status_at(const FileHandle& folder, const std::string& name) {
  const FileFault fault = ask_file_fault(FileOperation::stat, folder.path() / name);
  if (fault.error_number != 0) {
    return failed_status(fault.error_number);
  }
  struct stat info {};
  if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return failed_status(errno);
  }
  FileStatus status = status_from_stat(info);
  if (fault.is_other_device) {
    // Inverting the bits always gives a different number: 5 becomes 0xFFFFFFFFFFFFFFFA.
    status.device = ~status.device;
  }
  return status;
}

ErrnoOr<std::vector<std::string>> list_entry_names(const FileHandle& folder) {
  if (const int injected = ask_file_fault(FileOperation::list, folder.path()).error_number;
      injected != 0) {
    return refused<std::vector<std::string>>(injected);
  }
  // Opened anew rather than duplicated: a duplicate shares its read position, so a second listing
  // through the same handle would start where the first ended.
  const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return refused<std::vector<std::string>>(errno);
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return refused<std::vector<std::string>>(error);
  }
  std::vector<std::string> names;
  int error = 0;
  while (true) {
    // readdir returns null both at the end and on failure, and only errno, cleared beforehand,
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  // Names read before the failure are dropped, so a caller never takes part of a folder for the
  // whole.
  if (error != 0) {
    return refused<std::vector<std::string>>(error);
  }
  return ErrnoOr<std::vector<std::string>>{.value = std::move(names), .error_number = 0};
}

std::ptrdiff_t read_some(const FileHandle& file, std::span<std::byte> buffer) {
  if (const int injected = ask_file_fault(FileOperation::read, file.path()).error_number;
      injected != 0) {
    errno = injected;
    return -1;
  }
  while (true) {
    const ssize_t count = ::read(file.fd(), buffer.data(), buffer.size());
    // A signal before any byte arrived is retried; a short count is returned as it is, and 0 means
    // the end for a non-empty buffer.
    if (count >= 0 || errno != EINTR) {
      return count;
    }
  }
}

EntryChange remove_entry_if_same(const FileHandle& folder, const std::string& name,
                                 const FileIdentity& expected) {
  // Without AT_REMOVEDIR unlinkat refuses a folder, so this cannot remove one.
  return unlink_if_same(folder, name, expected, 0);
}

EntryChange remove_folder_if_same(const FileHandle& folder, const std::string& name,
                                  const FileIdentity& expected) {
  // AT_REMOVEDIR removes empty folders only; one with entries comes back with the errno.
  return unlink_if_same(folder, name, expected, AT_REMOVEDIR);
}

EntryChange rename_no_replace(const FileHandle& from_folder, const std::string& from_name,
                              const FileHandle& to_folder, const std::string& to_name,
                              const std::optional<FileIdentity>& expected) {
  if (const int injected =
          ask_file_fault(FileOperation::rename, from_folder.path() / from_name).error_number;
      injected != 0) {
    return change_failed(injected);
  }
  // Without an expected identity whatever stands at the name is moved.
  if (expected) {
    if (auto changed = check_identity(from_folder.fd(), from_name, *expected)) {
      return *changed;
    }
  }
  return rename_at(from_folder.fd(), from_name, to_folder.fd(), to_name);
}

EntryChange rename_no_replace(const fs::path& from, const fs::path& to) {
  if (const int injected = ask_file_fault(FileOperation::rename, from).error_number;
      injected != 0) {
    return change_failed(injected);
  }
  // AT_FDCWD makes relative paths start at the working directory; absolute paths ignore it. No
  // identity is checked on this overload.
  return rename_at(AT_FDCWD, from.string(), AT_FDCWD, to.string());
}

ErrnoOr<FileHandle> create_exclusive(const FileHandle& folder, const std::string& name,
                                     unsigned mode) {
  const fs::path path = folder.path() / name;
  if (const int injected = ask_file_fault(FileOperation::open_file, path).error_number;
      injected != 0) {
    return refused<FileHandle>(injected);
  }
  // O_EXCL makes an existing name fail with EEXIST, a dangling link included, so the handle
  // belongs to a file made by this call. The process umask still clears bits from `mode`.
  return opened(::openat(folder.fd(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode)),
                path);
}

// Copies from the current position of `from` to that of `to`, up to 1 MiB a round, and returns 0
// or an errno. A failure midway leaves the bytes written so far in `to`; cleaning up is left to
// the caller.
int copy_contents(const FileHandle& from, const FileHandle& to) {
  if (const int injected = ask_file_fault(FileOperation::copy, to.path()).error_number;
      injected != 0) {
    return injected;
  }
  std::vector<std::byte> buffer(1 << 20);
  while (true) {
    const std::ptrdiff_t count = read_some(from, buffer);
    if (count < 0) {
      return errno;
    }
    if (count == 0) {
      return 0;
    }
    if (const int error = write_all(
            to, std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                 static_cast<std::size_t>(count)));
        error != 0) {
      return error;
    }
  }
}

// Repeats until all bytes are taken, since write may accept fewer than asked. Of 10 bytes with 4
// accepted, the next round starts at offset 4 with 6 left. Empty input returns 0 without a system
// call.
int write_all(const FileHandle& file, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(file.fd(), bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    written += static_cast<std::size_t>(count);
  }
  return 0;
}

int sync_and_close(FileHandle& file) {
  // The descriptor is closed even when fsync fails, and the first error wins, so a failed close
  // does not hide the failed sync. A close error counts too, as some file systems report a late
  // write failure there.
  int error = ::fsync(file.fd()) == 0 ? 0 : errno;
  if (::close(file.release()) != 0 && error == 0) {
    error = errno;
  }
  return error;
}

// Syncing a file does not by itself make its name durable; a new or renamed entry also needs its
// folder synced.
int sync_folder(const FileHandle& folder) { return ::fsync(folder.fd()) == 0 ? 0 : errno; }

int create_folders(const fs::path& folder) {
  std::error_code error;
  // Folders that already exist are no error, so a repeated call returns 0.
  fs::create_directories(folder, error);
  return error ? error.value() : 0;
}

}  // namespace corvanthel::platform
