// Leftovers of earlier runs of this program: files and work folders of its own naming that a
// killed run could not remove, found by name and age and taken only when no writer holds them.
// Writers hold an exclusive lock (flock) on what they write for as long as they write.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/platform/file_actions.hpp"

namespace corvanthel::platform {

// A writer's exclusive lock on one file, held while the value lives. Move-only.
class WriterLock {
 public:
  WriterLock() = default;
  explicit WriterLock(int fd) : fd_(fd) {}
  ~WriterLock();
  WriterLock(WriterLock&& other) noexcept;
  WriterLock& operator=(WriterLock&& other) noexcept;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  bool is_held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// The file inside a work folder whose lock its writer holds; a folder without it is never
// taken for a leftover.
inline constexpr std::string_view kWorkFolderLockName = ".corvanthel-writer";

// Creates `path` new (never an existing name, never through a link), mode 0666 less the umask,
// and holds its lock; or the errno (EEXIST when the name is taken).
ErrnoOr<WriterLock> create_locked_file(const std::filesystem::path& path);

// Holds the lock of a file this writer has open (created new by it): EWOULDBLOCK when another
// writer holds it. The lock outlives the file's own handle until the value goes.
ErrnoOr<WriterLock> lock_open_file(const FileHandle& file);

// Holds the lock of the work folder `folder` (reached without following a link): its lock file
// is created when missing. EWOULDBLOCK when another writer holds it.
ErrnoOr<WriterLock> lock_work_folder(const std::filesystem::path& folder);

// Waits until this caller alone holds the lock of the file `path` (created when missing, never
// through a link): one writer at a time across processes.
ErrnoOr<WriterLock> wait_for_file_lock(const std::filesystem::path& path);

// When this process started, by the system's process table; none when that cannot be read.
std::optional<std::chrono::system_clock::time_point> process_start_time();

// Removes from `folder` (itself reached as given) every regular file whose name `is_leftover`
// takes, whose modification time is before `before` and whose lock no writer holds. A link, a
// folder or anything else of that name is left alone and never followed; failures are ignored.
// The number removed.
std::size_t remove_stale_files(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view name)>& is_leftover,
                               std::chrono::system_clock::time_point before);

// Removes from `folder` every work folder whose name `is_leftover` takes: a folder (not a link,
// not a mount point) holding a kWorkFolderLockName file modified before `before` whose lock no
// writer holds, with everything in it. Links inside are removed, never followed; the removal
// never leaves the folder's device. Failures are ignored. The number removed.
std::size_t remove_stale_work_folders(const std::filesystem::path& folder,
                                      const std::function<bool(std::string_view name)>& is_leftover,
                                      std::chrono::system_clock::time_point before);

}  // namespace corvanthel::platform
