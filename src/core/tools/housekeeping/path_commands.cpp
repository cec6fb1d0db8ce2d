// The path commands. Removals reach the item from the folder its scan started at (or from "/")
// without following any link, and act on entries of open folders only, each while it is still
// the entry that was checked.
#include "core/tools/housekeeping/path_commands.hpp"

#include <chrono>
#include <cstdio>

#include "core/jobs/job_history.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/platform/detached_launch.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/process.hpp"
#include "core/platform/protected_paths.hpp"
#include "core/platform/tree_walk.hpp"
#include "core/saturating.hpp"
#include "core/state/activity_history.hpp"
#include "core/text.hpp"
#include "core/tools/housekeeping/cleanup_disk.hpp"
#include "core/tools/housekeeping/duplicate_actions.hpp"
#include "core/tools/housekeeping/scanned_roots.hpp"
#include "core/tools/housekeeping/tree_removal.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using platform::FileKind;

constexpr const char* kNotAFile = "Path is not a file.";
constexpr const char* kProtectedFile = "This file is protected and cannot be deleted.";
constexpr const char* kProtectedFolder = "This folder is protected and cannot be emptied.";
constexpr const char* kGone = "Path no longer exists.";
constexpr auto kShowItemsWait = std::chrono::seconds(3);

Error system_error(int error_number) {
  return make_error(platform::system_error_text(error_number));
}

// "Could not {act} '{path}': {reason}." for a failure met while emptying a folder.
Error path_error(std::string_view act, const fs::path& path, std::string reason) {
  if (!reason.empty() && reason.back() != '.') {
    reason += '.';
  }
  return make_error("Could not " + std::string(act) + " '" + text::path_to_text(path) +
                    "': " + reason);
}

std::size_t name_count(const fs::path& path) {
  std::size_t count = 0;
  for (const fs::path& part : path) {
    if (part != path.root_name() && part != path.root_directory() && !part.empty()) {
      ++count;
    }
  }
  return count;
}

// The ShowItems call; true when gdbus ran and answered success within the wait.
bool show_items(const fs::path& program, const fs::path& absolute_path) {
  Result<platform::Process> process = platform::Process::spawn(platform::ProcessSpec{
      .program = program,
      .args = {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
               "/org/freedesktop/FileManager1", "--method",
               "org.freedesktop.FileManager1.ShowItems", "['" + file_uri(absolute_path) + "']", ""},
      .current_dir = std::nullopt,
  });
  if (!process) {
    return false;
  }
  platform::UniqueFd out = process->take_stdout();
  platform::UniqueFd err = process->take_stderr();
  std::string out_bytes;
  std::string err_bytes;
  const Result<bool> ended = platform::read_both_to_end(
      *process, out, err, out_bytes, err_bytes, std::chrono::steady_clock::now() + kShowItemsWait);
  if (!ended || !*ended) {
    process->stop();
    return false;
  }
  const Result<platform::ExitStatus> status = process->wait();
  return status && status->exit_code == 0;
}

// Sums what the open folder holds: files and other leaves at their size, links and mount
// points 0. Any unreadable entry or folder answers its text, naming it.
Result<std::int64_t> measure_open_folder(const platform::FileHandle& folder) {
  std::int64_t total = 0;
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
  const std::uint64_t device = platform::status_of(root).device;
  const RemovalRules rules{
      .is_kept =
          [device](const platform::FileStatus& status) {
            return status.kind == FileKind::directory && status.device != device;
          },
      .refusal = nullptr,
      .cancel = nullptr,
  };
  auto names = platform::list_entry_names(root);
  if (!names) {
    return path_error("read", root.path(), platform::system_error_text(names.error_number));
  }
  std::int64_t removed = 0;
  for (const std::string& name : *names) {
    const fs::path path = root.path() / name;
    if (platform::is_protected_location(path)) {
      continue;
    }
    const platform::FileStatus status = platform::status_at(root, name);
    if (status.kind == FileKind::none) {
      return path_error("read", path, platform::system_error_text(status.error_number));
    }
    Result<RemovedTree> tree = remove_entry_tree(root, name, status, rules);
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

std::int64_t stat_paths(const std::vector<fs::path>& paths) {
  std::int64_t total = 0;
  for (const fs::path& path : paths) {
    if (platform::status_following(path).kind != FileKind::regular) {
      continue;
    }
    const platform::FileStatus status = platform::status_following(path);
    if (status.kind != FileKind::none) {
      total = saturating_add(total, saturating_signed(status.size_bytes));
    }
  }
  return total;
}

std::string file_uri(const fs::path& absolute_path) {
  std::string uri = "file://";
  for (const char byte : absolute_path.native()) {
    const auto value = static_cast<unsigned char>(byte);
    const bool is_kept = (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z') ||
                         (value >= '0' && value <= '9') || value == '-' || value == '.' ||
                         value == '_' || value == '~' || value == '/';
    if (is_kept) {
      uri.push_back(byte);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", value);
      uri += escaped;
    }
  }
  return uri;
}

Result<void> reveal_path_in_folder(const fs::path& path) {
  if (platform::status_following(path).kind == FileKind::none) {
    return make_error(kGone);
  }
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) {
    return make_error(kGone);
  }
  if (const auto gdbus = platform::find_executable_on_path("gdbus");
      gdbus && show_items(*gdbus, absolute)) {
    return {};
  }
  const auto opener = platform::find_executable_on_path("xdg-open");
  if (!opener) {
    return system_error(ENOENT);
  }
  const fs::path holder = absolute.has_parent_path() ? absolute.parent_path() : absolute;
  return platform::launch_detached(platform::DetachedLaunch{
      .program = *opener, .args = {holder.string()}, .watches_this_process = false});
}

bool is_folder_refused_for_emptying(const fs::path& path) {
  if (platform::is_protected_location(path)) {
    return true;
  }
  const fs::path form = platform::canonical_path(path).value_or(path);
  if (name_count(form) < 2) {
    return true;
  }
  if (const auto home = platform::home_dir()) {
    const fs::path home_form = platform::canonical_path(*home).value_or(*home);
    if (form == home_form || form == home_form / "Library") {
      return true;
    }
  }
  return false;
}

Result<CleanupDiskActionResult> cleanup_disk_delete_file(const std::string& path_text,
                                                         state::ActivityKinds kinds) {
  const fs::path path(path_text);
  const platform::FileStatus checked = platform::status_following(path);
  if (checked.kind != FileKind::regular) {
    return make_error(kNotAFile);
  }
  if (platform::is_protected_location(path)) {
    return make_error(kProtectedFile);
  }
  const fs::path lexical = lexical_form(path);
  const std::string name = lexical.filename().string();
  if (name.empty() || name == "." || name == ".." || !lexical.has_parent_path()) {
    return make_error(kNotAFile);
  }
  Result<platform::FileHandle> folder =
      open_scanned_folder(lexical.parent_path(),
                          {.done = "deleted", .missing = kNotAFile, .names_failed_path = false});
  if (!folder) {
    return std::move(folder).take_error();
  }
  const platform::FileStatus entry = platform::status_at(*folder, name);
  const platform::FileIdentity identity = platform::identity_of(entry);
  if (entry.kind == FileKind::symlink) {
    if (Result<void> removed = remove_link_entry(*folder, name, identity); !removed) {
      return std::move(removed).take_error();
    }
  } else {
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
  const Result<std::int64_t> before = measure_open_folder(*folder);
  if (!before) {
    return make_error(before.error());
  }
  const Result<std::int64_t> removed = empty_open_folder(*folder);
  if (!removed) {
    return make_error(removed.error());
  }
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
  const jobs::FinishedRun run{
      .id = "cleanup-disk-" + seconds + "-" + std::to_string(path_text.size()),
      .started_at = seconds,
      .completed_at = seconds,
      .input_count = 1,
  };
  return jobs::record_activity(&cleanup_disk_tool(), run, action, kinds);
}

Result<Json> stat_paths_command(const commands::CommandContext& /*context*/,
                                const commands::CommandArgs& args) {
  Result<std::vector<std::string>> texts = args.paths_naming_files("paths");
  if (!texts) {
    return std::move(texts).take_error();
  }
  const std::vector<fs::path> paths(texts->begin(), texts->end());
  return Json(stat_paths(paths));
}

Result<Json> reveal_path_in_folder_command(const commands::CommandContext& /*context*/,
                                           const commands::CommandArgs& args) {
  Result<std::string> path = args.path("path", kGone);
  if (!path) {
    return std::move(path).take_error();
  }
  if (Result<void> revealed = reveal_path_in_folder(*path); !revealed) {
    return std::move(revealed).take_error();
  }
  return Json(nullptr);
}

Result<Json> cleanup_disk_delete_file_command(const commands::CommandContext& context,
                                              const commands::CommandArgs& args) {
  Result<std::string> path = args.path("path", kNotAFile);
  if (!path) {
    return std::move(path).take_error();
  }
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
  Result<CleanupDiskActionResult> result =
      cleanup_disk_empty_folder(*path, jobs::activity_kinds(jobs::tools_of(context)));
  if (!result) {
    return std::move(result).take_error();
  }
  return to_json(*result);
}

}  // namespace corvanthel::tools
