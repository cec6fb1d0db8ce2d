// Disk clean-up options, scan locations per preset (known folders, application data, mounts,
// extra roots, de-duplication) and the dry-run plan text.
#include "core/tools/housekeeping/cleanup_disk_options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/mounts.hpp"
#include "core/tools/housekeeping/cleanup_disk.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// A preset can come by two routes, the "scan_preset" option and the request's own preset field;
// keeping them apart lets a case set either or both.
jobs::JobRequest request_with(std::map<std::string, std::string> options,
                              std::optional<std::string> preset = std::nullopt) {
  jobs::JobRequest request;
  request.tool_id = "cleanup_disk";
  request.options = std::move(options);
  request.preset = std::move(preset);
  return request;
}

// Replaces the mount list for the whole process while it lives and goes back to the default at the
// end. Copying is ruled out because the end of a copy would remove the list while the first object
// was still in use.
class ScopedMountList {
 public:
  explicit ScopedMountList(std::vector<platform::MountEntry> mounts) {
    // The list is captured by value, since the provider is called after the constructor's argument
    // has gone.
    platform::set_mount_list_provider([mounts] { return mounts; });
  }
  ~ScopedMountList() { platform::set_mount_list_provider(nullptr); }
  ScopedMountList(const ScopedMountList&) = delete;
  ScopedMountList& operator=(const ScopedMountList&) = delete;
};

// Writes each location as "label=path", with the path shortened when it lies below the base. With
// the base /s, /s/home/Desktop becomes "home/Desktop", while "/" gives ".." and is written in
// full. The comparison is on the text alone, so a path that does not exist can be described too.
std::vector<std::string> described(const std::vector<CleanupLocation>& locations,
                                   const fs::path& base) {
  std::vector<std::string> out;
  for (const CleanupLocation& location : locations) {
    const fs::path relative = location.path.lexically_relative(base);
    // The relative path is empty when the two have no relation, such as one absolute and one not.
    // That has to be tested first, because an empty path has no first part to read.
    const bool is_below = !relative.empty() && *relative.begin() != "..";
    out.push_back(location.label + "=" + (is_below ? relative.string() : location.path.string()));
  }
  return out;
}

TEST(CleanupDiskOptionsTest, ReadsActionPresetAndExtraRoots) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> options;
    std::optional<std::string> preset;
    // Left empty when the options must be refused; the case then gives the error text.
    std::optional<CleanupDiskPreset> expected;
    std::string error;
    std::vector<std::string> roots;
  };
  // The action is judged first: "cleanup" together with an unknown preset gives the error about
  // the action. A "scan_preset" that is present wins even when it is empty, and it is matched
  // exactly, so " fast" is refused. Roots are treated more freely: each piece is trimmed, the wide
  // blank U+3000 included, and empty pieces are dropped. The repeated "/data/a" stays, as repeats
  // are removed only when the locations are listed.
  const std::vector<Case> cases = {
      {.name = "nothing given", .expected = CleanupDiskPreset::balanced},
      {.name = "scan action",
       .options = {{"action", "scan"}},
       .expected = CleanupDiskPreset::balanced},
      {.name = "other action",
       .options = {{"action", "cleanup"}, {"scan_preset", "nope"}},
       .error = "Cleanup Disk only supports scan jobs."},
      {.name = "capital Deep",
       .options = {{"scan_preset", "Deep"}},
       .error = "Unknown cleanup disk scan preset 'Deep'."},
      {.name = "empty scan_preset wins over the request's",
       .options = {{"scan_preset", ""}},
       .preset = "fast",
       .error = "Unknown cleanup disk scan preset ''."},
      {.name = "padded",
       .options = {{"scan_preset", " fast"}},
       .error = "Unknown cleanup disk scan preset ' fast'."},
      {.name = "normal",
       .options = {{"scan_preset", "normal"}},
       .expected = CleanupDiskPreset::balanced},
      {.name = "request preset", .preset = "deep", .expected = CleanupDiskPreset::deep},
      {.name = "scan_preset over request",
       .options = {{"scan_preset", "fast"}},
       .preset = "deep",
       .expected = CleanupDiskPreset::fast},
      {.name = "commas and blanks only",
       .options = {{"extra_roots", " , ,\u3000, "}},
       .expected = CleanupDiskPreset::balanced},
      {.name = "split at every comma, trimmed, kept in order",
       .options = {{"extra_roots", "/data/a,b , /data/a\t,"}},
       .expected = CleanupDiskPreset::balanced,
       .roots = {"/data/a", "b", "/data/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<CleanupDiskOptions> options =
        read_cleanup_disk_options(request_with(c.options, c.preset));
    if (!c.expected) {
      ASSERT_FALSE(options);
      EXPECT_EQ(options.error(), c.error);
      continue;
    }
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->preset, *c.expected);
    std::vector<std::string> roots;
    for (const fs::path& root : options->extra_roots) {
      roots.push_back(root.string());
    }
    EXPECT_EQ(roots, c.roots);
  }
}

TEST(CleanupDiskLocationsTest, PresetsListTheirFoldersInOrderOnce) {
  testing::SandboxedApp app;
  const fs::path home = app.home();
  // Known folders are listed only when they exist, so they are made before the scan locations are
  // asked for.
  for (const char* name : {"Desktop", "Downloads", "Documents", "Pictures", "Videos", "Music"}) {
    fs::create_directories(home / name);
  }
  fs::create_directories(app.root() / "local");
  fs::create_directories(app.root() / "usb");
  fs::create_directories(app.root() / "share");
  testing::write_file(app.root() / "single-file", "x");
  // Another path to a folder that is already listed. As an extra root it must be dropped, which
  // takes more than comparing the text of the paths.
  fs::create_directory_symlink(home / "Downloads", app.root() / "downloads-link");
  // Of these entries the deep preset expects only "/", the usb folder and the share. The usb mount
  // is given twice to show that it is listed once, and single-file is a mount point that is not a
  // folder.
  const ScopedMountList mounts({
      {.mount_point = "/", .file_system_type = "ext4", .source = "/dev/vda"},
      {.mount_point = "/boot", .file_system_type = "ext4", .source = "/dev/vda1"},
      {.mount_point = "/proc", .file_system_type = "proc", .source = "proc"},
      {.mount_point = app.root() / "snap", .file_system_type = "squashfs", .source = "/dev/loop0"},
      {.mount_point = app.root() / "usb", .file_system_type = "vfat", .source = "/dev/sdb1"},
      {.mount_point = app.root() / "ram", .file_system_type = "tmpfs", .source = "tmpfs"},
      {.mount_point = app.root() / "single-file", .file_system_type = "ext4", .source = "/dev/vda"},
      {.mount_point = app.root() / "share", .file_system_type = "nfs4", .source = "srv:/x"},
      {.mount_point = app.root() / "usb", .file_system_type = "vfat", .source = "/dev/sdb1"},
  });
  // "/" shows how the order decides the label. In fast and balanced it is new and becomes "Network
  // folder"; in deep the mount list has already given it, so the extra one is dropped. "gone" does
  // not exist and is listed all the same.
  const std::vector<fs::path> extra = {app.root() / "downloads-link", "/", app.root() / "gone"};

  struct Case {
    const char* name;
    CleanupDiskPreset preset;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"fast",
       CleanupDiskPreset::fast,
       {"Desktop=home/Desktop", "Downloads=home/Downloads", "Network folder=/", "gone=gone"}},
      {"balanced",
       CleanupDiskPreset::balanced,
       {"Desktop=home/Desktop", "Downloads=home/Downloads", "Documents=home/Documents",
        "Pictures=home/Pictures", "Movies=home/Videos", "Music=home/Music", "local=local",
        "Network folder=/", "gone=gone"}},
      {"deep",
       CleanupDiskPreset::deep,
       {"Desktop=home/Desktop", "Downloads=home/Downloads", "Documents=home/Documents",
        "Pictures=home/Pictures", "Movies=home/Videos", "Music=home/Music", "local=local",
        "Home=home", "/=/", (app.root() / "usb").string() + "=usb",
        (app.root() / "share").string() + "=share", "gone=gone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(described(cleanup_disk_locations(c.preset, extra), app.root()), c.expected);
  }
}

// Uses the balanced preset because fast leaves application data out. The sandbox has none of the
// known folders here, so this one location is the whole list, and it is listed whether or not it
// exists.
TEST(CleanupDiskLocationsTest, ApplicationDataLocationAndItsLabel) {
  testing::SandboxedApp app;
  struct Case {
    const char* name;
    std::optional<std::string> local;
    std::optional<std::string> xdg;
    std::string expected;
  };
  const std::string home = app.home().string();
  // LOCALAPPDATA comes first, then XDG_DATA_HOME, then .local/share in the home folder. A value
  // that is not valid text, like the one with the byte 0xff, or a relative XDG path is passed over
  // for the next. The label is the last name of the path; "/" has none and gets "Caches".
  const std::vector<Case> cases = {
      {"LOCALAPPDATA", "/x/AppData/Local", "/xdg/data", "Local=/x/AppData/Local"},
      {"LOCALAPPDATA without a last name", "/", std::nullopt, "Caches=/"},
      {"LOCALAPPDATA not valid text", "/x/\xff", "/xdg/data", "data=/xdg/data"},
      {"XDG_DATA_HOME relative", std::nullopt, "rel/data", "share=" + home + "/.local/share"},
      {"neither", std::nullopt, std::nullopt, "share=" + home + "/.local/share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ScopedEnv local("LOCALAPPDATA", c.local);
    const testing::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    // Nothing lies below this base, so each path is written in full.
    EXPECT_EQ(described(cleanup_disk_locations(CleanupDiskPreset::balanced, {}), "/nowhere"),
              std::vector<std::string>{c.expected});
  }
}

// The home folder is a fallback in the fast preset, used only when nothing else was found. Without
// HOME the list is empty.
TEST(CleanupDiskLocationsTest, WithNothingElseTheHomeFolder) {
  testing::SandboxedApp app;
  EXPECT_EQ(described(cleanup_disk_locations(CleanupDiskPreset::fast, {}), app.root()),
            std::vector<std::string>{"Home=home"});
  const testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_TRUE(cleanup_disk_locations(CleanupDiskPreset::fast, {}).empty());
}

TEST(CleanupDiskDryRunTest, NamesThePresetAndCountsLocations) {
  testing::SandboxedApp app;
  fs::create_directories(app.home() / "Desktop");
  fs::create_directories(app.home() / "Downloads");
  // Leaves the application data location to the other sources, so the count for balanced does not
  // depend on this variable.
  const testing::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  struct Case {
    const char* name;
    jobs::JobRequest request;
    std::string expected;
  };
  // Fast counts Desktop and Downloads; balanced adds application data, which makes 3. The plan
  // names the preset that was understood, so "normal" is shown as balanced.
  const std::vector<Case> cases = {
      {"fast", request_with({{"scan_preset", "fast"}}),
       "Scan disk using a fast preset across 2 locations."},
      {"normal reads as balanced", request_with({{"scan_preset", "normal"}}),
       "Scan disk using a balanced preset across 3 locations."},
      {"an option error", request_with({{"action", "delete"}}),
       "Cleanup Disk only supports scan jobs."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> plan = cleanup_disk_tool().dry_run(c.request);
    // Puts the plan or the error into one text, so both kinds of case share a single comparison.
    EXPECT_EQ(plan ? *plan : plan.error(), c.expected);
  }
  // Leaves Desktop alone, to check that a count of one is written as "location" without the s.
  fs::remove(app.home() / "Downloads");
  EXPECT_EQ(*cleanup_disk_tool().dry_run(request_with({{"scan_preset", "fast"}})),
            "Scan disk using a fast preset across 1 location.");
}

}  // namespace
}  // namespace corvanthel::tools
