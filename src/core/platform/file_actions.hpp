// Acting on files so that a swap between a check and the act cannot redirect it: folders are
// opened without following links and every act names an entry on a folder's handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/file_status.hpp"

namespace corvanthel::platform {

// An owned descriptor with the path it was opened as (for messages and the fault seam).
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  void close();
  // Gives up ownership of the descriptor.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// Either a value or the errno that refused it.
template <typename T>
struct ErrnoOr {
  std::optional<T> value;
  int error_number = 0;

  explicit operator bool() const { return value.has_value(); }
  T& operator*() { return *value; }
  T* operator->() { return &*value; }
};

// The absolute form with every link followed; none when it cannot be resolved.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Both canonical forms exist and the path's begins with the folder's, component by component:
// "/a/bc" is not within "/a/b"; a folder is within itself.
bool is_within(const std::filesystem::path& folder, const std::filesystem::path& path);

// An absolute path naming a folder, opened with no link anywhere on the way.
ErrnoOr<FileHandle> open_folder_nofollow(const std::filesystem::path& path);

// A folder below an open one, no link on the way and never out of it or onto another mount.
// An empty relative path gives the folder itself again.
ErrnoOr<FileHandle> open_folder_beneath(const FileHandle& folder,
                                        const std::filesystem::path& relative);

// Why a descent below a folder stopped: the first name it would not follow.
enum class DescentStop {
  link = 1,      // a link (to anything)
  other_device,  // a folder on another device, or the root of a mount
  outside,       // ".."
  missing,
  not_a_folder,
  system_error,  // the errno says why
};

struct Descent {
  std::optional<FileHandle> folder;  // set when every name was followed: the folder reached
  DescentStop stop{};                // else why it stopped,
  std::filesystem::path stopped_at;  // the start's path joined with the names up to that one,
  int error_number = 0;              // and the errno of that step
};

// Reaches the folder `relative` names below an open folder, one name at a time: openat with
// O_PATH | O_NOFOLLOW | O_DIRECTORY on the folder reached so far, so a link anywhere on the way
// stops it, whatever was swapped in between the steps. With `stays_on_device`, a folder on
// another device than the start's, or a mount's root, stops it too. The folder reached is
// opened again for listing. Each step asks the fault seam (open_folder, the step's path); its
// is_other_device counts as another device.
Descent descend_without_links(const FileHandle& start, const std::filesystem::path& relative,
                              bool stays_on_device);

// Opens for reading, kept only when it is a regular file (a link is refused, a FIFO never
// blocks the open); EINVAL when it is something else.
ErrnoOr<FileHandle> open_regular_file(const std::filesystem::path& path);
ErrnoOr<FileHandle> open_regular_file(const FileHandle& folder, const std::string& name);

// The open file's own status.
FileStatus status_of(const FileHandle& file);
// An entry of an open folder, links not followed.
FileStatus status_at(const FileHandle& folder, const std::string& name);

// The names in an open folder without "." and "..", in listing order.
ErrnoOr<std::vector<std::string>> list_entry_names(const FileHandle& folder);

// Reads up to the buffer's size; 0 at the end. -1 with errno on failure.
std::ptrdiff_t read_some(const FileHandle& file, std::span<std::byte> buffer);

struct EntryChange {
  int error_number = 0;
  bool is_other_file = false;  // the entry is no longer the expected file; nothing was done
  bool is_done() const { return error_number == 0 && !is_other_file; }
};

// Removes the named entry only while it is the expected file.
EntryChange remove_entry_if_same(const FileHandle& folder, const std::string& name,
                                 const FileIdentity& expected);

// Removes the named empty folder only while it is the expected folder (ENOTEMPTY otherwise
// when something is still in it; a link there is never followed).
EntryChange remove_folder_if_same(const FileHandle& folder, const std::string& name,
                                  const FileIdentity& expected);

// Renames without ever replacing an entry (EEXIST when the new name is taken): renameat2
// RENAME_NOREPLACE, else a hard link and an unlink. EXDEV when the two are on different devices.
// With an expected identity, only while the entry is still that file.
EntryChange rename_no_replace(const FileHandle& from_folder, const std::string& from_name,
                              const FileHandle& to_folder, const std::string& to_name,
                              const std::optional<FileIdentity>& expected = std::nullopt);
EntryChange rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// A new file (never an existing one, never through a link) opened for writing.
ErrnoOr<FileHandle> create_exclusive(const FileHandle& folder, const std::string& name,
                                     unsigned mode = 0644);

// Copies the whole content of one open file into another; gives 0 or the errno.
int copy_contents(const FileHandle& from, const FileHandle& to);

// Writes all bytes; gives 0 or the errno.
int write_all(const FileHandle& file, std::string_view bytes);

// Flushes the file to disk, then closes it; gives 0 or the errno.
int sync_and_close(FileHandle& file);

// Flushes an open folder's entries (a rename into it) to disk; gives 0 or the errno.
int sync_folder(const FileHandle& folder);

// Makes the folder and its missing parents; gives 0 or the errno.
int create_folders(const std::filesystem::path& folder);

}  // namespace corvanthel::platform
