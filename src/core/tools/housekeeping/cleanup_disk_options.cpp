// Reading the disk clean-up options and gathering its scan locations.
#include "core/tools/housekeeping/cleanup_disk_options.hpp"

#include <array>
#include <set>

#include "core/platform/file_actions.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/mounts.hpp"
#include "core/platform/protected_paths.hpp"
#include "core/text.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// The only action the scan accepts. Its choice carries no code, because read_cleanup_disk_options
// never reads the action back.
constexpr jobs::OptionChoice kScanActionChoices[] = {{"scan"}};

// "normal" is a second spelling of balanced: both give the same code, so a request for "normal" is
// named "balanced" in the plan text.
constexpr jobs::OptionChoice kScanPresetChoices[] = {
    {"fast", static_cast<int>(CleanupDiskPreset::fast)},
    {"balanced", static_cast<int>(CleanupDiskPreset::balanced)},
    {"normal", static_cast<int>(CleanupDiskPreset::balanced)},
    {"deep", static_cast<int>(CleanupDiskPreset::deep)},
};

// "scan_preset", else the request's preset; "extra_roots" a comma list.
constexpr jobs::OptionDeclaration kCleanupDiskOptions[] = {
    {.key = "action",
     .kind = jobs::OptionKind::choice,
     .choices = kScanActionChoices,
     .refusal = "Cleanup Disk only supports scan jobs."},
    {.key = "scan_preset",
     .kind = jobs::OptionKind::choice,
     .source = jobs::OptionSource::options_then_preset,
     .choices = kScanPresetChoices,
     .default_code = static_cast<int>(CleanupDiskPreset::balanced),
     .refusal = "Unknown cleanup disk scan preset '{}'."},
    {.key = "extra_roots"},
};

// These mounts name a server or share as their source instead of a "/dev/" path, so
// is_scanned_file_system recognises them by exact type name.
constexpr std::array<std::string_view, 5> kNetworkFileSystems = {"nfs", "nfs4", "cifs", "smb3",
                                                                 "fuse.sshfs"};

// Links are resolved so that two spellings of one folder give one key. A path that cannot be
// resolved keeps its own text as the key.
std::string comparison_key(const fs::path& path) {
  const fs::path resolved = platform::canonical_path(path).value_or(path);
  return text::replace_all(text::path_to_text(resolved), "\\", "/");
}

// Keeps the order in which locations are added and drops repeats. The first label wins: an extra
// root that is also the home folder stays "Home" under the deep preset, because home was added
// before it.
class LocationList {
 public:
  void add(const fs::path& path, std::string label) {
    // insert reports whether the key was new, so one lookup both tests and records it. The stored
    // path is the one given, not the resolved one.
    if (keys_.insert(comparison_key(path)).second) {
      locations_.push_back(CleanupLocation{.path = path, .label = std::move(label)});
    }
  }
  // A folder the platform cannot name is left out without an error.
  void add_known(platform::KnownFolder folder, const char* label) {
    if (auto path = platform::known_folder(folder)) {
      add(*path, label);
    }
  }
  bool empty() const { return locations_.empty(); }
  // Moves the list out while keys_ stays filled, so this must be the last call on the object.
  std::vector<CleanupLocation> take() { return std::move(locations_); }

 private:
  std::set<std::string> keys_;
  std::vector<CleanupLocation> locations_;
};

bool is_scanned_file_system(const platform::MountEntry& mount) {
  // Must come before the "/dev/" test: squashfs images are usually mounted from loop devices such
  // as /dev/loop3 and would pass it.
  if (mount.file_system_type == "squashfs") {
    return false;
  }
  if (text::starts_with(mount.source, "/dev/")) {
    return true;
  }
  for (std::string_view type : kNetworkFileSystems) {
    if (mount.file_system_type == type) {
      return true;
    }
  }
  // Memory and kernel file systems such as tmpfs and proc end here, having neither a device path
  // nor a listed type.
  return false;
}

}  // namespace

std::uint64_t walk_budget(CleanupDiskPreset preset) {
  switch (preset) {
    case CleanupDiskPreset::fast:
      return 50'000;
    case CleanupDiskPreset::balanced:
      return 500'000;
    case CleanupDiskPreset::deep:
      break;
  }
  // Deep leaves the switch to reach this return, so the switch needs no default and every path
  // still returns a value.
  return 2'000'000;
}

std::string_view preset_plan_name(CleanupDiskPreset preset) {
  switch (preset) {
    case CleanupDiskPreset::fast:
      return "fast";
    case CleanupDiskPreset::balanced:
      return "balanced";
    case CleanupDiskPreset::deep:
      break;
  }
  return "deep";
}

std::span<const jobs::OptionDeclaration> cleanup_disk_option_declarations() {
  return kCleanupDiskOptions;
}

Result<CleanupDiskOptions> read_cleanup_disk_options(const jobs::JobRequest& request) {
  const jobs::JobOptions read = jobs::read_job_options(request, kCleanupDiskOptions);
  // The declared choices are checked before any value is read, so an unknown preset ends here with
  // its refusal text.
  if (auto checked = read.check(); !checked) {
    return std::move(checked).take_error();
  }
  CleanupDiskOptions options;
  options.preset = read.choice<CleanupDiskPreset>("scan_preset");
  if (read.is_sent("extra_roots")) {
    for (std::string& piece : text::split_comma_list(read.text("extra_roots"))) {
      options.extra_roots.emplace_back(std::move(piece));
    }
  }
  return options;
}

// The last usable part wins: "/srv/media/" is walked as "/", "srv", "media" and an empty part,
// giving "media". A bare "/" leaves no name, and a path ending in ".." names no folder of its own,
// so both give the fallback.
std::string last_name_or(const fs::path& path, std::string_view fallback) {
  std::string name;
  for (const fs::path& part : path) {
    const std::string piece = part.string();
    if (!piece.empty() && piece != "/" && piece != ".") {
      name = piece;
    }
  }
  if (name.empty() || name == ".." || !text::is_valid_utf8(name)) {
    return std::string(fallback);
  }
  return name;
}

std::vector<fs::path> mounted_scan_roots() {
  std::vector<fs::path> roots;
  for (const platform::MountEntry& mount : platform::mounted_file_systems()) {
    // "/" is skipped because cleanup_disk_locations adds it itself, just before these roots.
    if (mount.mount_point == "/" || !is_scanned_file_system(mount) ||
        platform::is_protected_path(mount.mount_point)) {
      continue;
    }
    if (platform::status_following(mount.mount_point).kind != platform::FileKind::directory) {
      continue;
    }
    roots.push_back(mount.mount_point);
  }
  return roots;
}

// The order of the calls decides both the scan order and the label a repeated folder keeps, so the
// named folders come before home, "/" and the mounts.
std::vector<CleanupLocation> cleanup_disk_locations(CleanupDiskPreset preset,
                                                    const std::vector<fs::path>& extra_roots) {
  using platform::KnownFolder;
  LocationList list;
  list.add_known(KnownFolder::desktop, "Desktop");
  list.add_known(KnownFolder::downloads, "Downloads");
  if (preset != CleanupDiskPreset::fast) {
    list.add_known(KnownFolder::documents, "Documents");
    list.add_known(KnownFolder::pictures, "Pictures");
    list.add_known(KnownFolder::videos, "Movies");
    list.add_known(KnownFolder::music, "Music");
    if (auto local = platform::local_app_data_dir()) {
      list.add(*local, last_name_or(*local, "Caches"));
    }
  }
  const auto home = platform::home_dir();
  if (preset == CleanupDiskPreset::deep) {
    if (home) {
      list.add(*home, "Home");
    }
    list.add("/", "/");
    for (const fs::path& root : mounted_scan_roots()) {
      list.add(root, text::path_to_text(root));
    }
  }
  // Extra roots apply to every preset and come last, so one that repeats an earlier location adds
  // nothing.
  for (const fs::path& root : extra_roots) {
    if (!root.empty()) {
      list.add(root, last_name_or(root, "Network folder"));
    }
  }
  // Reached with an empty list when no known folder was found and no extra root was given. Deep
  // never needs this, as it has added "/".
  if (list.empty() && home) {
    list.add(*home, "Home");
  }
  return list.take();
}

Result<std::string> plan_cleanup_disk_scan(const CleanupDiskOptions& options) {
  // Counts the list after repeats are dropped. One location reads "1 location"; zero or several
  // take the "s".
  const std::size_t count = cleanup_disk_locations(options.preset, options.extra_roots).size();
  return "Scan disk using a " + std::string(preset_plan_name(options.preset)) + " preset across " +
         std::to_string(count) + " location" + (count == 1 ? "" : "s") + ".";
}

}  // namespace corvanthel::tools
