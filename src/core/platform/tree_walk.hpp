// A depth-first folder walk that never follows a link and never enters another mount.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/platform/file_actions.hpp"
#include "core/platform/file_status.hpp"

namespace corvanthel::platform {

enum class TreeEntryKind { regular = 1, folder, link, mount_point, other, unreadable };

struct TreeEntry {
  std::string_view path_text;  // the walked folder joined with the names met, as on disk
  std::string_view name;
  TreeEntryKind kind = TreeEntryKind::unreadable;
  FileStatus status;  // the entry itself, links not followed; for unreadable its errno
  std::size_t depth = 0;  // 1 for the root's own entries

  std::filesystem::path path() const { return std::filesystem::path(path_text); }
};

enum class WalkStep {
  go_on = 1,  // next entry; a folder entry is entered first
  skip,       // next entry without entering this folder
  stop,       // end the whole walk
};

struct TreeVisitor {
  std::function<WalkStep(const TreeEntry& entry)> entry;
  // A folder below the root that could not be opened or listed; go_on skips it.
  std::function<WalkStep(const std::filesystem::path& folder, int error_number)> folder_error;
};

// Walks the folder (a link there is followed: the user chose it) depth first, each folder's
// entries in listing order. Entries are classified on the folder's handle; a folder on another
// device, or the root of a bind mount, is a mount point and is not entered. Gives 0, or the
// errno when the root itself could not be opened or listed.
int walk_tree(const std::filesystem::path& root, const TreeVisitor& visitor);

// The same below a folder already open; the entries' paths start from the handle's path.
int walk_tree(const FileHandle& root, const TreeVisitor& visitor);

}  // namespace corvanthel::platform
