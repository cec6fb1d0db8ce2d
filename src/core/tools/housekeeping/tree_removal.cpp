// The removal of a tree on an explicit stack of open folders, so depth costs no native stack.
#include "core/tools/housekeeping/tree_removal.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/files.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using platform::FileKind;

// Empties a tree from the leaves up without recursion: the entry point answers at once for an
// entry that stays, is refused or is no folder, and otherwise opens a first frame and loops. Each
// turn handles one name of the top frame, which may push a frame for a subfolder, or, once the
// names are used up, pops the frame and removes its folder through the handle beneath it. Byte
// totals and the kept mark travel down the stack the same way, so the last pop holds the answer
// for the whole tree. The identity read before an act goes with the removing call, so an entry
// swapped meanwhile ends the run with an error.
Error removal_system_error(int error_number) {
  return make_error(platform::system_error_text(error_number));
}

Error changed_error(const fs::path& path) {
  return make_error("'" + text::path_to_text(path) + "' changed while it was being removed.");
}

// One open folder being emptied. The names are listed once, at opening, so an entry added later is
// not visited and the folder, no longer empty, then fails to be removed.
struct Frame {
  platform::FileHandle folder;
  std::vector<std::string> names;
  // Index of the next name to handle; equal to names.size() once the folder is done, which is so
  // from the start for an empty one.
  std::size_t next = 0;
  std::string name;  // in the folder below it on the stack, or in the given folder
  // Checked against the open handle in open_frame and required again when the emptied folder is
  // removed.
  platform::FileIdentity identity;
  std::int64_t bytes = 0;
  // Once set it is not cleared: the folder still holds something, so trying to remove it would
  // only fail.
  bool is_kept = false;
};

bool is_stopped(const RemovalRules& rules) {
  return rules.cancel != nullptr && rules.cancel->is_cancelled();
}

// Removes a leaf; its bytes.
Result<std::int64_t> remove_leaf(const platform::FileHandle& folder, const std::string& name,
                                 const platform::FileStatus& status) {
  const platform::FileIdentity identity = platform::identity_of(status);
  // A link counts zero bytes, because its target and the target's data remain.
  if (status.kind == FileKind::symlink) {
    if (Result<void> removed = remove_link_entry(folder, name, identity); !removed) {
      return std::move(removed).take_error();
    }
    return std::int64_t{0};
  }
  const platform::EntryChange removed = platform::remove_entry_if_same(folder, name, identity);
  // Asked before the error number, so a swapped entry gets the text that names its path and not a
  // bare system error.
  if (removed.is_other_file) {
    return changed_error(folder.path() / name);
  }
  if (removed.error_number != 0) {
    return removal_system_error(removed.error_number);
  }
  return saturating_signed(status.size_bytes);
}

// The folder opened for removal; none when it is a mount point (a bind mount of the same
// device among them), which stays with the folders that hold it.
Result<std::optional<Frame>> open_frame(const platform::FileHandle& parent,
                                        const std::string& name,
                                        const platform::FileStatus& status) {
  auto child = platform::open_folder_beneath(parent, name);
  if (!child) {
    // EXDEV is how a mount point shows itself here. It gives a success without a frame, which
    // callers turn into a kept entry, unlike the other errors, which end the removal.
    if (child.error_number == EXDEV) {
      return std::optional<Frame>();
    }
    return removal_system_error(child.error_number);
  }
  const platform::FileIdentity identity = platform::identity_of(status);
  // The status was read by name before the folder was opened. Comparing it with the handle's own
  // status catches a folder exchanged between the two steps, before anything in it is listed or
  // removed.
  if (platform::identity_of(platform::status_of(*child)) != identity) {
    return changed_error(parent.path() / name);
  }
  auto names = platform::list_entry_names(*child);
  if (!names) {
    return removal_system_error(names.error_number);
  }
  return std::optional<Frame>(Frame{
      .folder = std::move(*child), .names = std::move(*names), .name = name, .identity = identity});
}

// The refusal the rules give an entry, if any.
std::optional<std::string> removal_refusal(const RemovalRules& rules,
                                           const platform::FileStatus& status) {
  if (rules.refusal) {
    return rules.refusal(status);
  }
  return std::nullopt;
}

// The top frame, all its entries done, removed unless something in it stays, and its bytes
// added to the frame below; the whole tree's answer once the stack is empty.
Result<std::optional<RemovedTree>> finish_frame(std::vector<Frame>& stack,
                                                const platform::FileHandle& folder) {
  // The frame is moved out before the pop destroys it, and the parent is looked up only after the
  // pop, when back() is the folder that holds this one.
  Frame done = std::move(stack.back());
  stack.pop_back();
  const platform::FileHandle& parent = stack.empty() ? folder : stack.back().folder;
  if (!done.is_kept) {
    const platform::EntryChange removed =
        platform::remove_folder_if_same(parent, done.name, done.identity);
    if (removed.is_other_file) {
      return changed_error(parent.path() / done.name);
    }
    if (removed.error_number != 0) {
      return removal_system_error(removed.error_number);
    }
  }
  if (stack.empty()) {
    return std::optional<RemovedTree>(RemovedTree{.bytes = done.bytes, .is_kept = done.is_kept});
  }
  // A folder whose own files gave 30 bytes, with a subfolder that gave 5 and kept one entry, ends
  // at 35 and is kept as well; so the mark reaches every folder above the kept entry.
  stack.back().bytes = saturating_add(stack.back().bytes, done.bytes);
  stack.back().is_kept = stack.back().is_kept || done.is_kept;
  return std::optional<RemovedTree>();
}

// The top frame's next entry: kept, removed, or a folder pushed to be emptied next.
Result<void> remove_next_entry(std::vector<Frame>& stack, const RemovalRules& rules) {
  // The caller makes sure a name is left. The index moves on before the work, so no name is tried
  // twice, and the name is copied because a push may relocate the frames.
  Frame& frame = stack.back();
  const std::string child = frame.names[frame.next++];
  const platform::FileStatus child_status = platform::status_at(frame.folder, child);
  if (child_status.kind == FileKind::none) {
    return removal_system_error(child_status.error_number);
  }
  // Asked before the refusal, so an entry that meets both rules stays quietly and does not end the
  // removal.
  if (rules.is_kept && rules.is_kept(child_status)) {
    frame.is_kept = true;
    return {};
  }
  if (auto refused = removal_refusal(rules, child_status)) {
    return make_error(*refused);
  }
  if (child_status.kind == FileKind::directory) {
    Result<std::optional<Frame>> opened = open_frame(frame.folder, child, child_status);
    if (!opened) {
      return std::move(opened).take_error();
    }
    if (!*opened) {
      frame.is_kept = true;
      return {};
    }
    // This may reallocate the stack and leave `frame` dangling, so nothing may use that reference
    // afterwards.
    stack.push_back(std::move(**opened));
    return {};
  }
  Result<std::int64_t> bytes = remove_leaf(frame.folder, child, child_status);
  if (!bytes) {
    return std::move(bytes).take_error();
  }
  frame.bytes = saturating_add(frame.bytes, *bytes);
  return {};
}

}  // namespace

Result<RemovedTree> remove_entry_tree(const platform::FileHandle& folder, const std::string& name,
                                      const platform::FileStatus& status,
                                      const RemovalRules& rules) {
  // A removal cancelled before it starts reports zero bytes and is_kept false with the entry still
  // there, so a caller that must tell the cases apart has to look at the cancel flag.
  if (is_stopped(rules)) {
    return RemovedTree{};
  }
  if (rules.is_kept && rules.is_kept(status)) {
    return RemovedTree{.bytes = 0, .is_kept = true};
  }
  if (auto refused = removal_refusal(rules, status)) {
    return make_error(*refused);
  }
  if (status.kind != FileKind::directory) {
    Result<std::int64_t> bytes = remove_leaf(folder, name, status);
    if (!bytes) {
      return std::move(bytes).take_error();
    }
    return RemovedTree{.bytes = *bytes, .is_kept = false};
  }
  Result<std::optional<Frame>> first = open_frame(folder, name, status);
  if (!first) {
    return std::move(first).take_error();
  }
  if (!*first) {
    return RemovedTree{.bytes = 0, .is_kept = true};
  }
  std::vector<Frame> stack;
  stack.push_back(std::move(**first));
  while (true) {
    Frame& frame = stack.back();
    // Skips the names left: cancelled after 2 of 5, next jumps from 2 to 5. finish_frame then
    // tries the folder, and the entries still inside make that fail and end the loop; a frame
    // already marked kept is passed down without an attempt.
    if (is_stopped(rules)) {
      frame.next = frame.names.size();
    }
    if (frame.next == frame.names.size()) {
      Result<std::optional<RemovedTree>> finished = finish_frame(stack, folder);
      if (!finished) {
        return std::move(finished).take_error();
      }
      if (*finished) {
        return std::move(**finished);
      }
      continue;
    }
    if (Result<void> step = remove_next_entry(stack, rules); !step) {
      return std::move(step).take_error();
    }
  }
}

Result<void> remove_link_entry(const platform::FileHandle& folder, const std::string& name,
                               const platform::FileIdentity& link) {
  // The first failure is dropped, a changed identity included, since the second attempt tests the
  // identity again. Both are needed because some systems, Windows among them, remove a link to a
  // folder only by the folder call.
  const platform::EntryChange as_file = platform::remove_entry_if_same(folder, name, link);
  if (as_file.is_done()) {
    return {};
  }
  const platform::EntryChange as_folder = platform::remove_folder_if_same(folder, name, link);
  if (as_folder.is_done()) {
    return {};
  }
  if (as_folder.is_other_file) {
    return changed_error(folder.path() / name);
  }
  return removal_system_error(as_folder.error_number);
}

}  // namespace corvanthel::tools
