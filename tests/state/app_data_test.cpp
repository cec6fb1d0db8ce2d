// Where the data folder and the default save folder are, and reading and writing there.
#include "core/state/app_data.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "kit/test_kit.hpp"

namespace corvanthel::state {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The first usable variable decides. The activity folder is taken exactly as written, while the
// other places get "Corvanthel" added below them.
TEST(AppDataTest, DataFolderFollowsTheVariablesInOrder) {
  struct Case {
    const char* name;
    // An empty optional means the variable is unset, which differs from one set to empty text: an
    // empty LOCALAPPDATA still wins over HOME.
    std::optional<std::string> activity;
    std::optional<std::string> local;
    std::optional<std::string> xdg_data;
    std::optional<std::string> home;
    std::string expected;
  };
  const Case cases[] = {
      {.name = "activity dir wins", .activity = "/a", .local = "/l", .xdg_data = "/x", .home = "/h", .expected = "/a"},
      {.name = "activity dir kept untrimmed", .activity = " /a b ", .local = "/l", .home = "/h", .expected = " /a b "},
      {.name = "blank activity dir ignored", .activity = "   ", .local = "/l", .home = "/h", .expected = "/l/Corvanthel"},
      {.name = "invalid activity dir ignored", .activity = "/\xFF", .local = "/l", .expected = "/l/Corvanthel"},
      {.name = "empty LOCALAPPDATA counts", .local = "", .home = "/h", .expected = "Corvanthel"},
      {.name = "xdg data home", .xdg_data = "/x", .home = "/h", .expected = "/x/Corvanthel"},
      {.name = "relative xdg data home ignored", .xdg_data = "x", .home = "/h", .expected = "/h/.local/share/Corvanthel"},
      {.name = "home", .home = "/h", .expected = "/h/.local/share/Corvanthel"},
      {.name = "nothing set", .expected = "./.local/share/Corvanthel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four variables are set or cleared in every case, so values from the machine running the
    // tests cannot leak in. The guards last for one turn of the loop.
    ScopedEnv activity("CORVANTHEL_ACTIVITY_DIR", c.activity);
    ScopedEnv local("LOCALAPPDATA", c.local);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(app_data_dir().string(), c.expected);
  }
}

TEST(AppDataTest, DefaultSaveFolderTakesDesktopThenDownloadsThenOutputs) {
  TempDir temp;
  ScopedEnv activity("CORVANTHEL_ACTIVITY_DIR", (temp / "data").string());
  ScopedEnv home("HOME", temp.path().string());
  // Without its own configuration folder the test could pick up the user folders configured on the
  // machine. HOME is moved for the same reason, as Desktop and Downloads are looked up below it.
  ScopedEnv config("XDG_CONFIG_HOME", (temp / "config").string());

  EXPECT_EQ(default_save_dir(), temp / "data" / "outputs");
  // Asking for the folder must not create it; the answer is a path that may not exist yet.
  EXPECT_FALSE(std::filesystem::exists(temp / "data"));

  // Folders are added from the least preferred to the most preferred, so each answer has to change
  // while the earlier candidate still exists.
  std::filesystem::create_directories(temp / "Downloads");
  EXPECT_EQ(default_save_dir(), temp / "Downloads");

  std::filesystem::create_directories(temp / "Desktop");
  EXPECT_EQ(default_save_dir(), temp / "Desktop");

  // A configured user dir replaces the usual name, and counts only when it exists.
  testing::write_file(temp / "config" / "user-dirs.dirs",
                      "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  // The plain Desktop folder still exists at this point but is passed over, because the
  // configuration names another one. That one is missing, so the choice moves on to Downloads.
  EXPECT_EQ(default_save_dir(), temp / "Downloads");
  std::filesystem::create_directories(temp / "Schreibtisch");
  EXPECT_EQ(default_save_dir(), temp / "Schreibtisch");
}

TEST(AppDataTest, WriteCreatesParentsAndReadChecksUtf8) {
  testing::SandboxedApp sandbox;
  ASSERT_TRUE(write_file_creating_parents(sandbox.data_dir(), "activity/activity-log-v1.tsv", "a\n").ok());
  EXPECT_EQ(testing::read_file(sandbox.data_dir() / "activity/activity-log-v1.tsv"), "a\n");

  auto read = read_app_data_file("activity/activity-log-v1.tsv", platform::kMiB);
  ASSERT_TRUE(read.contents.has_value());
  EXPECT_EQ(*read.contents, "a\n");

  // A missing file and an unreadable one both come back without contents. The flag tells them
  // apart, so that a caller can treat the first as a fresh start and the second as an error.
  auto missing = read_app_data_file("nothing.txt", platform::kMiB);
  EXPECT_FALSE(missing.contents.has_value());
  EXPECT_TRUE(missing.is_not_found);

  testing::write_file(sandbox.data_dir() / "bad.txt", "\xFF");
  auto bad = read_app_data_file("bad.txt", platform::kMiB);
  EXPECT_FALSE(bad.contents.has_value());
  EXPECT_FALSE(bad.is_not_found);
}

// A run killed while it wrote a state file leaves the writer's temporary file beside it; the
// next write of that file removes such files of earlier runs, and only those.
TEST(AppDataTest, WriteRemovesItsOwnStaleTemporaryFiles) {
  testing::SandboxedApp sandbox;
  TempDir outside;
  const std::filesystem::path data = sandbox.data_dir();
  const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  // The time is set back after the write, since writing would make the file new again.
  const auto stale = [&](const std::filesystem::path& path, std::size_t size_bytes) {
    testing::write_file(path, std::string(size_bytes, 'x'));
    std::filesystem::last_write_time(path, an_hour_ago);
  };
  // These first two files match the pattern of two numbers after the state file's name and are
  // old, so they must go, whatever their size. The others each miss one condition: the next is too
  // new and may belong to a running writer, two lack the numbers, and one belongs to another state
  // file.
  stale(data / ".preferences-v1.txt.tmp-4242-0", 4 * platform::kMiB);
  stale(data / ".preferences-v1.txt.tmp-17-3", 10);
  testing::write_file(data / ".preferences-v1.txt.tmp-4242-1", "being written");
  stale(data / ".preferences-v1.txt.tmp-x-1", 10);
  stale(data / ".preferences-v1.txt.tmp-", 10);
  stale(data / ".activity-log-v1.tsv.tmp-4242-0", 10);
  stale(outside / "kept.txt", 10);
  // The link has a matching name and leads to an old file outside the data folder. Both the link
  // and its target must stay.
  std::filesystem::create_symlink(outside / "kept.txt", data / ".preferences-v1.txt.tmp-1-2");

  ASSERT_TRUE(write_file_creating_parents(data, "preferences-v1.txt", "theme=dark\n").ok());

  // Exactly two names are gone from the folder, the ones ending in 4242-0 and 17-3, and the new
  // state file has joined the rest.
  EXPECT_EQ(testing::file_names_in(data),
            (std::vector<std::string>{".activity-log-v1.tsv.tmp-4242-0", ".preferences-v1.txt.tmp-",
                                      ".preferences-v1.txt.tmp-1-2",
                                      ".preferences-v1.txt.tmp-4242-1",
                                      ".preferences-v1.txt.tmp-x-1", "preferences-v1.txt"}));
  EXPECT_EQ(testing::read_file(outside / "kept.txt"), std::string(10, 'x'));
}

}  // namespace
}  // namespace corvanthel::state
