// Removing a tree below an open folder: every act names an entry on a folder's handle, a link
// is removed itself, a file only while it is the file that was read, and kept entries stay.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/platform/file_actions.hpp"
#include "core/platform/file_status.hpp"
#include "core/result.hpp"
#include "core/runtime/cancel_flag.hpp"

namespace corvanthel::tools {

struct RemovalRules {
  // An entry that stays, and with it every folder that holds it; no error.
  std::function<bool(const platform::FileStatus& status)> is_kept;
  // An entry that must not be removed: the text that ends the removal.
  std::function<std::optional<std::string>(const platform::FileStatus& status)> refusal;
  // Once set, the rest stays; a folder cut short then fails to be removed.
  const runtime::CancelFlag* cancel = nullptr;
};

struct RemovedTree {
  std::int64_t bytes = 0;  // the sizes of the files removed
  bool is_kept = false;    // something below stayed by the rules, so the entry stayed too
};

// Removes the named entry of the open folder, `status` as read there, and all below it. A
// folder that is a mount point stays, as a kept entry does. The first entry that cannot be
// read or removed ends it with its text; what went stays gone.
Result<RemovedTree> remove_entry_tree(const platform::FileHandle& folder, const std::string& name,
                                      const platform::FileStatus& status,
                                      const RemovalRules& rules);

// Removes a link itself, never its target: as a file, else as an empty folder; the second
// failure's text when both fail.
Result<void> remove_link_entry(const platform::FileHandle& folder, const std::string& name,
                               const platform::FileIdentity& link);

}  // namespace corvanthel::tools
