// Leftover removal on Linux: the folder listed through one descriptor, each name looked up and
// removed relative to it without following links; writers' locks are flock locks.
#include "core/platform/stale_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace corvanthel::platform {
namespace {

using Clock = std::chrono::system_clock;

// Field 22 of /proc/self/stat: the start in clock ticks after boot. The name in field 2 may
// hold spaces and parentheses, so fields are counted after its last ")".
std::optional<unsigned long long> start_ticks_after_boot() {
  std::ifstream stream("/proc/self/stat");
  const std::string line((std::istreambuf_iterator<char>(stream)),
                         std::istreambuf_iterator<char>());
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) {
    return std::nullopt;
  }
  // Each pass skips the blanks and ends at the next one. For ") S 1 ..." field 3 is "S" and field
  // 4 is "1"; `at` then rests on the blank after the field.
  std::size_t at = name_end + 1;
  // Fields 3 to 21 come before it.
  for (int field = 3; field <= 22; ++field) {
    while (at < line.size() && line[at] == ' ') {
      ++at;
    }
    std::size_t end = line.find(' ', at);
    // The last field on the line has no blank after it. If the line has run out of fields, the
    // range is empty instead.
    if (end == std::string::npos) {
      end = line.size();
    }
    if (field == 22) {
      unsigned long long ticks = 0;
      const auto read = std::from_chars(line.data() + at, line.data() + end, ticks);
      // The whole field must be digits that fit. An empty range is an error for from_chars too, so
      // a line with too few fields gives nullopt, not a zero start.
      if (read.ec != std::errc() || read.ptr != line.data() + end) {
        return std::nullopt;
      }
      return ticks;
    }
    at = end;
  }
  return std::nullopt;
}

std::chrono::nanoseconds stale_since_epoch(const struct timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

std::optional<Clock::time_point> read_process_start_time() {
  const std::optional<unsigned long long> ticks = start_ticks_after_boot();
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  struct timespec now_real {};
  struct timespec now_boot {};
  if (!ticks || ticks_per_second <= 0 || ::clock_gettime(CLOCK_REALTIME, &now_real) != 0 ||
      ::clock_gettime(CLOCK_BOOTTIME, &now_boot) != 0) {
    return std::nullopt;
  }
  // Wall time less time since boot gives the boot instant. With the clock at 1000 s and 400 s
  // since boot, that is 600 s; 25000 ticks at 100 per second add 250 s, so the process started at
  // 850 s.
  const auto booted_at = stale_since_epoch(now_real) - stale_since_epoch(now_boot);
  // The division comes first: at 100 ticks per second, each tick is 10,000,000 ns. The product is
  // exact when the tick rate divides a billion evenly.
  const auto started_after_boot = std::chrono::nanoseconds(static_cast<long long>(*ticks) *
                                                           (1'000'000'000LL / ticks_per_second));
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(booted_at + started_after_boot));
}

// Gives 0 or the errno. A signal can interrupt a waiting flock, so EINTR starts it again; with
// LOCK_NB, a lock held elsewhere comes back at once as EWOULDBLOCK.
int flock_retrying(int fd, int operation) {
  int result = 0;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// The lock of the open file when no one else holds it: the descriptor now holds it.
bool takes_free_lock(int fd) { return flock_retrying(fd, LOCK_EX | LOCK_NB) == 0; }

// The lock `operation` takes on a descriptor just opened (-1 with errno when the open failed);
// the descriptor is closed unless it holds the lock.
ErrnoOr<WriterLock> held_lock(int fd, int operation) {
  if (fd < 0) {
    // errno is still that of the open in the caller's argument, as no other call has run since.
    return {.error_number = errno};
  }
  // The error is copied before the close, which could overwrite errno.
  if (const int error = flock_retrying(fd, operation); error != 0) {
    ::close(fd);
    return {.error_number = error};
  }
  return {.value = WriterLock(fd)};
}

// Inode numbers are unique only within one device, so both must match.
bool is_same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Everything below the open folder, entry by entry on its descriptor; a folder on another
// device stays. Gives whether the folder is now empty.
bool empty_folder_below(int folder_fd, dev_t device) {
  // closedir also closes the descriptor it was given. The duplicate takes that close, so
  // `folder_fd` stays usable for the lookups and removals below.
  DIR* listing = ::fdopendir(::dup(folder_fd));
  if (listing == nullptr) {
    return false;
  }
  // All names are gathered before anything is removed, because readdir makes no promise about
  // entries that change while a listing is under way.
  std::vector<std::string> names;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  ::closedir(listing);
  // One failure makes the result false for good, but the loop goes on and removes whatever else it
  // can.
  bool is_empty = true;
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      is_empty = false;
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      // The removal stands left of `&&`, so it still runs when `is_empty` is already false. A link
      // lands here as well and is itself removed, not its target.
      is_empty = ::unlinkat(folder_fd, name.c_str(), 0) == 0 && is_empty;
      continue;
    }
    const int inner =
        ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    // The name could have been given to another folder between the lookup and the open, so the
    // opened folder is compared with the one looked up before anything in it is touched.
    if (inner < 0 || ::fstat(inner, &opened) != 0 || !is_same_file(opened, info) ||
        opened.st_dev != device) {
      if (inner >= 0) {
        ::close(inner);
      }
      is_empty = false;
      continue;
    }
    const bool is_inner_empty = empty_folder_below(inner, device);
    ::close(inner);
    // The folder is removed only once its own contents are gone; here too `is_empty` comes last so
    // that an earlier failure does not skip the removal.
    is_empty = is_inner_empty && ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) == 0 && is_empty;
  }
  return is_empty;
}

// The folder opened as given, listed: each name `is_leftover` takes, with the descriptor.
template <typename Visit>
std::size_t visit_leftover_names(const std::filesystem::path& folder,
                                 const std::function<bool(std::string_view name)>& is_leftover,
                                 const Visit& visit) {
  // There is no O_NOFOLLOW here, so a link given as the folder itself is followed, unlike the
  // names inside it.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    return 0;
  }
  // On success the listing owns `folder_fd`, which is why closedir comes only after the last
  // visit; on failure the descriptor must be closed by hand.
  DIR* listing = ::fdopendir(folder_fd);
  if (listing == nullptr) {
    ::close(folder_fd);
    return 0;
  }
  std::vector<std::string> names;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && is_leftover(name)) {
      names.emplace_back(name);
    }
  }
  std::size_t removed = 0;
  for (const std::string& name : names) {
    if (visit(folder_fd, name)) {
      ++removed;
    }
  }
  ::closedir(listing);
  return removed;
}

}  // namespace

WriterLock::~WriterLock() { release(); }

// The source is left with -1, so only one object ever closes the descriptor.
WriterLock::WriterLock(WriterLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
  // Without this test, a self-move would close the descriptor and lose the lock.
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void WriterLock::release() {
  // Closing is what gives up the lock. The field is set to -1 first, so a second release does
  // nothing.
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
  }
}

ErrnoOr<WriterLock> create_locked_file(const std::filesystem::path& path) {
  if (const int injected = ask_file_fault(FileOperation::create, path).error_number; injected != 0) {
    return {.error_number = injected};
  }
  // O_EXCL makes an existing name fail with EEXIST, so the unlink after a failed lock is reached
  // only when this call created the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    return {.error_number = errno};
  }
  if (const int error = flock_retrying(fd, LOCK_EX | LOCK_NB); error != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return {.error_number = error};
  }
  return {.value = WriterLock(fd)};
}

ErrnoOr<WriterLock> lock_open_file(const FileHandle& file) {
  // The duplicate shares the handle's open file description, and a flock lock belongs to that
  // description. It therefore lasts until both the WriterLock's descriptor and the handle's are
  // closed.
  return held_lock(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0), LOCK_EX | LOCK_NB);
}

ErrnoOr<WriterLock> lock_work_folder(const std::filesystem::path& folder) {
  const int folder_fd =
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd < 0) {
    return {.error_number = errno};
  }
  const std::string name(kWorkFolderLockName);
  // Without O_EXCL, a lock file left by an earlier run is opened and locked again. Its existence
  // alone does not mean the folder is in use; only a held lock does.
  const int fd =
      ::openat(folder_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  // Saved now because closing the folder may change errno.
  const int open_error = errno;
  ::close(folder_fd);
  if (fd < 0) {
    return {.error_number = open_error};
  }
  if (const int error = flock_retrying(fd, LOCK_EX | LOCK_NB); error != 0) {
    ::close(fd);
    return {.error_number = error};
  }
  return {.value = WriterLock(fd)};
}

ErrnoOr<WriterLock> wait_for_file_lock(const std::filesystem::path& path) {
  // Without LOCK_NB this blocks until the present holder lets go; the other lock functions here
  // fail at once instead.
  return held_lock(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666),
                   LOCK_EX);
}

std::optional<Clock::time_point> process_start_time() {
  // Worked out once, on the first call, so later changes to the wall clock do not move the result.
  // A failed reading is kept as well.
  static const std::optional<Clock::time_point> start = read_process_start_time();
  return start;
}

std::size_t remove_stale_files(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view name)>& is_leftover,
                               Clock::time_point before) {
  const auto cutoff =
      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch());
  return visit_leftover_names(folder, is_leftover, [&](int folder_fd, const std::string& name) {
    struct stat info {};
    // Only regular files modified strictly before the cutoff go on. With a cutoff of 100 s, a file
    // from 99.9 s is a candidate and one from exactly 100 s stays.
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || stale_since_epoch(info.st_mtim) >= cutoff) {
      return false;
    }
    // Opening never blocks and never follows a link; the name must still be that file.
    const int fd = ::openat(folder_fd, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    struct stat opened {};
    bool is_removed = false;
    // The order matters: fstat fills `opened` before it is compared, and the lock is tried only on
    // the right file. A writer still holding its lock makes the attempt fail, and the file stays.
    if (::fstat(fd, &opened) == 0 && is_same_file(opened, info) && takes_free_lock(fd)) {
      // Removed while locked, so no writer takes it up in between.
      is_removed = ::unlinkat(folder_fd, name.c_str(), 0) == 0;
    }
    ::close(fd);
    return is_removed;
  });
}

std::size_t remove_stale_work_folders(const std::filesystem::path& folder,
                                      const std::function<bool(std::string_view name)>& is_leftover,
                                      Clock::time_point before) {
  const auto cutoff =
      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch());
  const std::string lock_name(kWorkFolderLockName);
  return visit_leftover_names(folder, is_leftover, [&](int folder_fd, const std::string& name) {
    struct stat parent {};
    struct stat info {};
    // A name on a different device from its parent is a mount, and is left alone.
    if (::fstat(folder_fd, &parent) != 0 ||
        ::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_dev != parent.st_dev) {
      return false;
    }
    const int work_fd =
        ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (work_fd < 0) {
      return false;
    }
    struct stat opened {};
    struct stat lock_info {};
    int lock_fd = -1;
    // Age is judged by the lock file inside, not by the folder's own time. A folder without a
    // regular lock file leaves `lock_fd` at -1 and is kept.
    if (::fstat(work_fd, &opened) == 0 && is_same_file(opened, info) &&
        ::fstatat(work_fd, lock_name.c_str(), &lock_info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(lock_info.st_mode) && stale_since_epoch(lock_info.st_mtim) < cutoff) {
      lock_fd = ::openat(work_fd, lock_name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    bool is_removed = false;
    // The lock is held until the folder is gone. Emptying also unlinks the lock file, but the open
    // descriptor keeps the file and its lock alive until closed.
    if (lock_fd >= 0 && takes_free_lock(lock_fd)) {
      // A folder that could be emptied only in part stays and is not counted as removed.
      is_removed = empty_folder_below(work_fd, info.st_dev) &&
                   ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) == 0;
    }
    if (lock_fd >= 0) {
      ::close(lock_fd);
    }
    ::close(work_fd);
    return is_removed;
  });
}

}  // namespace corvanthel::platform
