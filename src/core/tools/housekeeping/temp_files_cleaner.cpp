// The temporary files cleaner's scan and clean-up. Every folder is opened from its canonical
// form (a plan's folder from its allowed root, by the names the plan gives) without following
// links; everything below it is measured and removed through handles.
#include "core/tools/housekeeping/temp_files_cleaner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/platform/file_names.hpp"
#include "core/platform/files.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/open_files.hpp"
#include "core/platform/protected_paths.hpp"
#include "core/platform/tree_walk.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/housekeeping/scanned_roots.hpp"
#include "core/tools/housekeeping/temp_cleaner_categories.hpp"
#include "core/tools/housekeeping/tree_removal.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using platform::FileKind;
using platform::TreeEntry;
using platform::TreeEntryKind;
using platform::WalkStep;

// The reason given by the refusal rule in removal_rules for an entry whose identity is in the set
// of files in use.
constexpr const char* kInUse = "in use by a running program";
// Ends with an open quote: callers append the path and then a text that begins with the closing
// quote.
constexpr const char* kNothingCleanedStart = "Nothing was cleaned: '";
constexpr const char* kCleanupCompleteText = "Temporary file cleanup complete.";
// Bounds the measuring before a clean-up, not the removal: the removal visits whatever the folder
// holds, however large.
constexpr std::uint64_t kCleanupMeasureBudget = 1'000'000;

// These two ids turn on the owner and mode checks of is_kept_temp_entry; in other categories those
// checks do not apply.
bool is_shared_temp(std::string_view id) { return id == "user_temp" || id == "system_temp"; }

// Completes the stem "categor": 1 gives "category", 0 and 2 give "categories".
const char* ending(std::size_t count) { return count == 1 ? "y" : "ies"; }

// File names are raw bytes, while the label ends up in JSON text, so a name that is not valid
// UTF-8 is replaced by the fallback as a whole.
std::string label_or(std::string_view name, const char* fallback) {
  return text::is_valid_utf8(name) && !name.empty() ? std::string(name) : std::string(fallback);
}

// Asked of roots in a scan and of the plan's folders in a clean-up, so that neither works on a
// protected path, the home folder or a parent of it.
bool is_blocked(const fs::path& path) {
  return platform::is_protected_path(path) || is_home_or_above(path);
}

// Counted in visited entries, not bytes. A scan spends it anew on each first-level folder, so one
// huge folder does not use up the share of its neighbours.
std::uint64_t budget_of(TempScanPreset preset) {
  return preset == TempScanPreset::deep ? 2'000'000 : 1'000'000;
}

// The depth is counted from the first-level folder of a row, not from the category root: 1 stands
// for the entries directly inside that folder.
std::uint32_t depth_limit_of(TempScanPreset preset) {
  return preset == TempScanPreset::shallow ? 1 : kNoDepthLimit;
}

// The device is read from the open handle, so the mount point test in is_kept_temp_entry compares
// with the folder really opened, not with whatever its path leads to later.
TempKeepRules rules_for(std::string_view id, const platform::FileHandle& root) {
  return TempKeepRules{.is_shared_temp = is_shared_temp(id),
                       .user_id = platform::current_user_id(),
                       .device = platform::status_of(root).device};
}

jobs::RunResult failed(const std::string& text) { return jobs::failed_run_result(text); }

constexpr ActionTexts kCleanTexts{
    .done = "cleaned", .missing = kNotAFolderText, .names_failed_path = false};

// A folder of the plan: the text as sent, its canonical form, and the allowed root it lies in
// (its folder canonical, its own name kept, so that a root swapped for a link is never
// followed) with the names from there to it, so that it is reached through no link; and the
// identity the scan saw, when the plan carries it.
struct CheckedFolder {
  // The plan's own spelling, kept for messages and progress and for the blocked check.
  std::string text;
  fs::path canonical;
  fs::path root;
  // Empty when the folder is the allowed root itself; open_checked then names the folder by its
  // text in errors.
  fs::path relative;
  // Empty switches the identity comparison in clean_root off.
  std::string scanned_id;
};

// The path with every link of its folder resolved and its last name kept as it is: what
// opening it without following links reaches, or refuses when that name is a link.
std::optional<fs::path> canonical_folder_of(const fs::path& path) {
  // A trailing slash leaves a path without a last name, so it is dropped first. With /var/run a
  // link to /run, "/var/run/x/" becomes "/var/run/x", its parent resolves to "/run", and the
  // result is "/run/x", with x itself not looked at.
  fs::path lexical = path.lexically_normal();
  if (!lexical.has_filename() && lexical.has_parent_path() && lexical != lexical.root_path()) {
    lexical = lexical.parent_path();
  }
  // A path such as "/" has no last name to set aside, so it is resolved whole.
  if (!lexical.has_filename() || lexical == lexical.root_path()) {
    return platform::canonical_path(lexical);
  }
  const auto folder = platform::canonical_path(lexical.parent_path());
  if (!folder) {
    return std::nullopt;
  }
  // The last name is put back unresolved on purpose: resolving it here would hide a link from the
  // open that has to refuse it.
  return *folder / lexical.filename();
}

// The folder opened with no link on the way, the last name included; "is a link" spelled out.
Result<platform::FileHandle> open_temp_root(const fs::path& root, const fs::path& shown) {
  auto handle = platform::open_folder_nofollow(root);
  if (handle) {
    return std::move(*handle);
  }
  // Opening a link without following it can fail with another error than ELOOP, for instance
  // ENOTDIR when a directory is asked for, so the path's own kind is looked at too. This only
  // chooses the message; the open has already failed.
  if (handle.error_number == ELOOP ||
      platform::status_not_following(root).kind == FileKind::symlink) {
    return make_error(kNothingCleanedStart + text::path_to_text(shown) +
                      "' is a link, and links are not followed.");
  }
  return make_error(platform::system_error_text(handle.error_number));
}

// The names from the root to the folder as the plan gives them, or where it leads now when the
// plan spells it otherwise (another letter case, say).
fs::path names_below_root(const fs::path& root, const fs::path& canonical_root,
                        const std::string& folder, const fs::path& canonical) {
  // The plan's spelling is preferred to the resolved one because a link among the names must still
  // be there for open_folder_below to meet. Taking the names from the canonical path would step
  // over it unnoticed.
  const fs::path lexical = lexical_form(folder);
  // The plan may spell the root as the category lists it or in its canonical form, so both are
  // tried. For the root /tmp and the folder /tmp/a/b the names are a/b.
  for (const fs::path& from : {lexical_form(root), canonical_root}) {
    if (auto relative = lexical_remainder(from, lexical)) {
      return *relative;
    }
  }
  return lexical_remainder(canonical_root, canonical).value_or(fs::path());
}

// Goes in two steps: the allowed root is opened without following links, then the remaining names
// are opened from that handle. Both measure and clean_root come through here, and each opens the
// folder anew, so neither relies on a path checked earlier.
Result<platform::FileHandle> open_checked(const CheckedFolder& folder) {
  auto root = open_temp_root(folder.root, folder.relative.empty() ? fs::path(folder.text) : folder.root);
  if (!root) {
    return std::move(root).take_error();
  }
  return open_folder_below(*root, folder.relative, kCleanTexts);
}

// Holds what happened inside a folder that could be opened and listed: the bytes removed, and a
// line for each entry that could not be dealt with. A reason that concerns the folder as a whole
// travels as the error of the Result instead.
struct FolderResult {
  std::int64_t bytes = 0;
  std::vector<std::string> errors;
};

// Works on folders that check_temp_plan has accepted. For each one measure is called before
// clean_root, since afterwards the bytes are gone. One object serves the whole plan; it borrows
// the job context and the set of files in use, so both must outlive it.
class TempCleanup {
 public:
  TempCleanup(const jobs::JobContext& context, const std::set<platform::FileIdentity>& in_use)
      : context_(context), in_use_(in_use) {}

  // Empties one requested folder, keeping it and its first-level subfolders; or the reason.
  Result<FolderResult> clean_root(const CheckedFolder& folder, std::string_view category) {
    // Looked at by path first to give a plain message for a folder that is gone or has become a
    // file. What gets emptied is the handle opened below, not this path.
    if (platform::status_following(folder.canonical).kind != FileKind::directory) {
      return make_error(kNotAFolderText);
    }
    // check_plan_folder asked this before the first deletion. Other folders may have been cleaned
    // since, so it is asked again right before this one's turn.
    if (is_blocked(folder.text)) {
      return make_error("Path is blocked.");
    }
    Result<platform::FileHandle> handle = open_checked(folder);
    if (!handle) {
      return std::move(handle).take_error();
    }
    // The identity is taken from the open handle, so the folder compared is the very folder
    // emptied; comparing by path would leave room for a swap between the check and the removal.
    if (!folder.scanned_id.empty() &&
        temp_root_id(platform::status_of(*handle)) != folder.scanned_id) {
      return make_error(kNothingCleanedStart + folder.text +
                        "' is not the folder that was scanned.");
    }
    const TempKeepRules keep = rules_for(category, *handle);
    return empty_folder(*handle, keep, true);
  }

  // The bytes below the requested folder before anything goes.
  std::uint64_t measure(const CheckedFolder& folder, std::string_view category) const {
    // A folder that cannot be opened counts as 0 bytes and reports nothing here; clean_root opens
    // it again and gives the reason.
    Result<platform::FileHandle> handle = open_checked(folder);
    if (!handle) {
      return 0;
    }
    WalkTally tally;
    measure_temp_folder(*handle, kNoDepthLimit + 1, kCleanupMeasureBudget, runtime::CancelFlag{},
                        rules_for(category, *handle), tally);
    // Whether the budget ran out is not passed on: in that case this is the sum reached when the
    // walk stopped.
    return tally.bytes;
  }

 private:
  // The rules for removing one entry with all below it. The keep rules are copied into the first
  // function, while the second one and the cancel pointer refer to this object and its context, so
  // the result must not outlive them. empty_folder keeps it as a local.
  RemovalRules removal_rules(const TempKeepRules& keep) const {
    return RemovalRules{
        .is_kept =
            [keep](const platform::FileStatus& status) { return is_kept_temp_entry(status, keep); },
        .refusal = [this](const platform::FileStatus& status) -> std::optional<std::string> {
          // Compared by identity rather than by path, so the name a running program used for the
          // file does not matter.
          if (in_use_.contains(platform::identity_of(status))) {
            return std::string(kInUse);
          }
          return std::nullopt;
        },
        .cancel = &context_.cancel,
    };
  }

  // At the top level first-level folders are emptied and kept; below, every entry goes.
  Result<FolderResult> empty_folder(const platform::FileHandle& folder, const TempKeepRules& keep,
                                    bool is_top) {
    // All names are read before anything is removed, because deleting entries while a directory is
    // still being read can make the reading skip some.
    auto names = platform::list_entry_names(folder);
    if (!names) {
      return make_error(platform::system_error_text(names.error_number));
    }
    const RemovalRules rules = removal_rules(keep);
    FolderResult result;
    for (const std::string& name : *names) {
      // A cancel ends the loop without an error, so the bytes already freed still reach the
      // totals.
      if (context_.is_cancelled()) {
        break;
      }
      // The path serves the protected check and the messages. The status, the opening and the
      // removal go through the folder's handle and the name.
      const fs::path path = folder.path() / name;
      const platform::FileStatus status = platform::status_at(folder, name);
      if (status.kind == FileKind::none) {
        return make_error(platform::system_error_text(status.error_number));
      }
      // Left in place without a message, so a folder holding nothing but kept entries still ends
      // without errors and counts as cleaned.
      if (platform::is_protected_path(path) || is_kept_temp_entry(status, keep)) {
        continue;
      }
      const std::string where = text::path_to_text(path) + ": ";
      // For /tmp/a/b, a is opened and emptied but stays, while b is removed with all it holds. The
      // nested call passes false and so cannot come back into this branch: the recursion is one
      // level deep.
      if (is_top && status.kind == FileKind::directory) {
        auto sub = platform::open_folder_beneath(folder, name);
        if (!sub && sub.error_number == EXDEV) {
          continue;  // a mount point (a bind mount of this device too) stays
        }
        // The keep rules judged the status read above. If another folder took the name before the
        // open, it has not been judged, so it is left alone. That open succeeded and has no error
        // number of its own, hence ESTALE.
        if (!sub ||
            platform::identity_of(platform::status_of(*sub)) != platform::identity_of(status)) {
          result.errors.push_back(where +
                                  platform::system_error_text(sub ? ESTALE : sub.error_number));
          continue;
        }
        Result<FolderResult> inner = empty_folder(*sub, keep, false);
        if (!inner) {
          // The reason why a subfolder could not be emptied becomes one line among the errors, and
          // its siblings are still cleaned.
          result.errors.push_back(where + inner.error());
          continue;
        }
        // A subfolder that was emptied in part adds both the bytes it freed and the errors it met.
        result.bytes = saturating_add(result.bytes, inner->bytes);
        result.errors.insert(result.errors.end(), inner->errors.begin(), inner->errors.end());
        continue;
      }
      // Takes files and links at both levels, and folders below the first level. The status judged
      // above goes along, so the removal knows which entry was meant.
      Result<RemovedTree> removed = remove_entry_tree(folder, name, status, rules);
      if (!removed) {
        result.errors.push_back(where + removed.error());
        continue;
      }
      result.bytes = saturating_add(result.bytes, removed->bytes);
    }
    return result;
  }

  // Borrowed from the caller of clean_temp_plan, not owned.
  const jobs::JobContext& context_;
  const std::set<platform::FileIdentity>& in_use_;
};

// One walk of a category root, opened as the handle: its own files at their size, and each
// first-level folder a row measured as measure_temp_folder measures it, within the depth limit
// and a budget of its own. Kept entries, links and protected paths (the first level's spelled
// from the root as given) stay out.
class TempRootScan {
 public:
  // Keeps references to the root, the rules, the cancel flag and the record. scan_temp_root
  // creates the object and runs it in one expression, while all of these are alive.
  TempRootScan(const fs::path& root, const TempKeepRules& keep, std::uint32_t depth_limit,
               std::uint64_t budget, const runtime::CancelFlag& cancel, TempScanCategory& record)
      : root_(root),
        keep_(keep),
        depth_limit_(depth_limit),
        budget_(budget),
        cancel_(cancel),
        record_(record) {}

  // Gives whether a row ran out of its budget.
  bool run(const platform::FileHandle& handle) {
    // The rows depend on a folder's whole content arriving before its next sibling. The walk
    // counts depth from the root and the limit counts from the row's folder, hence the 1 added;
    // the cast comes first so that the sum is made in size_t.
    platform::walk_tree(
        handle, platform::TreeVisitor{
                    .entry = [this](const TreeEntry& entry) { return visit(entry); },
                    .folder_error = nullptr,
                    .deepest_entered_folder = static_cast<std::size_t>(depth_limit_) + 1,
                });
    // The last row has no following first-level entry to close it, and a cancelled walk leaves its
    // row open too; both are closed here.
    end_row();
    return is_budget_hit_;
  }

 private:
  WalkStep visit(const TreeEntry& entry) {
    // A new first-level entry means that the content of the previous one is over, so that row is
    // booked before the next begins.
    if (entry.depth == 1) {
      end_row();
      return visit_first_level(entry);
    }
    // With no row open, the entry belongs to a folder whose budget ran out, and it is passed over
    // until the next first-level entry.
    if (!is_row_open_) {
      return WalkStep::skip;
    }
    if (cancel_.is_cancelled()) {
      return WalkStep::stop;
    }
    if (platform::is_protected_native(entry.path_text)) {
      return WalkStep::skip;
    }
    // With the shallow limit of 1 and a row /tmp/a: the folder /tmp/a/b has depth 1 and is
    // entered; the file /tmp/a/b/c has depth 2, is not counted against the budget, but its size is
    // added; the folder /tmp/a/b/d also has depth 2 and is skipped with all it holds.
    const std::size_t depth = entry.depth - 1;  // below the row's folder
    const bool is_counted = depth <= depth_limit_;
    // Running out ends this row, not the walk: skip rather than stop lets the following
    // first-level folders be measured with budgets of their own. The bytes summed so far stay in
    // the row.
    if (is_counted && ++tally_.entries > budget_) {
      tally_.budget_hit = true;
      end_row();
      return WalkStep::skip;
    }
    // Comes after the count, so kept and unreadable entries use up budget although they add no
    // bytes.
    if (entry.kind == TreeEntryKind::unreadable || is_kept_temp_entry(entry.status, keep_) ||
        entry.kind == TreeEntryKind::mount_point) {
      return WalkStep::skip;
    }
    if (entry.kind == TreeEntryKind::folder) {
      return is_counted ? WalkStep::go_on : WalkStep::skip;
    }
    // Files add their size even one level past the limit; links do so only within it.
    if (entry.kind != TreeEntryKind::link || is_counted) {
      tally_.bytes = saturating_add(tally_.bytes, entry.status.size_bytes);
    }
    return WalkStep::go_on;
  }

  WalkStep visit_first_level(const TreeEntry& entry) {
    if (cancel_.is_cancelled()) {
      return WalkStep::stop;
    }
    // Built from the root as the category spells it, since the handle was opened from the
    // canonical form. The protected check and the path shown to the user both use this spelling.
    const fs::path path = root_ / fs::path(std::string(entry.name));
    const platform::FileStatus& status = entry.status;
    if (status.kind == FileKind::none || platform::is_protected_path(path) ||
        status.kind == FileKind::symlink || is_kept_temp_entry(status, keep_)) {
      return WalkStep::skip;
    }
    // A file lying directly in the root goes into the category's total without a row, and spends
    // no budget.
    if (status.kind != FileKind::directory) {
      record_.size_bytes = saturating_add(record_.size_bytes, saturating_signed(status.size_bytes));
      return WalkStep::skip;
    }
    // The row is added with size 0 and filled in by end_row through the last element of the list,
    // so the list must not be reordered while a root is being walked; scan_temp_category sorts it
    // after the last root.
    record_.folders.push_back(TempScanFolder{.path = text::path_to_text(path),
                                             .label = label_or(entry.name, "Folder"),
                                             .size_bytes = 0});
    // A fresh tally is what gives the row its own budget.
    tally_ = WalkTally{};
    is_row_open_ = true;
    // The folder itself is the row's first visit; a mount point (a bind mount of this device)
    // stays a row of nothing.
    if (++tally_.entries > budget_) {
      tally_.budget_hit = true;
      end_row();
      return WalkStep::skip;
    }
    return entry.kind == TreeEntryKind::folder ? WalkStep::go_on : WalkStep::skip;
  }

  // Called at the next first-level entry, on a spent budget and after the walk. The open flag
  // makes a second call do nothing, so a row that ended early is not added to the total twice.
  void end_row() {
    if (!is_row_open_) {
      return;
    }
    is_row_open_ = false;
    // Once one row has run out of budget, the answer stays true for the whole root.
    is_budget_hit_ = is_budget_hit_ || tally_.budget_hit;
    const std::int64_t bytes = saturating_signed(tally_.bytes);
    // The same figure goes to the category and to the row, so the category's size is the sum of
    // its rows and the files lying directly in its roots.
    record_.size_bytes = saturating_add(record_.size_bytes, bytes);
    record_.folders.back().size_bytes = bytes;
  }

  const fs::path& root_;
  const TempKeepRules& keep_;
  std::uint32_t depth_limit_;
  std::uint64_t budget_;
  const runtime::CancelFlag& cancel_;
  TempScanCategory& record_;
  WalkTally tally_;
  // While true, the last folder in the record is the one tally_ is measuring.
  bool is_row_open_ = false;
  bool is_budget_hit_ = false;
};

// The flag is combined with the value it had, so a later root that stays within its budget does
// not clear what an earlier one set.
void scan_temp_root(const fs::path& root, const platform::FileHandle& handle,
                    const TempKeepRules& keep, std::uint32_t depth_limit, std::uint64_t budget,
                    const runtime::CancelFlag& cancel, TempScanCategory& record,
                    bool& budget_hit) {
  const bool is_hit = TempRootScan(root, keep, depth_limit, budget, cancel, record).run(handle);
  budget_hit = budget_hit || is_hit;
}

void report(const jobs::JobContext& context, std::string message, float progress, std::size_t done,
            std::size_t total) {
  jobs::JobProgress update;
  update.message = std::move(message);
  update.progress = progress;
  update.completed_files = static_cast<std::uint32_t>(done);
  update.total_files = static_cast<std::uint32_t>(total);
  context.report(update);
}

}  // namespace

// Serves both results: a scan fills in everything, while a clean-up passes a result with nothing
// but total_bytes set, which gives an empty list of categories.
Json to_json(const TempScanResult& result) {
  Json categories = Json::array();
  for (const TempScanCategory& category : result.categories) {
    Json folders = Json::array();
    for (const TempScanFolder& folder : category.folders) {
      folders.push_back(to_json(folder));
    }
    Json entry = Json::object();
    entry["id"] = category.id;
    entry["label"] = category.label;
    entry["description"] = category.description;
    entry["path"] = category.path;
    entry["root_paths"] = category.root_paths;
    entry["size_bytes"] = category.size_bytes;
    entry["accessible"] = category.accessible;
    entry["folders"] = std::move(folders);
    // Runs in step with root_paths: the id at a position belongs to the root at the same position,
    // and is an empty string for a root that was not opened.
    entry["root_ids"] = category.root_ids;
    entry["unreadable_paths"] = category.unreadable_paths;
    categories.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["total_bytes"] = result.total_bytes;
  out["categories"] = std::move(categories);
  out["walk_budget_hit"] = result.walk_budget_hit;
  out["skipped_categories"] = result.skipped_categories;
  return out;
}

// The scan, the measuring and the removal all ask this one function, so what is left out of the
// sizes is also left on disk. A change here alters what gets deleted.
bool is_kept_temp_entry(const platform::FileStatus& status, const TempKeepRules& rules) {
  if (status.kind == FileKind::other) {
    return true;  // sockets, FIFOs, devices
  }
  if (status.kind == FileKind::directory && status.device != rules.device) {
    return true;  // a mount point
  }
  // Outside the two shared folders the owner and the mode of an entry do not matter.
  if (!rules.is_shared_temp) {
    return false;
  }
  if (status.owner_id != rules.user_id) {
    return true;
  }
  // Either bit is enough to keep a folder: mode 1777 has both and stays, mode 0755 has neither and
  // may go. Files are not tested for these bits.
  return status.kind == FileKind::directory && (status.mode & (S_ISVTX | S_IWOTH)) != 0;
}

// Adds to the tally it is given rather than resetting it, so the caller hands in a fresh one.
// Depth 1 is an entry directly inside the folder.
void measure_temp_folder(const platform::FileHandle& folder, std::uint32_t depth_limit,
                         std::uint64_t budget, const runtime::CancelFlag& cancel,
                         const TempKeepRules& rules, WalkTally& tally) {
  if (cancel.is_cancelled()) {
    return;
  }
  // The folder itself is the first visit, so a budget of 1 is spent before its first counted
  // entry.
  if (++tally.entries > budget) {
    tally.budget_hit = true;
    return;
  }
  platform::walk_tree(folder, platform::TreeVisitor{
                                  .entry =
                                      [&](const TreeEntry& entry) {
                                        if (cancel.is_cancelled()) {
                                          return WalkStep::stop;
                                        }
                                        if (platform::is_protected_native(entry.path_text)) {
                                          return WalkStep::skip;
                                        }
                                        const bool is_counted = entry.depth <= depth_limit;
                                        // One folder is measured here, so a spent budget ends the
                                        // whole walk, where TempRootScan goes on to its next row.
                                        // The bytes summed until then remain in the tally.
                                        if (is_counted && ++tally.entries > budget) {
                                          tally.budget_hit = true;
                                          return WalkStep::stop;
                                        }
                                        if (entry.kind == TreeEntryKind::unreadable ||
                                            is_kept_temp_entry(entry.status, rules) ||
                                            entry.kind == TreeEntryKind::mount_point) {
                                          return WalkStep::skip;
                                        }
                                        if (entry.kind == TreeEntryKind::folder) {
                                          return is_counted ? WalkStep::go_on : WalkStep::skip;
                                        }
                                        // As in a scan's rows, a file one level past the limit
                                        // still adds its size, while a link there does not.
                                        if (entry.kind != TreeEntryKind::link || is_counted) {
                                          tally.bytes =
                                              saturating_add(tally.bytes, entry.status.size_bytes);
                                        }
                                        return WalkStep::go_on;
                                      },
                                  .folder_error = nullptr,
                              });
}

std::string temp_size_text(std::int64_t bytes) { return format_scan_size(bytes); }

// Device 2049 and inode 131 give "2049:131". The scan writes this text and clean_root compares it
// as text, so both must keep using this one form.
std::string temp_root_id(const platform::FileStatus& status) {
  return std::to_string(status.device) + ":" + std::to_string(status.inode);
}

bool is_home_or_above(const fs::path& path) {
  const auto home = platform::home_dir();
  // With no home folder known, this test holds nothing back; the protected paths are a separate
  // check in is_blocked.
  if (!home) {
    return false;
  }
  // Both sides are resolved where possible, so a home reached through a link still matches; a path
  // that cannot be resolved is compared as it stands.
  const fs::path home_form = platform::canonical_path(*home).value_or(*home);
  const fs::path form = platform::canonical_path(path).value_or(path);
  auto inner = home_form.begin();
  // Compares whole names, not characters. With the home /home/user, the path /home runs out of
  // parts first and gives true; /home/user/.cache has a part left when the home has ended and
  // gives false; /home/us differs at its second name and gives false.
  for (const fs::path& part : form) {
    if (inner == home_form.end() || *inner != part) {
      return false;
    }
    ++inner;
  }
  return true;
}

namespace {

// How far a scan reads below each root.
struct TempScanLimits {
  // Spent per first-level folder, not per root or per scan.
  std::uint64_t budget = 0;
  std::uint32_t depth_limit = 0;
};

// One root of a category read into its record; true when its folder was opened and read.
bool scan_category_root(const fs::path& root, const std::string& id, const TempScanLimits& limits,
                        const jobs::JobContext& context, TempScanCategory& record,
                        TempScanResult& result) {
  // Added before the first return, so that every root has an entry, and the ids stay in step with
  // root_paths even when a root is refused.
  record.root_ids.emplace_back();
  const std::string shown = text::path_to_text(root);
  if (is_blocked(root)) {
    result.skipped_categories.push_back(id);
    record.unreadable_paths.push_back(shown + " (protected)");
    return false;
  }
  // A root that is a link is never followed; a clean-up refuses it by name.
  if (platform::status_not_following(root).kind == FileKind::symlink) {
    return false;
  }
  const runtime::FolderAccess access = runtime::probe_folder_access(root);
  // A missing root leaves no unreadable path behind, so it does not make the category count as
  // inaccessible.
  if (access == runtime::FolderAccess::not_found) {
    return false;  // nothing there to clean
  }
  // An error number of 0 would read as success, so EIO stands in for it.
  const auto unreadable = [&](int error_number) {
    record.unreadable_paths.push_back(
        shown + " (" + platform::system_error_text(error_number != 0 ? error_number : EIO) + ")");
  };
  if (access != runtime::FolderAccess::readable) {
    unreadable(platform::directory_open_error(root));
    return false;
  }
  // Links in the parent folders are resolved beforehand, because the open refuses them on the way;
  // the root's own name stays unresolved, so that a link there is still caught.
  const auto opened_as = canonical_folder_of(root);
  auto handle = opened_as ? platform::open_folder_nofollow(*opened_as)
                          : platform::ErrnoOr<platform::FileHandle>{.error_number = ENOENT};
  if (!handle) {
    // The root became a link or vanished after the checks above. Both are passed over in silence,
    // just as they are when those checks find them.
    if (handle.error_number != ELOOP && handle.error_number != ENOENT) {
      unreadable(handle.error_number);
    }
    return false;
  }
  // Read from the handle that is then walked, so the id names the folder whose sizes the user
  // sees.
  record.root_ids.back() = temp_root_id(platform::status_of(*handle));
  scan_temp_root(root, *handle, rules_for(id, *handle), limits.depth_limit, limits.budget,
                 context.cancel, record, result.walk_budget_hit);
  return true;
}

// A category's record: each of its roots read, the largest folders first; a category none of
// whose roots could be read counts nothing and is skipped.
TempScanCategory scan_temp_category(const TempCategoryDefinition& category, const std::string& id,
                                    const TempScanLimits& limits, const jobs::JobContext& context,
                                    TempScanResult& result) {
  // A category without roots (none of its folders exists) has nothing to clean; nothing
  // refused it.
  const std::vector<fs::path> roots = temp_cleanup_category_roots(id);
  TempScanCategory record{.id = std::string(category.id),
                          .label = std::string(category.label),
                          .description = std::string(category.description),
                          .path = roots.empty() ? "" : text::path_to_text(roots.front())};
  for (const fs::path& root : roots) {
    record.root_paths.push_back(text::path_to_text(root));
  }
  bool is_any_read = false;
  for (const fs::path& root : roots) {
    // The call must stand on the left of ||: the other way round, the first root that was read
    // would stop the later ones from being scanned.
    is_any_read = scan_category_root(root, id, limits, context, record, result) || is_any_read;
  }
  // False only when no root was read and at least one gave a reason. A category whose roots are
  // all missing or links stays accessible, with size 0.
  record.accessible = is_any_read || record.unreadable_paths.empty();
  // Sorts the rows of all roots together; rows of equal size keep the order in which they were
  // found.
  std::stable_sort(record.folders.begin(), record.folders.end(),
                   [](const TempScanFolder& a, const TempScanFolder& b) {
                     return a.size_bytes > b.size_bytes;
                   });
  if (!record.accessible) {
    result.skipped_categories.push_back(id);
    record.size_bytes = 0;
    record.folders.clear();
  }
  return record;
}

jobs::RunResult temp_scan_run_result(const TempScanResult& result, std::size_t total_steps,
                                     const jobs::JobContext& context) {
  jobs::JobProgress done;
  done.message = "Scan complete.";
  done.progress = 0.95F;
  done.completed_files = static_cast<std::uint32_t>(total_steps);
  done.total_files = static_cast<std::uint32_t>(total_steps);
  done.bytes_saved = result.total_bytes;
  context.report(done);

  // The summary counts categories with something to reclaim, while output_count takes in all that
  // were scanned: three scanned with one of them empty give "2 categories" and an output count of
  // 3.
  const auto with_bytes = static_cast<std::size_t>(
      std::count_if(result.categories.begin(), result.categories.end(),
                    [](const TempScanCategory& category) { return category.size_bytes > 0; }));
  jobs::RunResult run;
  run.ok = true;
  run.message = "Temporary file scan complete.";
  run.summary = "Found " + temp_size_text(result.total_bytes) + " that could be reclaimed from " +
                std::to_string(with_bytes) + " categor" + ending(with_bytes) + ".";
  run.output_count = static_cast<std::int32_t>(result.categories.size());
  // A scan deletes nothing, so before and after are the same figure.
  run.bytes_before = result.total_bytes;
  run.bytes_after = result.total_bytes;
  run.payload = to_json(result);
  return run;
}

}  // namespace

jobs::RunResult scan_temp_categories(const TempFilesCleanerOptions& options,
                                     const jobs::JobContext& context) {
  const TempScanLimits limits{.budget = budget_of(options.scan_preset),
                              .depth_limit = depth_limit_of(options.scan_preset)};
  const std::size_t n = options.category_ids.size();
  // At least 1, so that a scan without categories ends by reporting 1 of 1 rather than 0 of 0.
  const std::size_t total_steps = std::max<std::size_t>(n, 1);
  TempScanResult result;
  for (std::size_t i = 0; i < n; ++i) {
    if (context.is_cancelled()) {
      return cleanup_cancelled_result();
    }
    const std::string& id = options.category_ids[i];
    // An id with no definition is listed as skipped and gets no record; the other categories are
    // still scanned.
    const auto category = temp_cleanup_category(id);
    if (!category) {
      result.skipped_categories.push_back(id);
      continue;
    }
    // The steps run from 0.1 towards 0.85, leaving room for the closing report at 0.95: the third
    // of four categories (i = 2) starts at 0.1 + 0.75 * 2 / 4 = 0.475.
    report(context, "Scanning " + std::string(category->label) + "...",
           0.1F + 0.75F * static_cast<float>(i) / static_cast<float>(total_steps), i, total_steps);
    TempScanCategory record = scan_temp_category(*category, id, limits, context, result);
    result.total_bytes = saturating_add(result.total_bytes, record.size_bytes);
    result.categories.push_back(std::move(record));
  }
  return temp_scan_run_result(result, total_steps, context);
}

namespace {

using AllowedRoots = std::vector<fs::path>;

// One folder of a plan entry checked against the category's allowed roots.
Result<CheckedFolder> check_plan_folder(const TempCleanupPlanEntry& entry,
                                        const AllowedRoots& allowed, const std::string& folder,
                                        std::size_t k) {
  // A path cut short at a NUL would name another folder.
  if (!platform::can_name_file(folder)) {
    return make_error("Cleanup path for '" + entry.category_id +
                      "' cannot be used: it holds a character no file name can have.");
  }
  // The resolved path is what gets compared with the allowed roots, so neither ".." nor a link in
  // the plan can make a folder outside them look as if it lay inside.
  const auto canonical = platform::canonical_path(folder);
  const auto allowing = !canonical ? allowed.end()
                                   : std::find_if(allowed.begin(), allowed.end(),
                                                  [&](const fs::path& root) {
                                                    return platform::is_within(root, *canonical);
                                                  });
  const auto canonical_root =
      allowing == allowed.end() ? std::nullopt : canonical_folder_of(*allowing);
  // Covers three cases with one text: the folder cannot be resolved, no allowed root holds it, or
  // the root's own parent cannot be resolved.
  if (!canonical_root) {
    return make_error("Cleanup path for '" + entry.category_id + "' is not allowed.");
  }
  if (is_blocked(folder)) {
    return make_error("Cleanup path for '" + entry.category_id + "' is blocked.");
  }
  // The id is looked up by the folder's position in the entry; a list shorter than the folders
  // leaves the rest with an empty id, which is not compared.
  return CheckedFolder{
      .text = folder,
      .canonical = *canonical,
      .root = *canonical_root,
      .relative = names_below_root(*allowing, *canonical_root, folder, *canonical),
      .scanned_id = k < entry.root_ids.size() ? entry.root_ids[k] : std::string()};
}

// Every folder of every entry checked before anything is deleted; an entry of an unknown
// category gets no folders.
Result<std::vector<std::vector<CheckedFolder>>> check_temp_plan(
    const TempFilesCleanerOptions& options) {
  // Sized to the plan up front, so that checked[i] belongs to plan_entries[i] even for an entry
  // that is passed over.
  std::vector<std::vector<CheckedFolder>> checked(options.plan_entries.size());
  for (std::size_t i = 0; i < options.plan_entries.size(); ++i) {
    const TempCleanupPlanEntry& entry = options.plan_entries[i];
    const auto allowed = options.allowed_roots.find(entry.category_id);
    if (allowed == options.allowed_roots.end()) {
      continue;
    }
    // A lone root_path becomes a list of one, so it takes the first id of root_ids.
    const std::vector<std::string> folders =
        entry.root_paths.empty() ? std::vector<std::string>{entry.root_path} : entry.root_paths;
    for (std::size_t k = 0; k < folders.size(); ++k) {
      Result<CheckedFolder> folder = check_plan_folder(entry, allowed->second, folders[k], k);
      // One refused folder refuses the whole plan, while nothing has been deleted yet.
      if (!folder) {
        return std::move(folder).take_error();
      }
      checked[i].push_back(std::move(*folder));
    }
  }
  return checked;
}

// What a clean-up has done so far.
struct TempCleanTotals {
  // Counts the bytes the removals reported, whereas before is the sum of the measuring done ahead
  // of each folder.
  std::int64_t reclaimed = 0;
  std::int64_t before = 0;
  std::int32_t cleaned_count = 0;
  // Remembers the ids, so that two entries for one category raise cleaned_count once.
  std::set<std::string> cleaned_categories;
  std::vector<std::string> warnings;
};

// The checked folders of one entry cleaned; true when the category counts as cleaned.
bool clean_plan_entry(TempCleanup& cleanup, const TempCleanupPlanEntry& entry,
                      const std::vector<CheckedFolder>& folders, std::size_t i, std::size_t total,
                      const jobs::JobContext& context, TempCleanTotals& totals) {
  const auto category = temp_cleanup_category(entry.category_id);
  const std::string label = category ? std::string(category->label) : "Category";
  bool is_cleaned = false;
  for (const CheckedFolder& folder : folders) {
    jobs::JobProgress update;
    update.message = "Cleaning " + label + "...";
    // Progress moves per entry, not per folder: all folders of the second of two entries (i = 1)
    // report 0.1 + 0.8 / 2 = 0.5.
    update.progress = 0.1F + 0.8F * static_cast<float>(i) / static_cast<float>(total);
    update.completed_files = static_cast<std::uint32_t>(i);
    update.total_files = static_cast<std::uint32_t>(total);
    update.current_file = folder.text;
    update.bytes_saved = totals.reclaimed;
    context.report(update);
    // Must come before clean_root, which removes the very bytes being measured.
    totals.before = saturating_add(
        totals.before, saturating_signed(cleanup.measure(folder, entry.category_id)));
    Result<FolderResult> result = cleanup.clean_root(folder, entry.category_id);
    // The reason becomes a warning, and the entry's other folders still get their turn.
    if (!result) {
      totals.warnings.push_back(label + ": " + result.error());
      continue;
    }
    totals.warnings.insert(totals.warnings.end(), result->errors.begin(), result->errors.end());
    totals.reclaimed = saturating_add(totals.reclaimed, result->bytes);
    // A folder with nothing to remove counts as cleaned as long as no error came up; with errors,
    // at least one byte must have gone.
    if (result->errors.empty() || result->bytes >= 1) {
      is_cleaned = true;
    }
  }
  return is_cleaned;
}

jobs::RunResult temp_clean_run_result(TempCleanTotals& totals) {
  const auto count = static_cast<std::size_t>(totals.cleaned_count);
  const bool is_clean = totals.warnings.empty();
  jobs::RunResult run;
  run.summary = std::string(is_clean ? "Cleanup complete." : "Cleanup finished with warnings.") +
                " Reclaimed " + temp_size_text(totals.reclaimed) + " from " +
                std::to_string(count) + " categor" + ending(count) + ".";
  // Having freed something makes the run a success even with warnings. With nothing freed, the run
  // is a success only when there was no warning, as with a folder that was already empty.
  if (totals.reclaimed > 0) {
    run.ok = true;
    run.message = is_clean ? kCleanupCompleteText
                           : "Temporary file cleanup finished with warnings.";
  } else {
    run.ok = is_clean;
    run.message =
        is_clean ? kCleanupCompleteText : "Temporary file cleanup could not finish.";
  }
  run.output_count = totals.cleaned_count;
  run.bytes_before = totals.before;
  run.bytes_after = totals.before - totals.reclaimed;
  // Moves the warnings out of the totals, so they cannot be used after this point; is_clean was
  // worked out before for that reason.
  run.skipped_file_names = std::move(totals.warnings);
  TempScanResult payload;
  payload.total_bytes = totals.reclaimed;
  run.payload = to_json(payload);
  return run;
}

}  // namespace

jobs::RunResult clean_temp_plan(const TempFilesCleanerOptions& options,
                                const jobs::JobContext& context,
                                const std::set<platform::FileIdentity>& in_use) {
  // The complete check of the plan comes first, so a refused folder stops the run before the first
  // deletion.
  Result<std::vector<std::vector<CheckedFolder>>> checked = check_temp_plan(options);
  if (!checked) {
    return failed(checked.error());
  }
  TempCleanup cleanup(context, in_use);
  TempCleanTotals totals;
  const std::size_t total = options.plan_entries.size();
  for (std::size_t i = 0; i < total; ++i) {
    // Looked at between entries; a cancel in the middle of a folder is noticed by empty_folder.
    if (context.is_cancelled()) {
      return cleanup_cancelled_result();
    }
    const TempCleanupPlanEntry& entry = options.plan_entries[i];
    // check_temp_plan lets an unknown category through with no folders; it becomes a warning here,
    // and the other entries are still cleaned.
    if (!options.allowed_roots.contains(entry.category_id)) {
      totals.warnings.push_back(entry.category_id + " (unknown category)");
      continue;
    }
    const bool is_cleaned =
        clean_plan_entry(cleanup, entry, (*checked)[i], i, total, context, totals);
    // Categories are counted, not their folders, and a category planned twice counts once.
    if (is_cleaned && totals.cleaned_categories.insert(entry.category_id).second) {
      ++totals.cleaned_count;
    }
  }
  return temp_clean_run_result(totals);
}

jobs::RunResult run_temp_files_cleaner(const TempFilesCleanerOptions& options,
                                       const jobs::JobContext& context) {
  if (context.is_cancelled()) {
    return cleanup_cancelled_result();
  }
  if (options.action == TempCleanerAction::cleanup && options.plan_entries.empty()) {
    return failed("Choose at least one category to clean up.");
  }
  if (!options.plan_entries.empty()) {
    // The files in use are gathered once, before the first removal, and the set lives until
    // clean_temp_plan returns, so TempCleanup may hold a reference to it.
    return clean_temp_plan(options, context, platform::identities_in_use());
  }
  return scan_temp_categories(options, context);
}

// The entry is built on the first call and lives until the program ends, so callers may keep the
// reference. It ties the steps together: the request is read into options, from which come either
// the dry-run text or the real run.
const jobs::ToolEntry& temp_files_cleaner_tool() {
  // Its finished jobs are recorded with no kind of their own.
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<TempFilesCleanerOptions, std::string>{
          .id = "temp_files_cleaner",
          .display_name = "Temporary Files Cleaner",
          .result_key = "temp_files_cleaner",
          .read_options = read_temp_files_cleaner_request,
          .plan = plan_temp_files_cleaner,
          .run = run_temp_files_cleaner,
          .options = temp_cleaner_option_declarations(),
      });
  return entry;
}

}  // namespace corvanthel::tools
