// A depth-first folder walk that never follows a link and never enters another mount; helper
// threads read folders ahead of the visitor, which still meets every entry in walk order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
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
  // Folder entries deeper than this are never entered, whatever the visitor answers, so the
  // walk does not read them ahead.
  std::size_t deepest_entered_folder = std::numeric_limits<std::size_t>::max();
};

// The cores this process may run on (its CPU affinity), at least 1.
std::size_t usable_core_count();

// The helper threads a walk starts by default: one fewer than the usable cores, at most 7.
std::size_t default_walk_helpers();

// Walks the folder (a link there is followed: the user chose it) depth first, each folder's
// entries in listing order. Entries are classified on the folder's handle; a folder on another
// device, or the root of a bind mount, is a mount point and is not entered. Gives 0, or the
// errno when the root itself could not be opened or listed.
//
// Up to `helpers` threads list and classify folders found but not yet reached, nearest in walk
// order first, while the visitor runs on the calling thread; they start only when there is more
// than one folder to read. Entries, steps and errors are those of a walk without helpers. With
// the file fault seam set, the walk has no helpers, so the seam is asked in walk order.
int walk_tree(const std::filesystem::path& root, const TreeVisitor& visitor,
              std::size_t helpers = default_walk_helpers());

// The same below a folder already open; the entries' paths start from the handle's path.
int walk_tree(const FileHandle& root, const TreeVisitor& visitor,
              std::size_t helpers = default_walk_helpers());

}  // namespace corvanthel::platform
