// Where the program keeps its state.
#include "core/state/app_data.hpp"

#include <system_error>

#include "core/platform/environment.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/stale_files.hpp"
#include "core/text.hpp"

namespace corvanthel::state {

std::filesystem::path app_data_dir() {
  // The override is used exactly as given, without the program's name added, and wins over the
  // platform locations below.
  if (auto folder = platform::env_path("CORVANTHEL_ACTIVITY_DIR")) {
    return *folder;
  }
  if (auto local = platform::get_env("LOCALAPPDATA")) {
    return std::filesystem::path(*local) / kAppName;
  }
  // A relative value is skipped, since the folder would then change with the working directory.
  if (auto xdg = platform::get_env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg) / kAppName;
  }
  // Without HOME the result is relative to the working directory, so callers always get a path.
  // Nothing is created here; writers create the folders they need.
  std::filesystem::path base = ".";
  if (auto home = platform::get_env("HOME")) {
    base = *home;
  }
  return base / ".local" / "share" / kAppName;
}

// Has no fallback, unlike app_data_dir: a caller must handle an empty result.
std::optional<std::filesystem::path> local_app_folder() {
  if (auto local = platform::local_app_data_dir()) {
    return *local / kAppName;
  }
  return std::nullopt;
}

std::filesystem::path default_save_dir() {
  if (auto desktop = platform::known_folder(platform::KnownFolder::desktop)) {
    return *desktop;
  }
  if (auto downloads = platform::known_folder(platform::KnownFolder::downloads)) {
    return *downloads;
  }
  // The last resort when the system names neither folder; it may not exist yet.
  return app_data_dir() / "outputs";
}

platform::FileRead read_app_data_file(const std::filesystem::path& relative,
                                      std::uint64_t max_bytes) {
  platform::FileRead read =
      platform::read_whole_file(app_data_dir() / relative, {.max_bytes = max_bytes});
  if (read.contents && !text::is_valid_utf8(*read.contents)) {
    // Callers test `contents` to tell success from failure, so bad text has to be cleared and not
    // just described.
    read.contents.reset();
    read.error_text = text::kInvalidUtf8Text;
  }
  return read;
}

std::string read_failure_text(std::string_view what, const std::filesystem::path& path,
                              const platform::FileRead& read) {
  // A refusal's reason does not say which file it is about, so what was read and its path are
  // added below; other failures pass through unchanged.
  if (!read.is_refused) {
    return read.error_text;
  }
  return "Could not read " + std::string(what) + " '" + text::path_to_text(path) +
         "': " + read.error_text;
}

Result<void> write_file_creating_parents(const std::filesystem::path& folder,
                                         const std::filesystem::path& relative,
                                         std::string_view contents) {
  const std::filesystem::path target = folder / relative;
  // A bare file name has no parent folder to create.
  if (target.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) {
      return make_error(platform::system_error_text(error.value()));
    }
  }
  // Done after the folder exists and before the new write makes its own temporary file. The number
  // removed is ignored, so the cleanup cannot fail the write.
  remove_stale_write_temporaries(target);
  return platform::write_file_atomically(target, contents);
}

Result<platform::WriterLock> lock_state_file(const std::filesystem::path& folder,
                                             const std::filesystem::path& relative) {
  std::filesystem::path lock_path = folder / relative;
  // Adds to the file name instead of starting a new path component: "activity-log-v1.tsv" gives
  // "activity-log-v1.tsv.lock". Writes of the state file go to its own name, so they leave the
  // locked file alone.
  lock_path += ".lock";
  std::error_code error;
  std::filesystem::create_directories(lock_path.parent_path(), error);
  if (error) {
    return make_error(platform::system_error_text(error.value()));
  }
  auto lock = platform::wait_for_file_lock(lock_path);
  if (!lock) {
    return make_error(platform::system_error_text(lock.error_number));
  }
  return std::move(*lock);
}

std::size_t remove_stale_write_temporaries(const std::filesystem::path& target) {
  const auto started = platform::process_start_time();
  // Without a start time, leftovers cannot be told from files still being written, so nothing is
  // removed.
  if (!started) {
    return 0;
  }
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  // Matches temporaries of this target alone; those of other files in the same folder stay.
  const auto is_leftover = [&target](std::string_view name) {
    return platform::is_atomic_write_temporary(target, name);
  };
  return platform::remove_stale_files(folder, is_leftover, *started);
}

}  // namespace corvanthel::state
