// File kinds, identities and folder listings, with errno kept for the callers' messages.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvanthel::platform {

enum class FileKind { none = 1, regular, directory, symlink, other };

struct FileStatus {
  FileKind kind = FileKind::none;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size_bytes = 0;
  std::int64_t modified_seconds = 0;     // since 1970, fraction dropped
  std::uint32_t modified_nanoseconds = 0;  // the fraction, 0 to 999,999,999
  std::int64_t changed_seconds = 0;  // the status change time, as the two above
  std::uint32_t changed_nanoseconds = 0;
  std::uint32_t owner_id = 0;
  std::uint32_t mode = 0;  // permission bits, the sticky bit included
  int error_number = 0;  // set when kind is none
};

// A file's identity: the same (device, inode) pair is one file, whatever path reached it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity identity_of(const FileStatus& status) {
  return {.device = status.device, .inode = status.inode};
}

// Both paths name the same existing file or folder (links followed); false when either
// cannot be looked up.
bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// For keeping many identities in a hash set.
struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& identity) const {
    return std::hash<std::uint64_t>()(identity.inode * 31 + identity.device);
  }
};

// What is_same_file compares: the identity of the existing file or folder (links followed);
// none when it cannot be looked up.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// lstat: a link is reported as a link.
FileStatus status_not_following(const std::filesystem::path& path);
// stat: links followed; a dangling link gives none.
FileStatus status_following(const std::filesystem::path& path);

// Something is at the path, a dangling link included.
bool path_is_taken(const std::filesystem::path& path);

struct DirectoryEntry {
  std::string name;
  // From the listing when the file system tells it, else from lstat; symlink for links.
  FileKind kind = FileKind::none;
  int error_number = 0;  // set when the kind could not be read (kind none)
};

struct DirectoryListing {
  std::vector<DirectoryEntry> entries;  // in the order the file system lists them
  int error_number = 0;                 // set when the folder could not be opened or read
  bool is_ok() const { return error_number == 0; }
};

// The names in a folder, given only where a name is taken exactly when it is one of them byte
// for byte: the folder was listed whole on a file system that neither folds case nor
// normalises names (nor folds them in this folder), or the folder is not there (no names).
// None when a lookup could answer otherwise, so the caller asks path by path.
std::optional<std::unordered_set<std::string>> exact_folder_names(
    const std::filesystem::path& folder);

// Lists a folder without "." and "..". An entry that vanished before its kind was read is left
// out; one whose kind could not be read otherwise carries its errno.
DirectoryListing list_directory(const std::filesystem::path& folder);

// 0 when the folder can be opened for listing and its first entry read, else the errno.
int directory_open_error(const std::filesystem::path& folder);

bool is_permission_error(int error_number);

// The file operations the fault seam is asked about.
// `create` is asked with the path of a new file or folder before it is made.
enum class FileOperation { stat = 1, list, open_folder, open_file, read, remove, rename, copy, create };

struct FileFault {
  int error_number = 0;          // non-zero: the operation fails with this errno
  bool is_other_device = false;  // a stat reports a device other than the real one
};

// Test seam (tests run as root, where permissions refuse nothing): while set, it is asked
// before each operation of this layer with the operation and the path it acts on. It may
// change the tree before answering.
using FileFaultHook = std::function<FileFault(FileOperation operation,
                                              const std::filesystem::path& path)>;
void set_file_fault(FileFaultHook hook);

// The seam's answer for one operation; no fault while no hook is set.
FileFault ask_file_fault(FileOperation operation, const std::filesystem::path& path);

// Whether a hook is set: callers that would build a path only to ask can skip both.
bool is_file_fault_set();

}  // namespace corvanthel::platform
