// The checks before a duplicate is touched, and the delete and the move that never replace.
#include "core/tools/housekeeping/duplicate_actions.hpp"

#include <cerrno>
#include <chrono>

#include "core/platform/files.hpp"
#include "core/platform/protected_paths.hpp"
#include "core/platform/stale_files.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/housekeeping/content_hash.hpp"
#include "core/tools/housekeeping/duplicate_grouping.hpp"
#include "core/tools/housekeeping/scanned_roots.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// Also a signal: check_keeper compares an error with this text to tell a change from other
// failures.
constexpr const char* kChanged = "changed since the scan";
constexpr const char* kKeptCopyUnreadable = "kept copy could not be read";
constexpr const char* kOutsideScannedFolders = "outside the scanned folders";
constexpr const char* kNoMoveDestination = "Missing move destination.";
// Attempts run from 0 to this number inclusive, so up to 1001 names are tried.
constexpr int kMostNameTries = 1000;

// Where a file lies below a chosen folder: the folder in canonical form, and the names from it
// to the file as the path gives them.
struct Located {
  fs::path root;
  fs::path relative_folder;
  std::string name;
};

// The file is inside a chosen folder both where its path leads now and by the names of its path
// (from the folder as given or in canonical form): a link on the way is never what reaches it.
std::optional<Located> locate_in_chosen(const fs::path& file,
                                        const std::vector<fs::path>& folders) {
  const fs::path lexical = lexical_form(file);
  const std::string name = file.filename().string();
  // The last name must survive the lexical form unchanged. A path ending in a slash, "." or ".."
  // names no entry that could be deleted or moved.
  if (name.empty() || name == "." || name == ".." || lexical.filename() != name) {
    return std::nullopt;
  }
  // Only the parent is resolved. Resolving the file itself would follow a link in the last place
  // and judge its target instead of the entry.
  const fs::path parent = lexical.parent_path();
  const auto canonical_parent = platform::canonical_path(parent);
  if (!canonical_parent) {
    return std::nullopt;
  }
  for (const fs::path& folder : folders) {
    const auto root = platform::canonical_path(folder);
    // The first test is where the parent really leads; a chosen folder that cannot be resolved is
    // passed over.
    if (!root || !platform::is_within(*root, *canonical_parent)) {
      continue;
    }
    // The second test is by names. If the chosen /data/pics is a link to /mnt/pics, the parent
    // /data/pics/a matches the folder as given and /mnt/pics/a matches its canonical form; both
    // give the remainder "a" under the root /mnt/pics.
    std::optional<fs::path> relative = lexical_remainder(lexical_form(folder), parent);
    if (!relative) {
      relative = lexical_remainder(*root, parent);
    }
    if (relative) {
      return Located{.root = *root, .relative_folder = std::move(*relative), .name = name};
    }
  }
  return std::nullopt;
}

// The reason a target or keeper is refused by its kind, place or protection; `subject` is
// "" for the target, "kept copy is " for the keeper.
std::optional<std::string> refuse_by_place(const fs::path& path,
                                           const platform::FileStatus& status,
                                           const DuplicateActSettings& settings,
                                           std::string_view subject) {
  const std::string lead(subject);
  // Callers pass a status taken without following links, so a link is refused here even when it
  // leads to a regular file.
  if (status.kind != platform::FileKind::regular) {
    return lead + "not a regular file";
  }
  // Only the yes or no is used here; callers locate the path again when they need the folder and
  // name.
  if (!locate_in_chosen(path, settings.folders)) {
    return lead + kOutsideScannedFolders;
  }
  if (platform::is_protected_location(path)) {
    return lead + (subject.empty() ? "protected location" : "in a protected location");
  }
  return std::nullopt;
}

// Size, modification and change times: any write or rename of the file moves one of them.
bool is_unchanged(const platform::FileStatus& before, const platform::FileStatus& after) {
  // The change time matters because a program can set the modification time back after a write,
  // but doing so moves the change time.
  return before.size_bytes == after.size_bytes &&
         before.modified_seconds == after.modified_seconds &&
         before.modified_nanoseconds == after.modified_nanoseconds &&
         before.changed_seconds == after.changed_seconds &&
         before.changed_nanoseconds == after.changed_nanoseconds;
}

// The folder holding a located file, reached from the chosen folder one name at a time
// without following links or leaving its device.
Result<platform::FileHandle> open_holding_folder(const Located& located) {
  auto root = platform::open_folder_nofollow(located.root);
  if (!root) {
    if (root.error_number == ENOENT) {
      return make_error("file not found");
    }
    // The root was canonical when it was located, so a link or a non-folder in its place means it
    // was swapped since then.
    if (root.error_number == ELOOP || root.error_number == ENOTDIR) {
      return make_error(kChanged);
    }
    return make_error(platform::system_error_text(root.error_number));
  }
  platform::Descent descent =
      platform::descend_without_links(*root, located.relative_folder, true);
  if (descent.folder) {
    return std::move(*descent.folder);
  }
  switch (descent.stop) {
    case platform::DescentStop::missing:
      return make_error("file not found");
    case platform::DescentStop::system_error:
      return make_error(platform::system_error_text(descent.error_number));
    // Each of these stops means the way down no longer matches the path that was checked, so they
    // share the "changed" answer.
    case platform::DescentStop::link:
    case platform::DescentStop::other_device:
    case platform::DescentStop::outside:
    case platform::DescentStop::not_a_folder:
      break;
  }
  return make_error(kChanged);
}

// "{stem}-{secs}{.ext}", then "{stem}-{secs}-2{.ext}", ...
std::string moved_name(const std::string& name, std::int64_t seconds, int attempt) {
  // Only the last dot splits the name, and a leading dot does not: "archive.tar.gz" has the stem
  // "archive.tar", while ".profile" is all stem.
  const size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  // An empty stem or one that is not valid text is replaced, so the new name always has a readable
  // start.
  if (stem.empty() || !text::is_valid_utf8(stem)) {
    stem = "file";
  }
  const std::optional<std::string> extension = file_extension(name);
  std::string out = stem + "-" + std::to_string(seconds);
  if (attempt > 1) {
    out += "-" + std::to_string(attempt);
  }
  // file_extension only decides whether there is an extension; its text is copied from the name
  // itself, so the spelling is kept.
  if (extension) {
    out += "." + name.substr(dot + 1);
  }
  return out;
}

// Removes the prepared entry while it is still the file that was hashed.
Result<void> remove_prepared(const PreparedTarget& target) {
  const platform::EntryChange removed =
      platform::remove_entry_if_same(target.folder, target.name, target.identity);
  // Tested before the error number, so a replaced entry is reported as a change and not as a
  // system error.
  if (removed.is_other_file) {
    return make_error(kChanged);
  }
  if (removed.error_number != 0) {
    return make_error(platform::system_error_text(removed.error_number));
  }
  return {};
}

// The name a moved file tries on its `attempt`: its own first, then moved_name's.
std::string name_on_attempt(const std::string& name, std::int64_t seconds, int attempt) {
  return attempt == 0 ? name : moved_name(name, seconds, attempt);
}

// Across devices: the copy is written under a partial name (locked, so no sweep takes it while
// this run writes), flushed, and only then takes a free name from `attempt` on; the source goes
// once the name is on disk. A killed run leaves only a partial file, swept by a later run.
Result<void> copy_then_remove(PreparedTarget& target, const platform::FileHandle& destination,
                              std::int64_t seconds, int attempt) {
  auto source = platform::open_regular_file(target.folder, target.name);
  if (!source) {
    return make_error(platform::system_error_text(source.error_number));
  }
  // The file is opened again by name, and the entry may have been replaced since it was hashed.
  // The comparison uses the open handle, so what is checked is what gets copied.
  if (platform::identity_of(platform::status_of(*source)) != target.identity) {
    return make_error(kChanged);
  }
  const std::string partial = runtime::partial_file_name(fs::path(target.name));
  auto copy = platform::create_exclusive(destination, partial);
  if (!copy) {
    return make_error(platform::system_error_text(copy.error_number));
  }
  // Taken while the copy is open. The rename and the clean-up below use it to act only on this
  // copy, not on another file that has taken the partial name.
  const platform::FileIdentity copy_identity = platform::identity_of(platform::status_of(*copy));
  auto lock = platform::lock_open_file(*copy);
  // Without the lock nothing is copied, and the lock's error becomes the result.
  int error = lock ? platform::copy_contents(*source, *copy) : lock.error_number;
  // Runs even after a failed copy, so the file is closed either way. Its own error counts only
  // when the copy succeeded, which keeps the first cause.
  const int close_error = platform::sync_and_close(*copy);
  if (error == 0) {
    error = close_error;
  }
  // Starts at the attempt move_prepared had reached, as the earlier names were already found
  // taken. A name that is taken clears the error and moves on to the next; any other error ends
  // the loop.
  for (; error == 0 && attempt <= kMostNameTries; ++attempt) {
    const platform::EntryChange renamed = platform::rename_no_replace(
        destination, partial, destination, name_on_attempt(target.name, seconds, attempt),
        copy_identity);
    if (renamed.is_done()) {
      // The new name must be on disk before the source goes, or a crash could lose both. If this
      // sync fails, the source stays beside the finished copy.
      if (const int synced = platform::sync_folder(destination); synced != 0) {
        return make_error(platform::system_error_text(synced));
      }
      // The source is removed only while it is still the hashed file. If it was replaced during
      // the copy, the move reports a change and both files remain.
      return remove_prepared(target);
    }
    error = renamed.is_other_file ? ESTALE : renamed.error_number;
    if (error == EEXIST) {
      error = 0;
    }
  }
  // Every failure after the copy was created ends here. The result of the removal is dropped so
  // that the caller sees the original error; an error of 0 means that the names ran out.
  static_cast<void>(platform::remove_entry_if_same(destination, partial, copy_identity));
  return make_error(platform::system_error_text(error == 0 ? EEXIST : error));
}

Result<void> move_prepared(PreparedTarget& target, const DuplicateActSettings& settings) {
  if (!settings.move_destination) {
    return make_error(kNoMoveDestination);
  }
  if (target.name.empty()) {
    return make_error("Could not determine file name.");
  }
  const platform::FileHandle& destination = *settings.move_destination;
  // Read once, so all the names tried for one file carry the same number.
  const std::int64_t seconds = seconds_now();
  for (int attempt = 0; attempt <= kMostNameTries; ++attempt) {
    const std::string wanted = name_on_attempt(target.name, seconds, attempt);
    // Only skips names already seen to be taken. The rename below still refuses to replace, as a
    // file may appear between the two calls.
    if (platform::status_at(destination, wanted).kind != platform::FileKind::none) {
      continue;
    }
    const platform::EntryChange renamed = platform::rename_no_replace(
        target.folder, target.name, destination, wanted, target.identity);
    if (renamed.is_done()) {
      return {};
    }
    if (renamed.is_other_file) {
      return make_error(kChanged);
    }
    if (renamed.error_number == EEXIST) {
      continue;
    }
    // EXDEV means the two folders are on different file systems, where a rename cannot work. It
    // alone leads to the copy; other errors end the move.
    if (renamed.error_number != EXDEV) {
      return make_error(platform::system_error_text(renamed.error_number));
    }
    return copy_then_remove(target, destination, seconds, attempt);
  }
  return make_error(platform::system_error_text(EEXIST));
}

}  // namespace

std::int64_t seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which would put a second minus sign into the
  // names.
  return seconds > 0 ? seconds : 0;
}

Result<platform::FileHandle> open_move_destination(
    const fs::path& folder, const std::optional<platform::FileIdentity>& checked) {
  constexpr const char* kGone = "The move destination folder does not exist.";
  constexpr const char* kReplaced =
      "The move destination folder was replaced after it was chosen. Choose it again.";
  const auto canonical = platform::canonical_path(folder);
  if (!canonical) {
    return make_error(kGone);
  }
  // A link met here was put in after the path was resolved.
  auto opened = platform::open_folder_nofollow(*canonical);
  if (!opened) {
    // A path that no longer leads to a folder counts as gone, and a link in its place as replaced;
    // other errors keep their system text.
    switch (opened.error_number) {
      case ENOENT:
      case ENOTDIR:
        return make_error(kGone);
      case ELOOP:
        return make_error(kReplaced);
      default:
        return make_error("The move destination folder cannot be opened: " +
                          platform::system_error_text(opened.error_number) + ".");
    }
  }
  // Compares the opened handle, not the path, so the folder that was checked is the one every move
  // uses.
  if (checked && platform::identity_of(platform::status_of(*opened)) != *checked) {
    return make_error(kReplaced);
  }
  // Comes after the identity check, so a folder that was swapped in is refused before anything in
  // it is swept.
  runtime::sweep_stale_partial_outputs(*canonical);
  return std::move(*opened);
}

// Each failure returns early with its reason set, and the hash and the open file are filled in
// only at the very end. A keeper with a failure therefore never has an open file.
CheckedKeeper check_keeper(const fs::path& keeper, const DuplicateActSettings& settings) {
  CheckedKeeper checked;
  const platform::FileStatus status = platform::status_not_following(keeper);
  if (status.kind == platform::FileKind::none || status.kind == platform::FileKind::directory) {
    checked.failure = "kept copy is missing";
    return checked;
  }
  if (auto refusal = refuse_by_place(keeper, status, settings, "kept copy is ")) {
    checked.failure = std::move(refusal);
    return checked;
  }
  // Kept from the path's status, so that the file opened further down can be proved to be the same
  // one.
  checked.identity = platform::identity_of(status);
  // Located afresh, since refuse_by_place kept no result and the folders may have changed in the
  // meantime.
  const auto located = locate_in_chosen(keeper, settings.folders);
  if (!located) {
    checked.failure = "kept copy is outside the scanned folders";
    return checked;
  }
  Result<platform::FileHandle> folder = open_holding_folder(*located);
  if (!folder) {
    // Only a change keeps its own reason; a missing folder or a system error is reported as an
    // unreadable kept copy.
    checked.failure = folder.error() == kChanged ? kChanged : kKeptCopyUnreadable;
    return checked;
  }
  auto file = platform::open_regular_file(*folder, located->name);
  if (!file) {
    checked.failure = kKeptCopyUnreadable;
    return checked;
  }
  const platform::FileStatus opened = platform::status_of(*file);
  if (platform::identity_of(opened) != checked.identity) {
    checked.failure = kKeptCopyUnreadable;
    return checked;
  }
  Result<std::string> hash = hash_open_file(*file);
  if (!hash) {
    checked.failure = kKeptCopyUnreadable;
    return checked;
  }
  // As for a target: a write during the hash may have gone to bytes already read.
  checked.hashed = platform::status_of(*file);
  if (!is_unchanged(opened, checked.hashed)) {
    checked.failure = kChanged;
    return checked;
  }
  checked.hash = std::move(*hash);
  checked.file = std::move(*file);
  return checked;
}

// The status comes from the open handle, so another file put at the keeper's path cannot pass for
// it. A keeper that failed its checks has no open file and counts as changed.
bool is_keeper_unchanged(const CheckedKeeper& keeper) {
  if (!keeper.file.is_open()) {
    return false;
  }
  const platform::FileStatus now = platform::status_of(keeper.file);
  return now.kind == platform::FileKind::regular && is_unchanged(keeper.hashed, now);
}

// The checks run from cheap to costly, and the target's own faults come before the keeper's, so a
// missing target is reported as missing even when the kept copy failed too.
Result<PreparedTarget> prepare_duplicate_target(const fs::path& target,
                                                const CheckedKeeper& keeper,
                                                const DuplicateActSettings& settings) {
  const platform::FileStatus status = platform::status_not_following(target);
  if (status.kind == platform::FileKind::none || status.kind == platform::FileKind::directory) {
    return make_error("file not found");
  }
  if (auto refusal = refuse_by_place(target, status, settings, "")) {
    return make_error(std::move(*refusal));
  }
  if (keeper.failure) {
    return make_error(*keeper.failure);
  }
  // Two paths to one file always have equal hashes, so the comparison below would let the kept
  // copy itself be removed.
  if (platform::identity_of(status) == keeper.identity) {
    return make_error("same file as the kept copy");
  }
  const auto located = locate_in_chosen(target, settings.folders);
  if (!located) {
    return make_error(kOutsideScannedFolders);
  }
  Result<platform::FileHandle> folder = open_holding_folder(*located);
  if (!folder) {
    return make_error(folder.error());
  }
  // With the content method the scan already found these bytes equal, so a mismatch or a failed
  // read now means a change. With other methods the bytes may never have been compared, and the
  // real reason is given.
  const bool is_content = settings.compare_method == DuplicateCompareMethod::content_hash;
  auto file = platform::open_regular_file(*folder, located->name);
  if (!file) {
    // The status above saw a regular file, so these refusals are reported as a change since then,
    // whatever the method.
    if (file.error_number == ELOOP || file.error_number == EINVAL || is_content) {
      return make_error(kChanged);
    }
    return make_error(platform::system_error_text(file.error_number));
  }
  const platform::FileStatus opened = platform::status_of(*file);
  // Catches a file swapped in between the status by path and the open by name.
  if (platform::identity_of(opened) != platform::identity_of(status)) {
    return make_error(kChanged);
  }
  Result<std::string> hash = hash_open_file(*file);
  if (!hash) {
    return make_error(is_content ? kChanged : hash.error());
  }
  // A write during the hash may have gone to bytes already read.
  if (!is_unchanged(opened, platform::status_of(*file))) {
    return make_error(kChanged);
  }
  if (*hash != keeper.hash) {
    return make_error(is_content ? kChanged : "content differs from the kept copy");
  }
  // Equal hashes say nothing when the kept copy was written after its own hash.
  if (!is_keeper_unchanged(keeper)) {
    return make_error(kChanged);
  }
  // The hashed file is closed on return, but its folder stays open. The later act goes through
  // that handle and compares this identity again.
  return PreparedTarget{.folder = std::move(*folder),
                        .name = located->name,
                        .identity = platform::identity_of(opened),
                        .size = opened.size_bytes};
}

Result<void> act_on_prepared_target(PreparedTarget& target, const CheckedKeeper& keeper,
                                    const DuplicateActSettings& settings) {
  // Keep-newest and keep-oldest end in the same removal as delete: the kept copy is already chosen
  // by the time this is called.
  switch (settings.action) {
    case DuplicateAction::scan:
    case DuplicateAction::report:
      return {};
    case DuplicateAction::move:
    case DuplicateAction::delete_copies:
    case DuplicateAction::keep_newest:
    case DuplicateAction::keep_oldest:
      break;
  }
  // Checked again because time may pass between preparing and acting, and removing the target
  // after the keeper was rewritten could lose the last copy of the content.
  if (!is_keeper_unchanged(keeper)) {
    return make_error(kChanged);
  }
  if (settings.action == DuplicateAction::move) {
    return move_prepared(target, settings);
  }
  return remove_prepared(target);
}

Result<void> apply_duplicate_action(const fs::path& target, const CheckedKeeper& keeper,
                                    const DuplicateActSettings& settings) {
  // Returns before any check, so scan and report read no file and succeed even for a target that
  // is missing.
  if (settings.action == DuplicateAction::scan || settings.action == DuplicateAction::report) {
    return {};
  }
  Result<PreparedTarget> prepared = prepare_duplicate_target(target, keeper, settings);
  if (!prepared) {
    return make_error(prepared.error());
  }
  return act_on_prepared_target(*prepared, keeper, settings);
}

}  // namespace corvanthel::tools
