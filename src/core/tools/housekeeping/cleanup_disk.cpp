// The disk clean-up scan: per location a folder pass (first-level folder sizes) and a main
// walk (totals, big files, Desktop and Downloads figures), sharing one budget of visits. Its
// two actions reach the item from the folder its scan started at (or from "/") without
// following any link, and act on entries of open folders only, each while it is still the
// entry that was checked.
#include "core/tools/housekeeping/cleanup_disk.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/jobs/job_history.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/platform/file_actions.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/protected_paths.hpp"
#include "core/platform/tree_walk.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/housekeeping/cleanup_disk_options.hpp"
#include "core/tools/housekeeping/duplicate_actions.hpp"
#include "core/tools/housekeeping/scanned_roots.hpp"
#include "core/tools/housekeeping/tree_removal.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using platform::TreeEntry;
using platform::TreeEntryKind;
using platform::WalkStep;

// Seven days: 7 x 86,400 seconds.
constexpr std::int64_t kInstallerAgeSeconds = 604'800;
// A power of two, which doubling keeps; the slot mask in CountedFiles::insert depends on it.
constexpr std::size_t kFirstCountedSlots = 1024;
constexpr std::array<std::string_view, 6> kInstallerExtensions = {"dmg", "pkg", "msi",
                                                                  "exe", "deb", "rpm"};

// Whole components are compared, so "/a/b" holds "/a/b/c" and itself but not "/a/bc". An empty
// prefix holds every path.
bool begins_with_components(const fs::path& prefix, const fs::path& path) {
  auto inner = path.begin();
  for (const fs::path& part : prefix) {
    if (inner == path.end() || *inner != part) {
      return false;
    }
    ++inner;
  }
  return true;
}

// Both sides have to be canonical for the component test to mean anything. A folder or path that
// could not be resolved counts as outside.
bool is_inside_resolved(const std::optional<ResolvedFolder>& folder,
                        const std::optional<fs::path>& canonical) {
  return folder && canonical && begins_with_components(folder->canonical, *canonical);
}

// Labels go out as UTF-8 text; a name that is not valid UTF-8 gets the fallback whole instead of a
// repaired form.
std::string label_or(std::string_view name, const char* fallback) {
  return text::is_valid_utf8(name) && !name.empty() ? std::string(name) : std::string(fallback);
}

// The walk of one location. Sequential: every visit counts once and the budget flag is set
// where it runs out. Doubled: the main walk alone, each visit inside a first-level folder
// counted twice (the folder pass would have made it too) and that folder's row filled on the
// way; it gives up when the count would pass the budget, so the caller can walk sequentially.
class LocationWalker {
 public:
  enum class Mode { sequential, doubled };

  LocationWalker(Mode mode, std::uint64_t budget, const runtime::CancelFlag& cancel,
                 const InsightFolders* folders, CleanupScanTotals& totals)
      : mode_(mode), budget_(budget), cancel_(cancel), folders_(folders), totals_(totals) {}

  // False when a doubled walk gave up.
  bool walk(const fs::path& root) {
    // A cancel is not a giving up: answering true keeps the caller from starting the sequential
    // walk.
    if (cancel_.is_cancelled()) {
      return true;
    }
    // The root itself costs a visit. In a sequential walk this answers true even with the budget
    // spent, since has_given_up_ belongs to the doubled mode.
    if (!count_visit(1)) {
      return !has_given_up_;
    }
    const platform::FileStatus status = platform::status_following(root);
    if (status.kind == platform::FileKind::none) {
      return true;
    }
    // A location that is a file counts as a single leaf. Its status is read without following a
    // link, so a link gives its own size and identity. The inside lists are still empty here,
    // which add_leaf allows for.
    if (status.kind != platform::FileKind::directory) {
      add_leaf(root.native(), root.filename().string(), platform::status_not_following(root),
               TreeEntryKind::regular, 1);
      return true;
    }
    // Index 0 of each list stands for the root, so a location already inside the Desktop or
    // Downloads passes that on to its whole tree. The root needs its canonical path for this,
    // while deeper folders are matched by identity.
    if (folders_ != nullptr) {
      const auto canonical = platform::canonical_path(root);
      inside_desktop_.assign(1, is_inside_resolved(folders_->desktop, canonical));
      inside_downloads_.assign(1, is_inside_resolved(folders_->downloads, canonical));
    }
    platform::walk_tree(root, platform::TreeVisitor{
                                  .entry = [this](const TreeEntry& entry) { return visit(entry); },
                                  .folder_error = nullptr,
                              });
    return !has_given_up_;
  }

 private:
  // Counts a visit; false when the walk ends here.
  bool count_visit(std::uint64_t weight) {
    // The visit that passes the budget is counted too: with a budget of 10, visit 10 goes through
    // and visit 11 ends the walk. In a sequential walk the count then stays above the budget, so a
    // later walk sharing it ends at its root.
    totals_.visits += weight;
    if (totals_.visits <= budget_) {
      return true;
    }
    if (mode_ == Mode::doubled) {
      has_given_up_ = true;
    } else {
      totals_.is_budget_hit = true;
    }
    return false;
  }

  WalkStep visit(const TreeEntry& entry) {
    if (cancel_.is_cancelled()) {
      return WalkStep::stop;
    }
    // Checked before counting, so a protected tree costs no visit and gets no row.
    if (platform::is_protected_native(entry.path_text)) {
      return WalkStep::skip;
    }
    bool is_measured = false;
    if (mode_ == Mode::doubled) {
      // Depth 1 settles which row is being filled, and deeper entries inherit it until the next
      // entry at depth 1. This relies on a folder's contents coming right after the folder. A
      // loose file at depth 1 turns measuring off.
      if (entry.depth == 1) {
        is_in_measured_folder_ = entry.kind == TreeEntryKind::folder;
        if (is_in_measured_folder_) {
          // Row numbers keep rising and are not taken back by TotalsMark, so a number left on a
          // counted file cannot be mistaken for a later row.
          row_ = ++totals_.last_row;
          totals_.folder_rows.push_back(CleanupBigFolder{.path = text::to_valid_utf8_lossy(entry.path_text),
                                                         .label = label_or(entry.name, "Folder"),
                                                         .size_bytes = 0});
        }
      }
      is_measured = is_in_measured_folder_;
    }
    // The folder pass would visit the first-level folder and its contents once more, hence 2 for
    // the folder as well as for what it holds. A folder with 3 files costs 8 visits here, the same
    // as in two walks.
    if (!count_visit(is_measured ? 2 : 1)) {
      return WalkStep::stop;
    }
    switch (entry.kind) {
      // Its visit is counted above although nothing in it can be measured.
      case TreeEntryKind::unreadable:
        return WalkStep::skip;
      case TreeEntryKind::folder:
        enter_folder(entry);
        return WalkStep::go_on;
      default:
        // The pointer leads into the hash table and holds until the next insert, which may move
        // the slots, so it is used at once. A 10-byte file linked twice in folder A and once in
        // folder B gives A 10, B 10 and the total 10.
        std::uint32_t* counted_row =
            add_leaf(entry.path_text, entry.name, entry.status, entry.kind, entry.depth);
        // A row counts each file once, as the folder pass measures it.
        if (is_measured && entry.depth > 1 && *counted_row != row_) {
          *counted_row = row_;
          totals_.folder_rows.back().size_bytes = saturating_add(
              totals_.folder_rows.back().size_bytes, saturating_signed(entry.status.size_bytes));
        }
        return WalkStep::go_on;
    }
  }

  void enter_folder(const TreeEntry& entry) {
    if (folders_ == nullptr) {
      return;
    }
    // Matching by identity finds the folder under whatever path the walk reached it, without
    // resolving the path of each folder.
    const platform::FileIdentity identity = platform::identity_of(entry.status);
    const auto mark = [&](std::vector<char>& inside, const std::optional<ResolvedFolder>& folder) {
      // The cut to depth + 1 drops flags left by a deeper branch walked before. A folder is inside
      // when its parent is, or when it is the sought folder itself, so the parent has to be
      // entered first.
      inside.resize(entry.depth + 1);
      inside[entry.depth] = inside[entry.depth - 1] || (folder && folder->identity == identity);
    };
    mark(inside_desktop_, folders_->desktop);
    mark(inside_downloads_, folders_->downloads);
  }

  // Counts a file not counted yet; gives the row that last counted it.
  std::uint32_t* add_leaf(std::string_view path, std::string_view name,
                          const platform::FileStatus& status, TreeEntryKind kind,
                          std::size_t depth) {
    // Identity, not path, decides what is new: a second hard link, or a file met again through an
    // overlapping location, returns early and adds to none of the totals below.
    const platform::FileIdentity file = platform::identity_of(status);
    const auto [counted_row, is_new] = totals_.counted_files.insert(file);
    if (!is_new) {
      return counted_row;
    }
    // Kept in step with counted_files, so that TotalsMark can rebuild the set as it was.
    totals_.counted_order.push_back(file);
    const std::int64_t size = saturating_signed(status.size_bytes);
    totals_.total_bytes = saturating_add(totals_.total_bytes, size);
    if (size >= kBigFileBytes) {
      totals_.big_files.push_back(CleanupBigFile{
          .path = text::to_valid_utf8_lossy(path), .label = label_or(name, "File"), .size_bytes = size});
    }
    // With neither folder resolved there is nothing to sort the file into, and the installer check
    // is spared as well.
    if (folders_ == nullptr || (!folders_->desktop && !folders_->downloads)) {
      return counted_row;
    }
    bool in_desktop = false;
    bool in_downloads = false;
    // A link belongs where its target lies: one on the Desktop pointing elsewhere stays out, one
    // elsewhere pointing into the Desktop counts. One that cannot be resolved is in neither
    // folder.
    if (kind == TreeEntryKind::link) {
      const auto canonical = platform::canonical_path(fs::path(path));
      in_desktop = is_inside_resolved(folders_->desktop, canonical);
      in_downloads = is_inside_resolved(folders_->downloads, canonical);
    } else {
      const platform::FileIdentity identity = platform::identity_of(status);
      const auto inherited = [&](const std::vector<char>& inside) {
        // The parent's flag sits at depth - 1. The length check covers a location that is itself a
        // file, where no flags were set.
        return depth - 1 < inside.size() && inside[depth - 1] != 0;
      };
      in_desktop = inherited(inside_desktop_) ||
                   (folders_->desktop && folders_->desktop->identity == identity);
      in_downloads = inherited(inside_downloads_) ||
                     (folders_->downloads && folders_->downloads->identity == identity);
    }
    // Adds the file to one folder's figure and, for an old installer, to the installer figures
    // too. It runs for files in these two folders, so installers elsewhere are not reported.
    const auto count_in = [&](std::int64_t& bytes) {
      bytes = saturating_add(bytes, size);
      if (is_old_installer(name, status, folders_->now_seconds, folders_->now_nanoseconds)) {
        totals_.old_installer_bytes = saturating_add(totals_.old_installer_bytes, size);
        ++totals_.old_installer_count;
      }
    };
    if (in_desktop) {
      count_in(totals_.desktop_bytes);
    }
    if (in_downloads) {
      count_in(totals_.downloads_bytes);
    }
    return counted_row;
  }

  Mode mode_;
  std::uint64_t budget_;
  const runtime::CancelFlag& cancel_;
  const InsightFolders* folders_;
  CleanupScanTotals& totals_;
  // Set by a doubled walk alone; the totals then hold a partial count that the caller has to take
  // back.
  bool has_given_up_ = false;
  bool is_in_measured_folder_ = false;
  std::uint32_t row_ = CountedFiles::kNoRow;  // the folder row being filled
  // One flag per depth along the current branch, with index 0 for the root.
  std::vector<char> inside_desktop_;
  std::vector<char> inside_downloads_;
};

// What a doubled walk changed, so it can be taken back.
struct TotalsMark {
  // A walk appends to these lists and does not reorder them, so their lengths are enough to cut
  // them back and no rows need copying.
  std::size_t big_file_count = 0;
  std::size_t folder_row_count = 0;
  std::size_t counted_file_count = 0;
  // Carries the plain numbers; its own lists stay empty.
  CleanupScanTotals scalars;

  explicit TotalsMark(const CleanupScanTotals& totals)
      : big_file_count(totals.big_files.size()),
        folder_row_count(totals.folder_rows.size()),
        counted_file_count(totals.counted_order.size()) {
    scalars.total_bytes = totals.total_bytes;
    scalars.desktop_bytes = totals.desktop_bytes;
    scalars.downloads_bytes = totals.downloads_bytes;
    scalars.old_installer_bytes = totals.old_installer_bytes;
    scalars.visits = totals.visits;
    scalars.old_installer_count = totals.old_installer_count;
    scalars.is_budget_hit = totals.is_budget_hit;
  }

  void restore(CleanupScanTotals& totals) const {
    totals.big_files.resize(big_file_count);
    totals.folder_rows.resize(folder_row_count);
    // A hash table cannot be cut to a length, so it is built anew from the first entries of
    // counted_order. The rebuilt entries lose their row numbers; later walks compare against rows
    // of their own.
    totals.counted_files.assign(totals.counted_order, counted_file_count);
    totals.counted_order.resize(counted_file_count);
    totals.total_bytes = scalars.total_bytes;
    totals.desktop_bytes = scalars.desktop_bytes;
    totals.downloads_bytes = scalars.downloads_bytes;
    totals.old_installer_bytes = scalars.old_installer_bytes;
    totals.visits = scalars.visits;
    totals.old_installer_count = scalars.old_installer_count;
    totals.is_budget_hit = scalars.is_budget_hit;
  }
};

// The folder pass as written: list the location, measure each first-level folder into a
// temporary accumulator sharing the visit count and the budget flag.
void folder_pass(const fs::path& location, std::uint64_t budget, const runtime::CancelFlag& cancel,
                 CleanupScanTotals& totals) {
  struct Folder {
    fs::path path;
    std::string label;
  };
  // Folders are gathered first and measured afterwards, so the measuring walks do not run inside
  // the listing.
  std::vector<Folder> folders;
  platform::walk_tree(location,
                      platform::TreeVisitor{
                          .entry =
                              [&](const TreeEntry& entry) {
                                if (entry.kind == TreeEntryKind::folder &&
                                    !platform::is_protected_native(entry.path_text)) {
                                  folders.push_back({entry.path(), label_or(entry.name, "Folder")});
                                }
                                // Skipping each entry keeps the listing on the first level. These
                                // entries are not counted as visits.
                                return WalkStep::skip;
                              },
                          .folder_error = nullptr,
                      });
  for (const Folder& folder : folders) {
    if (cancel.is_cancelled()) {
      return;
    }
    // A separate accumulator leaves the main set of counted files alone, so the main walk still
    // counts these files towards the total. Visits and the budget flag are copied in and out,
    // which makes the budget one across the walks. Big files found here are dropped, since the
    // main walk finds them itself.
    CleanupScanTotals measured;
    measured.visits = totals.visits;
    measured.is_budget_hit = totals.is_budget_hit;
    walk_cleanup_location(folder.path, budget, cancel, nullptr, measured);
    totals.visits = measured.visits;
    totals.is_budget_hit = measured.is_budget_hit;
    // Once the budget is gone, the folders left still get rows, of 0 bytes, because their walks
    // end at the root.
    totals.folder_rows.push_back(CleanupBigFolder{.path = text::path_to_text(folder.path),
                                                  .label = folder.label,
                                                  .size_bytes = measured.total_bytes});
  }
}

// The caller asks after ruling out `readable`, which has no text of its own and would fall to the
// general sentence.
std::string failed_reason(runtime::FolderAccess access) {
  switch (access) {
    case runtime::FolderAccess::permission_refused:
      return "Could not read 'location' because this user account does not have permission to "
             "open that folder.";
    case runtime::FolderAccess::not_a_folder:
      return kNotAFolderText;
    case runtime::FolderAccess::not_found:
      return "Location could not be found.";
    default:
      break;
  }
  return "Location could not be read.";
}

const char* plural(std::size_t count) { return count == 1 ? "" : "s"; }

void sort_largest_first(std::vector<CleanupBigFile>& rows, std::size_t most) {
  // Stable, so rows of equal size stay in the order they were found, which also decides which of
  // them survive the cut.
  std::stable_sort(rows.begin(), rows.end(), [](const CleanupBigFile& a, const CleanupBigFile& b) {
    return a.size_bytes > b.size_bytes;
  });
  if (rows.size() > most) {
    rows.resize(most);
  }
}

// The bytes of the first `count` rows (largest first) of which none lies inside another: a row
// of a location's folder nested in a row of an enclosing location holds bytes counted already.
std::int64_t largest_separate_rows_bytes(const std::vector<CleanupBigFolder>& rows,
                                         std::size_t count) {
  std::vector<fs::path> taken;
  std::int64_t bytes = 0;
  for (const CleanupBigFolder& row : rows) {
    if (taken.size() == count) {
      break;
    }
    const fs::path path(row.path);
    // Tested in both directions because size alone does not put the enclosing folder first. With
    // "/d" at 80, "/d/a" at 50 and "/e" at 30 and a count of 2, the second row is passed over and
    // the answer is 110. A repeated path is passed over too.
    const bool is_nested = std::any_of(taken.begin(), taken.end(), [&](const fs::path& other) {
      return begins_with_components(other, path) || begins_with_components(path, other);
    });
    if (!is_nested) {
      taken.push_back(path);
      bytes = saturating_add(bytes, row.size_bytes);
    }
  }
  return bytes;
}

}  // namespace

Json to_json(const CleanupBigFile& row) {
  Json out = Json::object();
  out["path"] = row.path;
  out["label"] = row.label;
  out["size_bytes"] = row.size_bytes;
  return out;
}

Json to_json(const CleanupScanResult& result) {
  Json big_files = Json::array();
  for (const CleanupBigFile& row : result.big_files) {
    big_files.push_back(to_json(row));
  }
  Json big_folders = Json::array();
  for (const CleanupBigFolder& row : result.big_folders) {
    big_folders.push_back(to_json(row));
  }
  Json insights = Json::object();
  insights["desktop_bytes"] = result.insights.desktop_bytes;
  insights["downloads_bytes"] = result.insights.downloads_bytes;
  insights["old_installer_bytes"] = result.insights.old_installer_bytes;
  insights["old_installer_count"] = result.insights.old_installer_count;
  insights["concentration_percent"] = result.insights.concentration_percent;
  insights["concentration_folder_count"] = result.insights.concentration_folder_count;
  Json failed = Json::array();
  for (const CleanupFailedLocation& location : result.scan_stats.failed_locations) {
    Json entry = Json::object();
    entry["path"] = location.path;
    entry["reason"] = location.reason;
    failed.push_back(std::move(entry));
  }
  Json stats = Json::object();
  stats["locations_total"] = result.scan_stats.locations_total;
  stats["locations_scanned"] = result.scan_stats.locations_scanned;
  stats["failed_count"] = result.scan_stats.failed_count;
  stats["failed_locations"] = std::move(failed);
  stats["walk_budget_hit"] = result.scan_stats.walk_budget_hit;
  Json out = Json::object();
  out["total_bytes"] = result.total_bytes;
  out["big_files"] = std::move(big_files);
  out["big_folders"] = std::move(big_folders);
  out["insights"] = std::move(insights);
  out["scan_stats"] = std::move(stats);
  return out;
}

std::pair<std::uint32_t*, bool> CountedFiles::insert(const platform::FileIdentity& file) {
  // Grows before the load would pass three quarters: with 1,024 slots, the call made with 768 in
  // use doubles them. An empty table grows at its first call. A free slot is thus always left,
  // which ends the probe below.
  if ((used_ + 1) * 4 > slots_.size() * 3) {
    grow();
  }
  // splitmix64's finaliser spreads the inode numbers, which come in runs.
  std::uint64_t key = file.inode ^ (file.device * 0x9E3779B97F4A7C15ULL);
  key = (key ^ (key >> 30)) * 0xBF58476D1CE4E5B9ULL;
  key = (key ^ (key >> 27)) * 0x94D049BB133111EBULL;
  key ^= key >> 31;
  // Stands in for a modulo, which works because the size is a power of two.
  const std::size_t mask = slots_.size() - 1;
  // Linear probing from the home slot onwards, wrapping at the end. Entries are not removed one by
  // one, so the first unused slot proves that the file is new.
  for (std::size_t at = key & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (!slot.is_used) {
      slot = Slot{.file = file, .row = kNoRow, .is_used = true};
      ++used_;
      return {&slot.row, true};
    }
    if (slot.file == file) {
      return {&slot.row, false};
    }
  }
}

// insert calls this and is called from here in turn, but the doubled table is below its limit, so
// it goes no deeper: 768 entries move into 2,048 slots, which take 1,536 before the next growth.
// Pointers given out earlier end here.
void CountedFiles::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max(kFirstCountedSlots, old.size() * 2), Slot{});
  // Back to zero because insert counts each entry again.
  used_ = 0;
  for (const Slot& slot : old) {
    if (slot.is_used) {
      *insert(slot.file).first = slot.row;
    }
  }
}

// `count` must not exceed the length of `files`. The entries come back without a row.
void CountedFiles::assign(const std::vector<platform::FileIdentity>& files, std::size_t count) {
  slots_.clear();
  used_ = 0;
  for (std::size_t i = 0; i < count; ++i) {
    insert(files[i]);
  }
}

// No folder given, a path that does not resolve and a target without a status all answer none, and
// the figures for that folder then stay 0.
std::optional<ResolvedFolder> resolve_folder(const std::optional<fs::path>& folder) {
  if (!folder) {
    return std::nullopt;
  }
  auto canonical = platform::canonical_path(*folder);
  if (!canonical) {
    return std::nullopt;
  }
  const platform::FileStatus status = platform::status_following(*canonical);
  if (status.kind == platform::FileKind::none) {
    return std::nullopt;
  }
  return ResolvedFolder{.canonical = std::move(*canonical),
                        .identity = platform::identity_of(status)};
}

void walk_cleanup_location(const fs::path& path, std::uint64_t budget,
                           const runtime::CancelFlag& cancel, const InsightFolders* folders,
                           CleanupScanTotals& totals) {
  // The answer is dropped because a sequential walk does not give up; a spent budget shows in
  // `totals`.
  LocationWalker(LocationWalker::Mode::sequential, budget, cancel, folders, totals).walk(path);
}

bool is_old_installer(std::string_view name, const platform::FileStatus& status,
                      std::int64_t now_seconds, std::uint32_t now_nanoseconds) {
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden name and not an extension, so ".dmg" is no installer.
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  // Lowered to match the table, so "Setup.PKG" is found as "pkg".
  const std::string extension = text::ascii_lower(name.substr(dot + 1));
  if (std::find(kInstallerExtensions.begin(), kInstallerExtensions.end(), extension) ==
      kInstallerExtensions.end()) {
    return false;
  }
  // Nanoseconds decide when the whole seconds differ by exactly seven days. A file modified at
  // 1,000.5 s is not old at 605,800.4 s but is at 605,800.5 s. A modification time in the future
  // gives a negative age and answers false.
  const std::int64_t elapsed = now_seconds - status.modified_seconds;
  return elapsed > kInstallerAgeSeconds ||
         (elapsed == kInstallerAgeSeconds && now_nanoseconds >= status.modified_nanoseconds);
}

void scan_cleanup_location(const fs::path& location, std::uint64_t budget,
                           const runtime::CancelFlag& cancel, const InsightFolders& folders,
                           CleanupScanTotals& totals) {
  // One walk can fill both the rows and the totals, so it is tried first. It is charged as many
  // visits as the two passes together; when those do not fit the budget, its changes are rolled
  // back and the passes run one after the other until the budget ends. With the flag already set,
  // the attempt could not succeed.
  if (!totals.is_budget_hit) {
    const TotalsMark mark(totals);
    if (LocationWalker(LocationWalker::Mode::doubled, budget, cancel, &folders, totals)
            .walk(location)) {
      return;
    }
    mark.restore(totals);
  }
  // The folder pass goes first and spends from the same budget, so the main walk gets what it
  // leaves.
  folder_pass(location, budget, cancel, totals);
  walk_cleanup_location(location, budget, cancel, &folders, totals);
}

jobs::RunResult cleanup_cancelled_result() { return jobs::cancelled_run_result(kTaskStoppedText); }

std::string format_scan_size(std::int64_t bytes) {
  // Negative counts read as "0 B" too.
  if (bytes < 1) {
    return "0 B";
  }
  if (bytes < 1024) {
    return std::to_string(bytes) + " B";
  }
  constexpr std::array<const char*, 4> kUnits = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at TB, the last unit, so larger sizes grow in number: 5,120 TB reads "5120.0 TB". At the
  // other end, 1,536 bytes read "1.5 KB".
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f %s", value, kUnits[unit]);
  return buffer;
}

namespace {

// The desktop and downloads folders, and the time old installers are measured against.
InsightFolders cleanup_insight_folders() {
  InsightFolders folders;
  folders.desktop = resolve_folder(platform::known_folder(platform::KnownFolder::desktop));
  folders.downloads = resolve_folder(platform::known_folder(platform::KnownFolder::downloads));
  // The clock is read once per scan, so an installer's age does not depend on how long the walk
  // took to reach it.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  folders.now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // The part left after the whole seconds, 0 to 999,999,999 for a time after the epoch, fits 32
  // bits.
  folders.now_nanoseconds =
      static_cast<std::uint32_t>((std::chrono::duration_cast<std::chrono::nanoseconds>(now) -
                                  std::chrono::seconds(folders.now_seconds))
                                     .count());
  return folders;
}

// One location reported and walked into the totals, or listed as failed.
void scan_cleanup_disk_location(const CleanupLocation& location, std::size_t i, std::size_t t,
                                std::uint64_t budget, const jobs::JobContext& context,
                                const InsightFolders& folders, CleanupScanResult& result,
                                CleanupScanTotals& totals) {
  const std::string path_text = text::path_to_text(location.path);
  // Reported before the checks, so a location that fails still moves the bar. The locations share
  // the range from 0.1 to 0.9: index 2 of 4 starts at 0.5.
  jobs::JobProgress update;
  update.message = "Scanning " + location.label + "...";
  update.progress = 0.1F + 0.8F * static_cast<float>(i) / static_cast<float>(t);
  update.completed_files = static_cast<std::uint32_t>(i);
  update.total_files = static_cast<std::uint32_t>(t);
  update.current_file = path_text;
  // A scan saves nothing; the field carries the bytes found so far.
  update.bytes_saved = totals.total_bytes;
  context.report(update);
  // A location that is protected or cannot be read is listed with its reason, and the scan goes on
  // to the next one.
  if (platform::is_protected_location(location.path)) {
    result.scan_stats.failed_locations.push_back(
        {path_text, "This location is protected and cannot be scanned."});
    return;
  }
  if (const runtime::FolderAccess access = runtime::probe_folder_access(location.path);
      access != runtime::FolderAccess::readable) {
    result.scan_stats.failed_locations.push_back({path_text, failed_reason(access)});
    return;
  }
  // Counted before the walk, so a location cut short by the budget still counts as scanned.
  ++result.scan_stats.locations_scanned;
  // The delete and empty actions later start from this root, through open_scanned_folder.
  remember_scanned_root(location.path);
  scan_cleanup_location(location.path, budget, context.cancel, folders, totals);
}

// The walked totals moved into the scan's record: rows sorted and cut, insights, counts.
void finish_cleanup_scan(CleanupScanTotals& totals, std::size_t t, CleanupScanResult& result) {
  // Sorting comes before the concentration figure, which takes the rows as largest first, and both
  // come before the lists are moved out.
  sort_largest_first(totals.big_files, kMostBigFiles);
  sort_largest_first(totals.folder_rows, kMostBigFolders);
  result.total_bytes = totals.total_bytes;
  // An empty scan would divide by zero, so its percentage keeps the default. Otherwise 300 bytes
  // in the top rows out of 400 give 75.
  if (totals.total_bytes >= 1) {
    const std::int64_t top = largest_separate_rows_bytes(totals.folder_rows, 5);
    result.insights.concentration_percent = static_cast<std::int32_t>(
        std::round(static_cast<double>(top) / static_cast<double>(totals.total_bytes) * 100.0));
  }
  result.insights.desktop_bytes = totals.desktop_bytes;
  result.insights.downloads_bytes = totals.downloads_bytes;
  result.insights.old_installer_bytes = totals.old_installer_bytes;
  result.insights.old_installer_count = totals.old_installer_count;
  result.scan_stats.locations_total = static_cast<std::int32_t>(t);
  result.scan_stats.failed_count =
      static_cast<std::int32_t>(result.scan_stats.failed_locations.size());
  result.scan_stats.walk_budget_hit = totals.is_budget_hit;
  result.big_files = std::move(totals.big_files);
  result.big_folders = std::move(totals.folder_rows);
}

jobs::RunResult cleanup_scan_run_result(const CleanupScanResult& result, std::size_t t,
                                        const jobs::JobContext& context) {
  jobs::JobProgress done;
  done.message = "Scan complete.";
  done.progress = 0.95F;
  done.completed_files = static_cast<std::uint32_t>(t);
  done.total_files = static_cast<std::uint32_t>(t);
  done.bytes_saved = result.total_bytes;
  context.report(done);

  const std::size_t scanned = static_cast<std::size_t>(result.scan_stats.locations_scanned);
  // Counted after the cut to kMostBigFiles, so the summary names no more than that.
  const std::size_t big = result.big_files.size();
  jobs::RunResult run;
  run.ok = true;
  run.message = "Disk scan complete.";
  run.summary = "Found " + format_scan_size(result.total_bytes) + " across " +
                std::to_string(scanned) + " scanned location" + plural(scanned) + ". " +
                std::to_string(big) + " large file" + plural(big) + " over 1 GB.";
  run.output_count = static_cast<std::int32_t>(big);
  // Equal on both sides, since a scan frees nothing.
  run.bytes_before = result.total_bytes;
  run.bytes_after = result.total_bytes;
  run.payload = to_json(result);
  return run;
}

}  // namespace

jobs::RunResult run_cleanup_disk(const CleanupDiskOptions& options,
                                 const jobs::JobContext& context) {
  if (context.is_cancelled()) {
    return cleanup_cancelled_result();
  }
  const std::uint64_t budget = walk_budget(options.preset);
  const std::vector<CleanupLocation> locations =
      cleanup_disk_locations(options.preset, options.extra_roots);
  const InsightFolders folders = cleanup_insight_folders();
  const std::size_t n = locations.size();
  // At least 1, so a scan without locations reports 1 of 1 and not 0 of 0.
  const std::size_t t = std::max<std::size_t>(n, 1);

  // One set of totals serves all locations. It carries the budget and the counted files from one
  // to the next, so overlapping locations do not add a file twice.
  CleanupScanResult result;
  CleanupScanTotals totals;
  for (std::size_t i = 0; i < n; ++i) {
    // A cancel seen here answers without the figures gathered so far.
    if (context.is_cancelled()) {
      return cleanup_cancelled_result();
    }
    scan_cleanup_disk_location(locations[i], i, t, budget, context, folders, result, totals);
  }
  finish_cleanup_scan(totals, t, result);
  return cleanup_scan_run_result(result, t, context);
}

namespace {

using platform::FileKind;

constexpr const char* kNotAFile = "Path is not a file.";
constexpr const char* kProtectedFile = "This file is protected and cannot be deleted.";
constexpr const char* kProtectedFolder = "This folder is protected and cannot be emptied.";

Error system_error(int error_number) {
  return make_error(platform::system_error_text(error_number));
}

// "Could not {act} '{path}': {reason}." for a failure met while emptying a folder.
Error path_error(std::string_view act, const fs::path& path, std::string reason) {
  // Some reasons come with a full stop and some without; it is added where missing, and an empty
  // reason stays empty.
  if (!reason.empty() && reason.back() != '.') {
    reason += '.';
  }
  return make_error("Could not " + std::string(act) + " '" + text::path_to_text(path) +
                    "': " + reason);
}

// Counts names alone: "/" gives 0, "/a" gives 1 and "/a/b/" gives 2, since the root parts and the
// empty part after a trailing separator are left out.
std::size_t name_count(const fs::path& path) {
  std::size_t count = 0;
  for (const fs::path& part : path) {
    if (part != path.root_name() && part != path.root_directory() && !part.empty()) {
      ++count;
    }
  }
  return count;
}

// Sums what the open folder holds: files and other leaves at their size, links and mount
// points 0. Any unreadable entry or folder answers its text, naming it.
Result<std::int64_t> measure_open_folder(const platform::FileHandle& folder) {
  std::int64_t total = 0;
  // The callbacks stop the walk and leave the reason here, with the path it concerns. walk_tree's
  // own answer is checked apart from it and is reported against the folder itself.
  int failure = 0;
  fs::path failed_path;
  const int error = platform::walk_tree(
      folder, platform::TreeVisitor{
                  .entry =
                      [&](const platform::TreeEntry& entry) {
                        switch (entry.kind) {
                          case platform::TreeEntryKind::unreadable:
                            failure = entry.status.error_number;
                            failed_path = entry.path();
                            return platform::WalkStep::stop;
                          case platform::TreeEntryKind::regular:
                          case platform::TreeEntryKind::other:
                            total = saturating_add(
                                total, saturating_signed(entry.status.size_bytes));
                            break;
                          default:
                            break;
                        }
                        return platform::WalkStep::go_on;
                      },
                  .folder_error =
                      [&](const fs::path& path, int error_number) {
                        failure = error_number;
                        failed_path = path;
                        return platform::WalkStep::stop;
                      },
              });
  if (error != 0) {
    return path_error("read", folder.path(), platform::system_error_text(error));
  }
  if (failure != 0) {
    return path_error("read", failed_path, platform::system_error_text(failure));
  }
  return total;
}

// Removes everything in the open folder but first-level entries that are protected; the
// folder itself stays, and so does a mount point with every folder that holds it.
Result<std::int64_t> empty_open_folder(const platform::FileHandle& root) {
  // A directory on another device than the open folder is a mount point. What it holds belongs to
  // another volume, so the rule below keeps it.
  const std::uint64_t device = platform::status_of(root).device;
  const RemovalRules rules{
      .is_kept =
          [device](const platform::FileStatus& status) {
            return status.kind == FileKind::directory && status.device != device;
          },
      .refusal = nullptr,
      .cancel = nullptr,
  };
  // The names are read in full before the first removal, so the listing does not shift under the
  // loop.
  auto names = platform::list_entry_names(root);
  if (!names) {
    return path_error("read", root.path(), platform::system_error_text(names.error_number));
  }
  std::int64_t removed = 0;
  for (const std::string& name : *names) {
    const fs::path path = root.path() / name;
    // Protected entries are passed over without an error, and their bytes stay out of the sum.
    if (platform::is_protected_location(path)) {
      continue;
    }
    // This status goes along to remove_entry_tree, which ties the removal to the entry seen here
    // and not merely to its name.
    const platform::FileStatus status = platform::status_at(root, name);
    if (status.kind == FileKind::none) {
      return path_error("read", path, platform::system_error_text(status.error_number));
    }
    Result<RemovedTree> tree = remove_entry_tree(root, name, status, rules);
    // The first failure ends the emptying, and entries removed before it stay removed.
    if (!tree) {
      return path_error("remove", path, tree.error());
    }
    removed = saturating_add(removed, tree->bytes);
  }
  return removed;
}

CleanupDiskActionResult action_result(std::int64_t bytes, const std::string& path_text,
                                      const char* message) {
  return CleanupDiskActionResult{
      .ok = true, .bytes_reclaimed = bytes, .path = path_text, .message = message};
}

}  // namespace

Json to_json(const CleanupDiskActionResult& result) {
  Json out = Json::object();
  out["ok"] = result.ok;
  out["bytes_reclaimed"] = result.bytes_reclaimed;
  out["path"] = result.path;
  out["message"] = result.message;
  return out;
}

bool is_folder_refused_for_emptying(const fs::path& path) {
  // The path is tested as given before it is resolved, so a protected spelling is refused even
  // where it resolves elsewhere.
  if (platform::is_protected_location(path)) {
    return true;
  }
  // Resolving lets a link to the home folder be refused like the folder itself. A path that cannot
  // be resolved is judged as written.
  const fs::path form = platform::canonical_path(path).value_or(path);
  // Refuses the root and the folders right below it: "/opt" has 1 name and is refused,
  // "/opt/cache" has 2 and passes this test.
  if (name_count(form) < 2) {
    return true;
  }
  if (const auto home = platform::home_dir()) {
    const fs::path home_form = platform::canonical_path(*home).value_or(*home);
    // Exact matches alone are refused here: a folder further inside the home folder or its Library
    // passes.
    if (form == home_form || form == home_form / "Library") {
      return true;
    }
  }
  return false;
}

Result<CleanupDiskActionResult> cleanup_disk_delete_file(const std::string& path_text,
                                                         state::ActivityKinds kinds) {
  const fs::path path(path_text);
  // Follows links, so a link to a regular file is accepted and a link to a folder is not. The
  // identity read here is compared again once the parent folder is open.
  const platform::FileStatus checked = platform::status_following(path);
  if (checked.kind != FileKind::regular) {
    return make_error(kNotAFile);
  }
  if (platform::is_protected_location(path)) {
    return make_error(kProtectedFile);
  }
  // The last name is split off to be looked up inside the opened folder. An empty name, "." and
  // ".." stand for no entry that could be removed there.
  const fs::path lexical = lexical_form(path);
  const std::string name = lexical.filename().string();
  if (name.empty() || name == "." || name == ".." || !lexical.has_parent_path()) {
    return make_error(kNotAFile);
  }
  // From here on the work goes through the open folder and the bare name, so a folder swapped on
  // the path afterwards does not redirect the removal.
  Result<platform::FileHandle> folder =
      open_scanned_folder(lexical.parent_path(),
                          {.done = "deleted", .missing = kNotAFile, .names_failed_path = false});
  if (!folder) {
    return std::move(folder).take_error();
  }
  const platform::FileStatus entry = platform::status_at(*folder, name);
  const platform::FileIdentity identity = platform::identity_of(entry);
  // A link is removed itself and its target stays. `checked` describes the target, so its identity
  // cannot be compared with the link's, and the link gets a branch of its own.
  if (entry.kind == FileKind::symlink) {
    if (Result<void> removed = remove_link_entry(*folder, name, identity); !removed) {
      return std::move(removed).take_error();
    }
  } else {
    // A file that took over the name since the first check has another identity and is refused.
    // remove_entry_if_same repeats the comparison at the removal, for a change that comes after
    // this test.
    if (entry.kind != FileKind::regular || identity != platform::identity_of(checked)) {
      return make_error(kNotAFile);
    }
    const platform::EntryChange removed = platform::remove_entry_if_same(*folder, name, identity);
    if (removed.is_other_file) {
      return make_error(kNotAFile);
    }
    if (removed.error_number != 0) {
      return system_error(removed.error_number);
    }
  }
  // A link's own bytes are what its removal frees.
  const std::int64_t size = saturating_signed(entry.size_bytes);
  // Recorded after the removal, so the history gets no deletion that failed. Nothing is left of
  // the entry, hence 0 bytes after.
  if (Result<void> recorded =
          record_cleanup_disk_activity(path_text, size, 0, "Deleted file", kinds);
      !recorded) {
    return std::move(recorded).take_error();
  }
  return action_result(size, path_text, "File deleted.");
}

Result<CleanupDiskActionResult> cleanup_disk_empty_folder(const std::string& path_text,
                                                          state::ActivityKinds kinds) {
  const fs::path path(path_text);
  if (platform::status_following(path).kind != FileKind::directory) {
    return make_error(kNotAFolderText);
  }
  // Comes before the folder is opened or measured, so a refused folder is not walked.
  if (is_folder_refused_for_emptying(path)) {
    return make_error(kProtectedFolder);
  }
  Result<platform::FileHandle> folder =
      open_scanned_folder(lexical_form(path), {.done = "emptied",
                                               .missing = kNotAFolderText,
                                               .names_failed_path = true});
  if (!folder) {
    return std::move(folder).take_error();
  }
  // Measures the whole tree before anything is removed, so an unreadable entry ends the action
  // while the folder is still full.
  const Result<std::int64_t> before = measure_open_folder(*folder);
  if (!before) {
    return make_error(before.error());
  }
  const Result<std::int64_t> removed = empty_open_folder(*folder);
  if (!removed) {
    return make_error(removed.error());
  }
  // What was measured but not removed is the size after: 500 bytes measured and 420 removed are
  // recorded as 500 before and 80 after, and the caller is told 420.
  if (Result<void> recorded =
          record_cleanup_disk_activity(path_text, *before, *before - *removed, "Emptied folder",
                                       kinds);
      !recorded) {
    return std::move(recorded).take_error();
  }
  return action_result(*removed, path_text, "Folder emptied.");
}

Result<void> record_cleanup_disk_activity(const std::string& path_text, std::int64_t bytes_before,
                                          std::int64_t bytes_after, const std::string& detail,
                                          state::ActivityKinds kinds) {
  const std::string seconds = std::to_string(seconds_now());
  jobs::RunResult action;
  action.ok = true;
  action.summary = detail;
  action.output_path = path_text;
  action.output_count = 1;
  action.bytes_before = bytes_before;
  action.bytes_after = bytes_after;
  // Start and end share one second, since the action is recorded once it is over. For
  // "/tmp/a.bin", 10 bytes long, at second 5000 the id is "cleanup-disk-5000-10".
  const jobs::FinishedRun run{
      .id = "cleanup-disk-" + seconds + "-" + std::to_string(path_text.size()),
      .started_at = seconds,
      .completed_at = seconds,
      .input_count = 1,
  };
  return jobs::record_activity(&cleanup_disk_tool(), run, action, kinds);
}

Result<Json> cleanup_disk_delete_file_command(const commands::CommandContext& context,
                                              const commands::CommandArgs& args) {
  Result<std::string> path = args.path("path", kNotAFile);
  if (!path) {
    return std::move(path).take_error();
  }
  // The activity kinds come from the tools of the command's context and are passed down for the
  // history record. A failed deletion leaves as an error, so JSON stands for a completed one.
  Result<CleanupDiskActionResult> result =
      cleanup_disk_delete_file(*path, jobs::activity_kinds(jobs::tools_of(context)));
  if (!result) {
    return std::move(result).take_error();
  }
  return to_json(*result);
}

Result<Json> cleanup_disk_empty_folder_command(const commands::CommandContext& context,
                                               const commands::CommandArgs& args) {
  Result<std::string> path = args.path("path", kNotAFolderText);
  if (!path) {
    return std::move(path).take_error();
  }
  // Takes the same road as the delete command: errors pass through unchanged, and a completed
  // emptying becomes JSON.
  Result<CleanupDiskActionResult> result =
      cleanup_disk_empty_folder(*path, jobs::activity_kinds(jobs::tools_of(context)));
  if (!result) {
    return std::move(result).take_error();
  }
  return to_json(*result);
}

const jobs::ToolEntry& cleanup_disk_tool() {
  static constexpr commands::CommandRow kCommands[] = {
      {"cleanup_disk_delete_file", commands::CommandThread::serial,
       cleanup_disk_delete_file_command, nullptr},
      {"cleanup_disk_empty_folder", commands::CommandThread::serial,
       cleanup_disk_empty_folder_command, nullptr},
  };
  // Built once, at the first call, and kept until the program ends. record_cleanup_disk_activity
  // passes on the address of this entry, so it has to stay static.
  static const jobs::ToolEntry entry =
      jobs::tool_entry(jobs::ToolSpec<CleanupDiskOptions, std::string>{
          .id = "cleanup_disk",
          .display_name = "Cleanup Disk",
          .activity_kind = kCleanupDiskActivityKind,
          .result_key = "cleanup_disk",
          .commands = kCommands,
          .read_options = read_cleanup_disk_options,
          .plan = plan_cleanup_disk_scan,
          .run = run_cleanup_disk,
          .options = cleanup_disk_option_declarations(),
      });
  return entry;
}

}  // namespace corvanthel::tools
