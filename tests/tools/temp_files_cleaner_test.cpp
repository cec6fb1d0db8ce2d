// The temporary files cleaner: categories and their roots, options and plan, the scan, and the
// clean-up on trap trees (every byte outside the allowed roots checked afterwards).
#include "core/tools/housekeeping/temp_files_cleaner.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/platform/process.hpp"
#include "core/tools/housekeeping/temp_cleaner_categories.hpp"
#include "core/tools/housekeeping/temp_cleaner_options.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"
#include "kit/tool_requests.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

// The options as the tool's entry reads them from a request.
Result<TempFilesCleanerOptions> read_temp_options(std::map<std::string, std::string> options) {
  return read_temp_files_cleaner_request(
      testing::ToolRequest("temp_files_cleaner")({}, std::move(options)));
}

// Every entry below the folder: files with their bytes, links with their target, others by kind.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // The map sorts by relative path, so two snapshots compare equal whatever order the file system
  // lists its entries in.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string key = it->path().lexically_relative(folder).string();
    // Links come first because is_regular_file and is_directory look through a link to its target.
    // The iterator does not descend into linked folders by default, so a link stays one entry and
    // the tree behind it is not listed.
    if (it->is_symlink()) {
      out[key] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[key] = read_file(it->path());
    } else if (it->is_directory()) {
      out[key] = "/";
    } else {
      // Sockets and pipes are recorded by kind and not opened, since reading a pipe without a
      // writer would block the test.
      out[key] = "special";
    }
  }
  return out;
}

// Binding creates the socket's entry on disk, and closing the descriptor leaves it there, so the
// cleaner meets a socket file that nobody listens on. A failed ASSERT returns from this helper
// only and the calling test goes on.
void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // Strictly less, so that at least one zero byte of the cleared address remains behind the path
  // as its terminator.
  ASSERT_LT(text.size(), sizeof address.sun_path);
  std::copy(text.begin(), text.end(), address.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Sets the process-wide system temp folder for the life of the object. The destructor clears the
// setting and does not bring back an earlier one, so two of these must not overlap.
class ScopedSystemTemp {
 public:
  explicit ScopedSystemTemp(fs::path folder) { set_system_temp_dir(std::move(folder)); }
  ~ScopedSystemTemp() { set_system_temp_dir(std::nullopt); }
  // A copy would clear the setting at its own end, while the first object still relies on it.
  ScopedSystemTemp(const ScopedSystemTemp&) = delete;
  ScopedSystemTemp& operator=(const ScopedSystemTemp&) = delete;
};

// HOME, XDG_CACHE_HOME, TMPDIR, LOCALAPPDATA and the system temp folder in one sandbox.
struct TempSandbox {
  // The order of the members matters: the paths are built from the app's root and the environment
  // values from the paths. Destruction runs backwards, so the variables are restored before the
  // sandbox itself goes.
  testing::SandboxedApp app;
  fs::path temp = app.root() / "tmp";
  fs::path system = app.root() / "var-tmp";
  // The constructor does not create this folder, so a test decides which cache folders exist, and
  // a category without any has no root.
  fs::path cache = app.root() / "cache";
  fs::path outside = app.root() / "outside";
  ScopedEnv tmpdir{"TMPDIR", temp.string()};
  ScopedEnv xdg_cache{"XDG_CACHE_HOME", cache.string()};
  ScopedSystemTemp system_temp{system};
  TempSandbox() {
    fs::create_directories(temp);
    fs::create_directories(system);
    // The tests link to this folder from inside the temp folder and compare its snapshot
    // afterwards. A followed link would show up as the loss of these 500 bytes.
    write_file(outside / "precious", std::string(500, 'p'));
    fs::create_directories(outside / "folder");
  }
};

jobs::JobRequest request_with(std::map<std::string, std::string> options) {
  jobs::JobRequest request;
  request.tool_id = "temp_files_cleaner";
  request.options = std::move(options);
  return request;
}

// A list of pairs, not a map, so that one category may appear twice and the order of the entries
// is kept. Each entry needs at least one folder, because the first one also becomes root_path.
Json plan_of(const std::vector<std::pair<std::string, std::vector<fs::path>>>& entries) {
  Json plan = Json::array();
  for (const auto& [id, folders] : entries) {
    Json paths = Json::array();
    for (const fs::path& folder : folders) {
      paths.push_back(folder.string());
    }
    plan.push_back(
        {{"category_id", id}, {"root_path", folders.front().string()}, {"root_paths", paths}});
  }
  return plan;
}

// Calls the tool directly, without the job host. The ids are passed beside the plan because the
// options are refused without them, even for a clean-up.
jobs::RunResult clean(const std::string& ids, const Json& plan) {
  return temp_files_cleaner_tool().run(
      request_with(
          {{"category_ids", ids}, {"action", "cleanup"}, {"apply_plan_json", plan.dump()}}),
      jobs::JobContext{});
}

TEST(TempCategoriesTest, IdsMatchExactlyAndRootsFollowTheEnvironment) {
  TempSandbox box;
  // The lookup takes an id as it stands, with no trimming and no change of case. Spaces around ids
  // are removed earlier, when the options are read.
  EXPECT_EQ(temp_cleanup_category("user_temp")->label, "User temp folder");
  EXPECT_FALSE(temp_cleanup_category("User_temp"));
  EXPECT_FALSE(temp_cleanup_category(" user_temp"));
  std::vector<std::string> ids;
  for (const TempCategoryDefinition& category : temp_cleanup_categories()) {
    ids.emplace_back(category.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"user_temp", "system_temp", "browser_cache",
                                           "app_caches", "app_update_cache"}));

  fs::create_directories(box.cache / "mozilla" / "firefox");
  fs::create_directories(box.cache / "thumbnails");
  // The profile folder lies beside the caches and exists here, so the expected roots below would
  // no longer match if it were ever taken for a browser cache.
  fs::create_directories(box.app.home() / ".mozilla" / "firefox");
  struct Case {
    const char* id;
    std::vector<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"user_temp", {box.temp}},
      {"system_temp", {box.system}},
      {"browser_cache", {box.cache / "mozilla/firefox"}},
      {"app_caches", {box.cache / "thumbnails"}},
      {"app_update_cache", {box.app.root() / "local" / "Corvanthel" / "updates"}},
      {"other", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The update folder is expected although this test does not create it, while the browser and
    // application caches are listed with just the folders made above. An unknown id gives an empty
    // list, not an error.
    EXPECT_EQ(temp_cleanup_category_roots(c.id), c.expected);
  }
  {
    // Without TMPDIR the user temp folder falls back to /tmp. The inner block ends the change
    // before the next checks.
    const ScopedEnv no_tmpdir("TMPDIR", std::nullopt);
    EXPECT_EQ(temp_cleanup_category_roots("user_temp"), std::vector<fs::path>{"/tmp"});
  }
  // A relative XDG_CACHE_HOME is ignored and the cache is looked for in .cache below the home
  // folder. Used as it stands, it would depend on the current directory.
  const ScopedEnv relative_cache("XDG_CACHE_HOME", "relative");
  fs::create_directories(box.app.home() / ".cache" / "mesa_shader_cache");
  EXPECT_EQ(temp_cleanup_category_roots("app_caches"),
            std::vector<fs::path>{box.app.home() / ".cache" / "mesa_shader_cache"});
  // With the relative cache setting still in force there is now no base folder at all. The result
  // has to be empty, as a path built from an empty home could point anywhere.
  const ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_TRUE(temp_cleanup_category_roots("browser_cache").empty());
  EXPECT_TRUE(temp_cleanup_category_roots("app_caches").empty());
}

// Each case gives one set of options and either the refusal or the values read. A bad preset is
// reported even when the ids are missing too, and missing ids are reported even for a clean-up
// without a plan.
TEST(TempOptionsTest, ReadsInTheOrderOfItsRefusals) {
  TempSandbox box;
  struct Case {
    const char* name;
    std::map<std::string, std::string> options;
    // The fields after this one describe accepted options, and their defaults are those of a
    // request that names neither action, preset nor plan.
    std::string error;  // empty: accepted
    std::vector<std::string> ids = {};
    TempCleanerAction action = TempCleanerAction::scan;
    TempScanPreset preset = TempScanPreset::normal;
    std::size_t plan_size = 0;
  };
  // Presets and actions are trimmed and lowered, so " DEEP " is deep and " Plan" is refused as
  // 'plan', while ids keep their case. Ids are split at commas and empty parts dropped, so " ,
  // user_temp ,, " leaves one id. The three-entry plan mixes one object, whose unknown key is
  // ignored, with two arrays, one of them carrying a list of further folders.
  const std::vector<Case> cases = {
      {"commas and spaces around one id",
       {{"category_ids", " , user_temp ,, "}},
       "",
       {"user_temp"}},
      {"repeats stay", {{"category_ids", "user_temp,user_temp"}}, "", {"user_temp", "user_temp"}},
      {"capital U", {{"category_ids", "User_temp"}}, "Unknown category 'User_temp'."},
      {"no ids", {{"category_ids", " , "}}, "Choose at least one category to scan."},
      {"absent ids, even for a clean-up",
       {{"action", "cleanup"}},
       "Choose at least one category to scan."},
      {"DEEP",
       {{"category_ids", "user_temp"}, {"scan_preset", " DEEP "}},
       "",
       {"user_temp"},
       TempCleanerAction::scan,
       TempScanPreset::deep},
      {"preset first", {{"scan_preset", "full"}}, "Unknown scan preset 'full'."},
      {"Cleanup",
       {{"category_ids", "user_temp"}, {"action", "Cleanup"}},
       "",
       {"user_temp"},
       TempCleanerAction::cleanup},
      {"plan is no action",
       {{"category_ids", "user_temp"}, {"action", " Plan"}},
       "Unknown temp cleaner action 'plan'."},
      {"spaces are no plan",
       {{"category_ids", "user_temp"}, {"apply_plan_json", "  "}},
       "",
       {"user_temp"}},
      {"[] is an empty plan",
       {{"category_ids", "user_temp"}, {"apply_plan_json", "[]"}},
       "",
       {"user_temp"}},
      {"both element forms",
       {{"category_ids", "user_temp"},
        {"apply_plan_json",
         R"([{"category_id":"user_temp","root_path":"/a","extra":[1]},["user_temp","/b"],)"
         R"(["user_temp","/c",["/d","/e"]]])"}},
       "",
       {"user_temp"},
       TempCleanerAction::scan,
       TempScanPreset::normal,
       3},
      {"an unknown id after the plan",
       {{"category_ids", "user_temp,nope"}, {"apply_plan_json", "[]"}},
       "Unknown category 'nope'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<TempFilesCleanerOptions> options = read_temp_options(c.options);
    if (!c.error.empty()) {
      ASSERT_FALSE(options);
      EXPECT_EQ(options.error(), c.error);
      // A refusal holds no options, so the checks on values below apply to accepted cases only.
      continue;
    }
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->category_ids, c.ids);
    EXPECT_EQ(options->action, c.action);
    EXPECT_EQ(options->scan_preset, c.preset);
    EXPECT_EQ(options->plan_entries.size(), c.plan_size);
  }
}

// A plan is read strictly: a null list, a repeated key, a number for an id, an array that is too
// short, text after the end and an object in place of the list are all refused.
TEST(TempOptionsTest, PlanFaultsAreRefusedWithThePlace) {
  struct Case {
    const char* plan;
    std::string error;
  };
  // Lines and columns count from 1 and point at the brace that closes the incomplete object. On
  // the second line of the first plan, "root_paths" takes 12 columns, the colon and the two
  // brackets bring it to 15, and the brace is column 16. Cases with an empty error pin only the
  // prefix of the message.
  const std::vector<Case> cases = {
      {R"([{"category_id":"user_temp",)"
       "\n"
       R"("root_paths":[]}])",
       "missing field `root_path` at line 2 column 16"},
      {R"([{"root_path":"/a"}])", "missing field `category_id` at line 1 column 19"},
      {R"([{"category_id":"user_temp","root_path":"/a","root_paths":null}])", ""},
      {R"([{"category_id":"user_temp","root_path":"/a","root_path":"/b"}])", ""},
      {R"([{"category_id":7,"root_path":"/a"}])", ""},
      {R"([["user_temp"]])", ""},
      {R"([] [])", ""},
      {R"({"category_id":"user_temp","root_path":"/a"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    const Result<TempFilesCleanerOptions> options = read_temp_options(
        {{"category_ids", "user_temp"}, {"apply_plan_json", c.plan}});
    ASSERT_FALSE(options);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(options.error().rfind("Could not read cleanup plan: ", 0), 0U) << options.error();
    if (!c.error.empty()) {
      EXPECT_EQ(options.error(), "Could not read cleanup plan: " + c.error);
    }
  }
}

TEST(TempOptionsTest, AllowedRootsOnlyForCategoriesWithRoots) {
  TempSandbox box;
  const Result<TempFilesCleanerOptions> options =
      read_temp_options({{"category_ids", "browser_cache,user_temp"}});
  ASSERT_TRUE(options);
  // No browser cache folder exists in this sandbox, so the category has no key at all, not a key
  // with an empty list. The clean-up later reports such a category as unknown.
  EXPECT_FALSE(options->allowed_roots.contains("browser_cache"));
  EXPECT_EQ(options->allowed_roots.at("user_temp"), std::vector<fs::path>{box.temp});
}

// A clean-up with a plan counts the entries of the plan, and a scan counts the requested ids and
// ignores a plan sent along. A clean-up without a plan is described as a scan.
TEST(TempDryRunTest, CountsEntriesOrCategories) {
  TempSandbox box;
  // One category listed twice makes the two counts differ: two entries, but a single id in the
  // first request.
  const std::string two = plan_of({{"user_temp", {box.temp}}, {"user_temp", {box.temp}}}).dump();
  struct Case {
    std::map<std::string, std::string> options;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{{"category_ids", "user_temp"}, {"action", "cleanup"}, {"apply_plan_json", two}},
       "Clean up 2 temporary storage categories."},
      {{{"category_ids", "user_temp"}, {"action", "cleanup"}},
       "Scan 1 temporary storage category using a normal scan."},
      {{{"category_ids", "user_temp,app_caches"},
        {"scan_preset", "shallow"},
        {"apply_plan_json", two}},
       "Scan 2 temporary storage categories using a shallow scan."},
      {{{"category_ids", ""}}, "Choose at least one category to scan."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const Result<std::string> text = temp_files_cleaner_tool().dry_run(request_with(c.options));
    // A dry run of options that cannot be read gives the reader's own refusal, so both outcomes
    // compare with one text.
    EXPECT_EQ(text ? *text : text.error(), c.expected);
  }
  // The real run does not fall back to a scan as the description does: a clean-up without plan
  // entries is refused.
  const jobs::RunResult refused = temp_files_cleaner_tool().run(
      request_with({{"category_ids", "user_temp"}, {"action", "cleanup"}}), jobs::JobContext{});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "Choose at least one category to clean up.");
}

TEST(TempSizeTextTest, AgreesWithTheScanSizeText) {
  // The values sit on both sides of a change of unit, such as 1023 and 1024, and include a
  // negative size. Both functions have to agree, so that sizes read the same wherever they are
  // shown.
  for (const std::int64_t bytes : {-1LL, 0LL, 1023LL, 1024LL, 1048575LL, 3LL << 30, 2048LL << 40}) {
    EXPECT_EQ(temp_size_text(bytes), format_scan_size(bytes));
  }
  // TB is the largest unit, so 2048 times 2^40 bytes stays in TB and does not move on to a larger
  // one.
  EXPECT_EQ(temp_size_text(2048LL << 40), "2048.0 TB");
}

// Builds entries that count and entries that stay, then adds up by hand what the scan may report.
// The link at the top level, the socket, the pipe, the other user's file and the shared folder add
// nothing to the total.
TEST(TempScanTest, RowsSizesAndTheEntriesThatStay) {
  TempSandbox box;
  write_file(box.temp / "top.log", std::string(10, 't'));
  write_file(box.temp / "first" / "x", std::string(40, 'x'));
  write_file(box.temp / "second" / "y", std::string(40, 'y'));
  write_file(box.temp / "deep" / "a" / "b" / "c", std::string(7, 'c'));
  write_file(box.temp / "deep" / "one", std::string(3, 'o'));
  fs::create_directory_symlink(box.outside, box.temp / "link-out");
  fs::create_directory_symlink(box.outside, box.temp / "first" / "inner-link");
  make_socket(box.temp / "s");
  ASSERT_EQ(::mkfifo((box.temp / "first" / "pipe").c_str(), 0600), 0);
  write_file(box.temp / "theirs", std::string(1000, 'o'));
  // Giving a file to another user needs root rights on Linux, so without them the test stops here.
  ASSERT_EQ(::chown((box.temp / "theirs").c_str(), 12345, 12345), 0);
  write_file(box.temp / "shared" / "inside", std::string(1000, 's'));
  // Open to everybody with the sticky bit set, the way /tmp is: the scan has to leave out such a
  // folder with its contents, here 1000 bytes that would show in the total.
  fs::permissions(box.temp / "shared", fs::perms::all | fs::perms::sticky_bit);
  // The size of a symbolic link is the length of the target path it stores, so the expected total
  // depends on where the sandbox lies.
  const auto link_size = static_cast<std::int64_t>(box.outside.string().size());

  struct Case {
    const char* preset;
    std::int64_t deep_bytes;
  };
  // The folder deep holds 3 bytes directly and 7 bytes further down. A normal scan finds 10, and a
  // shallow one does not reach deep/a/b/c and finds 3.
  for (const Case& c : std::vector<Case>{{"normal", 10}, {"shallow", 3}}) {
    SCOPED_TRACE(c.preset);
    const jobs::RunResult result = temp_files_cleaner_tool().run(
        request_with({{"category_ids", "user_temp,app_update_cache"}, {"scan_preset", c.preset}}),
        jobs::JobContext{});
    ASSERT_TRUE(result.ok) << result.message;
    const Json& payload = *result.payload;
    // In order: top.log, first/x, the link inside first, second/y and the folder deep.
    const std::int64_t total = 10 + 40 + link_size + 40 + c.deep_bytes;
    EXPECT_EQ(payload["total_bytes"], total);
    const Json& user = payload["categories"][0];
    EXPECT_EQ(user["size_bytes"], total);
    EXPECT_EQ(user["accessible"], true);
    EXPECT_EQ(user["path"], box.temp.string());
    // Only folders get a row, so top.log counts in the total without one, and the shared folder
    // has none either.
    ASSERT_EQ(user["folders"].size(), 3U);
    // first and second: equal sizes but first carries its link, so it leads.
    EXPECT_EQ(user["folders"][0]["label"], "first");
    EXPECT_EQ(user["folders"][0]["size_bytes"], 40 + link_size);
    EXPECT_EQ(user["folders"][1]["label"], "second");
    EXPECT_EQ(user["folders"][2]["size_bytes"], c.deep_bytes);
    // The update folder does not exist: nothing to clean, nothing refused.
    const Json& update = payload["categories"][1];
    EXPECT_EQ(update["accessible"], true);
    EXPECT_EQ(update["size_bytes"], 0);
    EXPECT_EQ(payload["skipped_categories"], Json::array());
    EXPECT_EQ(payload["walk_budget_hit"], false);
    EXPECT_EQ(result.summary,
              "Found " + temp_size_text(total) + " that could be reclaimed from 1 category.");
    // The two numbers count different things: both categories were scanned, but only one has bytes
    // to reclaim, and the summary names that one.
    EXPECT_EQ(result.output_count, 2);
  }
}

TEST(TempScanTest, EqualFoldersKeepListingOrderAndProtectedRootsAreSkippedTwice) {
  TempSandbox box;
  write_file(box.system / "a" / "f", "12");
  write_file(box.system / "b" / "f", "12");
  fs::create_directories(box.temp);
  {
    const jobs::RunResult result = temp_files_cleaner_tool().run(
        request_with({{"category_ids", "system_temp,user_temp"}}), jobs::JobContext{});
    const Json& system = (*result.payload)["categories"][0];
    std::vector<std::string> rows = {system["folders"][0]["label"], system["folders"][1]["label"]};
    std::vector<std::string> order;
    // Both folders hold 2 bytes, so sorting by size must leave them as listed. The listing order
    // belongs to the file system and need not be alphabetical, so it is read here and not written
    // down.
    for (const auto& entry : fs::directory_iterator(box.system)) {
      order.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(rows, order);
    EXPECT_EQ(result.summary, "Found 4 B that could be reclaimed from 1 category.");
  }
  struct Case {
    const char* name;
    std::string tmpdir;
  };
  // The sandbox home lies below the app root, so the last case checks that a folder containing the
  // home is protected as well as the home itself.
  for (const Case& c : std::vector<Case>{{"a system folder", "/usr/share"},
                                         {"the home folder", box.app.home().string()},
                                         {"above the home folder", box.app.root().string()}}) {
    SCOPED_TRACE(c.name);
    const ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    const jobs::RunResult result = temp_files_cleaner_tool().run(
        request_with({{"category_ids", "user_temp"}}), jobs::JobContext{});
    const Json& payload = *result.payload;
    EXPECT_EQ(payload["skipped_categories"], Json::array({"user_temp", "user_temp"}));
    // A protected root is not measured at all, so the category is inaccessible and adds 0 bytes.
    EXPECT_EQ(payload["categories"][0]["accessible"], false);
    EXPECT_EQ(payload["total_bytes"], 0);
  }
}

// One run over a tree that holds every kind of entry the cleaner treats differently, with a second
// category that has no roots. What was removed, what stays, what is warned about and what is
// counted are checked separately.
TEST(TempCleanupTest, EmptiesFoldersKeepsWhatStaysAndNeverLeavesTheRoot) {
  TempSandbox box;
  write_file(box.temp / "top.log", std::string(10, 't'));
  write_file(box.temp / "first" / "x", std::string(40, 'x'));
  write_file(box.temp / "first" / "two" / "levels" / "y", std::string(5, 'y'));
  fs::create_directory_symlink(box.outside, box.temp / "link-out");
  fs::create_directory_symlink(box.outside / "folder", box.temp / "first" / "inner-link");
  make_socket(box.temp / "s");
  ASSERT_EQ(::mkfifo((box.temp / "first" / "pipe").c_str(), 0600), 0);
  // Another user's file inside an own folder must outlive the emptying of that folder, and so the
  // folder has to remain too.
  write_file(box.temp / "first" / "theirs", "o");
  ASSERT_EQ(::chown((box.temp / "first" / "theirs").c_str(), 12345, 12345), 0);
  write_file(box.temp / "shared" / "inside", "s");
  fs::permissions(box.temp / "shared", fs::perms::all | fs::perms::sticky_bit);
  write_file(box.temp / "held", std::string(9, 'h'));
  // Taken before the run, because two links in the temp folder lead here and must be removed as
  // links.
  const std::map<std::string, std::string> outside = snapshot(box.outside);

  // A child holds one file open for the whole clean-up.
  Result<platform::Process> holder = platform::Process::spawn(platform::ProcessSpec{
      .program = "/bin/sh",
      .args = {"-c", "exec 3<\"$1\"; exec sleep 30", "sh", (box.temp / "held").string()},
      .current_dir = std::nullopt});
  ASSERT_TRUE(holder) << holder.error();
  // The child's fd 3 may briefly be something else before the shell opens the file.
  const fs::path held_fd = "/proc/" + std::to_string(holder->pid()) + "/fd/3";
  // Looks every 10 ms, for 60 seconds at most. Until the shell has opened the file the link may
  // not exist, and the error code keeps that from throwing. The path is made canonical because
  // /proc shows resolved names. If the file is never opened, the checks on "held" below fail.
  for (int i = 0; i < 6000; ++i) {
    std::error_code error;
    if (fs::read_symlink(held_fd, error) == fs::canonical(box.temp / "held")) {
      break;
    }
    ::usleep(10'000);
  }

  // The browser category has no roots in this sandbox, so its entry is passed over with a warning
  // and the temp folder is cleaned for user_temp alone.
  const jobs::RunResult result =
      clean("user_temp,browser_cache",
            plan_of({{"browser_cache", {box.temp}}, {"user_temp", {box.temp}}}));
  // The child has to live until the clean-up has returned, or the file would no longer be in use
  // and would be deleted.
  holder->stop();
  // Warnings do not make the job fail as long as one category was cleaned.
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Temporary file cleanup finished with warnings.");
  // Only the unusable category and the file in use are named. The socket, the pipe, the other
  // user's file and the shared folder stay without a warning.
  EXPECT_EQ(
      result.skipped_file_names,
      (std::vector<std::string>{"browser_cache (unknown category)",
                                (box.temp / "held").string() + ": in use by a running program"}));
  EXPECT_EQ(snapshot(box.outside), outside);
  // Both links are gone and so are the emptied folders first/two and first/two/levels. The root
  // itself is not removed.
  EXPECT_EQ(snapshot(box.temp), (std::map<std::string, std::string>{{"first", "/"},
                                                                    {"first/pipe", "special"},
                                                                    {"first/theirs", "o"},
                                                                    {"held", std::string(9, 'h')},
                                                                    {"s", "special"},
                                                                    {"shared", "/"},
                                                                    {"shared/inside", "s"}}));
  EXPECT_EQ(result.output_count, 1);
  // 10 bytes of top.log, 40 of first/x and 5 of the file y. The two removed links are not counted,
  // nor the 9 bytes of the file in use.
  EXPECT_EQ((*result.payload)["total_bytes"], 55);
  EXPECT_EQ(result.summary, "Cleanup finished with warnings. Reclaimed 55 B from 1 category.");
  EXPECT_EQ(result.bytes_before - result.bytes_after, 55);
}

// A plan is checked as a whole first. Several cases put a valid folder before the bad one, so a
// cleaner that checked each folder just before emptying it would already have deleted something
// and changed the snapshot.
TEST(TempCleanupTest, EveryFolderIsCheckedBeforeAnythingIsDeleted) {
  TempSandbox box;
  write_file(box.temp / "job" / "file", "f");
  // The link's own path lies inside the allowed root, but its target does not, so comparing names
  // alone would accept it.
  fs::create_directory_symlink(box.outside, box.temp / "way-out");
  fs::create_directories(box.cache / "mozilla" / "firefox");
  write_file(box.app.home() / ".mozilla" / "firefox" / "logins.json", "secret");
  // Covers the whole sandbox, not just the temp folder, so a loss in the home or cache folders
  // shows as well.
  const std::map<std::string, std::string> before = snapshot(box.app.root());
  struct Case {
    const char* name;
    std::string ids;
    Json plan;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a folder outside the roots after a valid one", "user_temp",
       plan_of({{"user_temp", {box.temp / "job"}}, {"user_temp", {box.outside}}}),
       "Cleanup path for 'user_temp' is not allowed."},
      {"a folder reached through a link out of the root", "user_temp",
       plan_of({{"user_temp", {box.temp / "job"}}, {"user_temp", {box.temp / "way-out"}}}),
       "Cleanup path for 'user_temp' is not allowed."},
      {"a parent of the root", "user_temp", plan_of({{"user_temp", {box.app.root()}}}),
       "Cleanup path for 'user_temp' is not allowed."},
      {"a missing folder", "user_temp", plan_of({{"user_temp", {box.temp / "gone"}}}),
       "Cleanup path for 'user_temp' is not allowed."},
      {"the browser profile beside its cache", "browser_cache",
       plan_of({{"browser_cache", {box.cache / "mozilla/firefox"}},
                {"browser_cache", {box.app.home() / ".mozilla/firefox"}}}),
       "Cleanup path for 'browser_cache' is not allowed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const jobs::RunResult result = clean(c.ids, c.plan);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.error);
    // A refusal sets the message and the summary to the same text.
    EXPECT_EQ(result.summary, c.error);
    EXPECT_EQ(snapshot(box.app.root()), before);
  }
  // With TMPDIR at the home folder, the plan's path is itself an allowed root and gets through
  // that check. The separate check for protected folders then stops it, which is why the message
  // says blocked and not that the path is not allowed.
  const ScopedEnv home_temp("TMPDIR", box.app.home().string());
  const jobs::RunResult blocked = clean("user_temp", plan_of({{"user_temp", {box.app.home()}}}));
  EXPECT_EQ(blocked.message, "Cleanup path for 'user_temp' is blocked.");
  EXPECT_EQ(snapshot(box.app.root()), before);
}

// Uses the fault hook as a signal: it sees the opening of the subfolder before it happens and
// swaps the folder for a link at that moment, after the plan has been checked.
TEST(TempCleanupTest, ASubfolderSwappedForALinkDuringTheCleanupIsNotFollowed) {
  TempSandbox box;
  write_file(box.temp / "first" / "sub" / "f", std::string(4, 'f'));
  write_file(box.temp / "first" / "later", "l");
  const std::map<std::string, std::string> outside = snapshot(box.outside);
  const fs::path sub = box.temp / "first" / "sub";
  bool swapped = false;
  const testing::ScopedFileFault fault(
      [&](platform::FileOperation operation, const fs::path& path) {
        // The flag makes the swap happen once. A second opening of the same path would otherwise
        // try to rename the link and create it again.
        if (operation == platform::FileOperation::open_folder && path == sub && !swapped) {
          swapped = true;
          fs::rename(sub, box.app.root() / "sub-moved");
          fs::create_directory_symlink(box.outside, sub);
        }
        // An empty fault lets the operation go on, so the cleaner really tries to open what now
        // stands at the path.
        return platform::FileFault{};
      });
  const jobs::RunResult result = clean("user_temp", plan_of({{"user_temp", {box.temp}}}));
  EXPECT_TRUE(swapped);
  EXPECT_EQ(snapshot(box.outside), outside);
  ASSERT_EQ(result.skipped_file_names.size(), 1U);
  // Only the start of the warning is fixed, the path and a colon, because the rest is the reason
  // for the failed opening.
  EXPECT_EQ(result.skipped_file_names[0].rfind(sub.string() + ": ", 0), 0U);
  // The failure is confined to the swapped folder, and its neighbour in the same parent is still
  // deleted.
  EXPECT_FALSE(fs::exists(box.temp / "first" / "later"));
}

// A planned folder swapped for a link to another folder of the same root after the scan: the
// link leads inside the root, but the plan's names are followed, and they end at a link.
TEST(TempCleanupTest, APlannedFolderSwappedForALinkWithinTheRootIsNotFollowed) {
  TempSandbox box;
  write_file(box.temp / "job" / "mine", "m");
  write_file(box.temp / "other" / "theirs", std::string(6, 't'));
  write_file(box.temp / "other" / "deeper" / "kept", "k");
  fs::rename(box.temp / "job", box.app.root() / "job-moved");
  // Because the target lies inside the allowed root, the check on allowed paths has no objection.
  // The refusal has to come when the folder is opened.
  fs::create_directory_symlink(box.temp / "other", box.temp / "job");
  const std::map<std::string, std::string> before = snapshot(box.app.root());
  const jobs::RunResult result = clean("user_temp", plan_of({{"user_temp", {box.temp / "job"}}}));
  // Nothing at all was cleaned, so this is a failure and not a success with warnings, and the
  // reason is given under the label of the category.
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Temporary file cleanup could not finish.");
  EXPECT_EQ(result.skipped_file_names,
            std::vector<std::string>{"User temp folder: Nothing was cleaned: '" +
                                     (box.temp / "job").string() +
                                     "' is a link, and links are not followed."});
  EXPECT_EQ(snapshot(box.app.root()), before);
}

// Real bind mounts of the same device, one a first-level folder and one deeper: both stay,
// with nothing of theirs removed and no warning, and the rest is cleaned.
TEST(TempCleanupTest, BindMountsOfTheSameDeviceStay) {
  TempSandbox box;
  write_file(box.outside / "folder" / "seen-twice", "s");
  write_file(box.temp / "first" / "file", "f");
  const std::map<std::string, std::string> outside = snapshot(box.outside);
  // The device number is the same on both sides of such a mount, so comparing devices cannot
  // reveal it and the cleaner needs another way to notice. The mounts are declared after the
  // sandbox and are therefore destroyed before it.
  const testing::ScopedMount top =
      testing::ScopedMount::bind(box.outside / "folder", box.temp / "mount");
  if (!top.is_mounted()) {
    // Mounting needs rights the test run may not have, and then the test is skipped with the
    // reason, not failed.
    GTEST_SKIP() << top.refusal();
  }
  const testing::ScopedMount deeper =
      testing::ScopedMount::bind(box.outside / "folder", box.temp / "first" / "held" / "mount");
  if (!deeper.is_mounted()) {
    GTEST_SKIP() << deeper.refusal();
  }
  const jobs::RunResult result = clean("user_temp", plan_of({{"user_temp", {box.temp}}}));
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{});
  EXPECT_EQ(snapshot(box.outside), outside);
  // Only first/file is gone. The folder first/held cannot be removed while a mount sits in it, and
  // the file seen-twice appears once through each mount.
  EXPECT_EQ(snapshot(box.temp), (std::map<std::string, std::string>{
                                    {"first", "/"},
                                    {"first/held", "/"},
                                    {"first/held/mount", "/"},
                                    {"first/held/mount/seen-twice", "s"},
                                    {"mount", "/"},
                                    {"mount/seen-twice", "s"}}));
}

// The count is of categories: one with two folders and one with one make two.
TEST(TempCleanupTest, CountsCleanedCategoriesNotFolders) {
  TempSandbox box;
  write_file(box.temp / "a" / "x", std::string(3, 'x'));
  write_file(box.temp / "b" / "y", std::string(4, 'y'));
  write_file(box.cache / "thumbnails" / "z", std::string(5, 'z'));
  // The folders a and b share one plan entry, so three folders are emptied for two categories: 3 +
  // 4 + 5 bytes give 12.
  const jobs::RunResult result =
      clean("user_temp,app_caches", plan_of({{"user_temp", {box.temp / "a", box.temp / "b"}},
                                             {"app_caches", {box.cache / "thumbnails"}}}));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{});
  EXPECT_EQ(result.output_count, 2);
  EXPECT_EQ(result.summary, "Cleanup complete. Reclaimed 12 B from 2 categories.");
}

TEST(TempCleanupTest, NothingDeletableAndAnEmptyFolder) {
  TempSandbox box;
  fs::create_directories(box.temp / "empty");
  {
    const jobs::RunResult result =
        clean("user_temp", plan_of({{"user_temp", {box.temp / "empty"}}}));
    // An empty folder is a success with 0 bytes, and its category still counts as cleaned.
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Temporary file cleanup complete.");
    EXPECT_EQ(result.summary, "Cleanup complete. Reclaimed 0 B from 1 category.");
  }
  write_file(box.temp / "busy", "b");
  // Makes each removal fail with EBUSY and leaves other operations alone, so listing and checking
  // work and only the deletion itself is refused.
  const testing::ScopedFileFault fault([&](platform::FileOperation operation, const fs::path&) {
    return platform::FileFault{.error_number =
                                   operation == platform::FileOperation::remove ? EBUSY : 0};
  });
  // The folder "empty" is still there, but folders directly below the root are kept even when
  // empty, so "busy" is the only entry whose removal is tried and reported.
  const jobs::RunResult result = clean("user_temp", plan_of({{"user_temp", {box.temp}}}));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Temporary file cleanup could not finish.");
  EXPECT_EQ(result.skipped_file_names,
            std::vector<std::string>{(box.temp / "busy").string() + ": " +
                                     platform::system_error_text(EBUSY)});
  EXPECT_EQ(result.output_count, 0);
}

// Names no action and no preset, so the defaults apply and this is a normal scan.
jobs::RunResult scan_categories(const std::string& ids) {
  return temp_files_cleaner_tool().run(request_with({{"category_ids", ids}}), jobs::JobContext{});
}

// The plan the page builds from a scanned category: its roots and their identities.
Json plan_from_scan(const Json& category) {
  // The identities matter for a root replaced by another folder: the path is unchanged then, and
  // only the identity taken at the scan shows the difference. A plan made by plan_of carries none.
  return Json::array({{{"category_id", category["id"]},
                       {"root_path", category["path"]},
                       {"root_paths", category["root_paths"]},
                       {"root_ids", category["root_ids"]}}});
}

// A category root that is a link when the clean-up comes, whether it was swapped for one after
// the scan or was one already: the folder behind it keeps everything, the root is named in
// the warnings. A root that is another folder than the one scanned is not cleaned either.
TEST(TempCleanupTest, ARootThatIsALinkOrAnotherFolderIsNotCleaned) {
  struct Case {
    const char* name;
    bool is_link_before_scan;
    bool is_other_folder;
    std::string expected_reason;
  };
  const Case cases[] = {
      {"swapped for a link after the scan", false, false, "is a link, and links are not followed"},
      {"a link before the scan", true, false, "is a link, and links are not followed"},
      {"another folder in its place", false, true, "is not the folder that was scanned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox for each case, since the links and renames of one would disturb the next.
    TempSandbox box;
    const fs::path thumbnails = box.cache / "thumbnails";
    write_file(box.outside / "folder" / "sub" / "deep", std::string(20, 'd'));
    write_file(box.outside / "loose", "l");
    // The same layout and size as the scanned folder, so neither the path nor the number of bytes
    // gives the exchange away.
    write_file(box.app.root() / "elsewhere" / "normal" / "b.png", std::string(30, 'b'));
    if (c.is_link_before_scan) {
      fs::create_directories(box.cache);
      fs::create_directory_symlink(box.outside, thumbnails);
    } else {
      write_file(thumbnails / "normal" / "a.png", std::string(30, 'a'));
    }
    const jobs::RunResult scanned = scan_categories("app_caches");
    ASSERT_TRUE(scanned.ok) << scanned.message;
    const Json& category = (*scanned.payload)["categories"][0];
    // The scan does not look through a root that is a link, so it reports 0 bytes although 20
    // bytes and more lie behind it.
    EXPECT_EQ(category["size_bytes"], c.is_link_before_scan ? 0 : 30);
    // The exchange comes between scan and clean-up. In the case with the early link, the folder is
    // already as it should be when the clean-up starts.
    if (!c.is_link_before_scan) {
      fs::rename(thumbnails, box.app.root() / "thumbnails-moved");
      if (c.is_other_folder) {
        fs::rename(box.app.root() / "elsewhere", thumbnails);
      } else {
        fs::create_directory_symlink(box.outside, thumbnails);
      }
    }
    // Taken after the exchange, so it covers the moved folder, the replacement and the link's
    // target: none of them may lose anything.
    const std::map<std::string, std::string> before = snapshot(box.app.root());
    const jobs::RunResult result = clean("app_caches", plan_from_scan(category));
    EXPECT_EQ(snapshot(box.app.root()), before);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Temporary file cleanup could not finish.");
    EXPECT_EQ(result.skipped_file_names,
              std::vector<std::string>{"Application caches: Nothing was cleaned: '" +
                                       thumbnails.string() + "' " + c.expected_reason + "."});
  }
}

// A plan path cut short at a NUL would name the temp folder itself.
TEST(TempCleanupTest, APlanPathWithANulIsRefusedBeforeAnythingIsDeleted) {
  TempSandbox box;
  write_file(box.temp / "first" / "x", "x");
  write_file(box.temp / "loose", "l");
  // The NUL is added as a string of length 1, because a literal holding it would be cut there when
  // joined. JSON writes it as an escape, so the path reaches the plan reader whole.
  const std::string cut = box.temp.string() + std::string(1, '\0') + "/../../x";
  const Json plan = Json::array(
      {{{"category_id", "user_temp"}, {"root_path", cut}, {"root_paths", Json::array({cut})}}});
  const jobs::RunResult result = clean("user_temp", plan);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "Cleanup path for 'user_temp' cannot be used: it holds a character no file name can "
            "have.");
  // The path starts with the temp folder's real name, so a cut at the NUL would have passed as the
  // allowed root and emptied both of these.
  EXPECT_EQ(read_file(box.temp / "first" / "x"), "x");
  EXPECT_EQ(read_file(box.temp / "loose"), "l");
}

// A cache folder holding files but none of a category's folders leaves the category nothing to
// clean, and nothing refused it; only a root whose reading fails makes a category inaccessible,
// and the scan names that folder with the reason.
TEST(TempScanTest, OnlyARootThatCannotBeReadMakesACategoryInaccessible) {
  TempSandbox box;
  // These 3000 bytes belong to no category. If the cache folder as a whole were measured, they
  // would show up in one of the sizes below.
  write_file(box.cache / "fontconfig" / "cache-1", std::string(3000, 'f'));
  {
    const jobs::RunResult result = scan_categories("browser_cache,app_caches,app_update_cache");
    ASSERT_TRUE(result.ok) << result.message;
    const Json& payload = *result.payload;
    EXPECT_EQ(payload["skipped_categories"], Json::array());
    ASSERT_EQ(payload["categories"].size(), 3U);
    for (const Json& category : payload["categories"]) {
      SCOPED_TRACE(category["id"].get<std::string>());
      EXPECT_EQ(category["accessible"], true);
      EXPECT_EQ(category["size_bytes"], 0);
      EXPECT_EQ(category["unreadable_paths"], Json::array());
    }
  }
  const fs::path thumbnails = box.cache / "thumbnails";
  write_file(thumbnails / "a.png", "a");
  // The error is injected at the listing of this one folder. Taking away permissions would not do,
  // as root can read the folder all the same.
  const testing::ScopedFileFault refused(
      [&](platform::FileOperation operation, const fs::path& path) {
        const bool is_refused = operation == platform::FileOperation::list && path == thumbnails;
        return platform::FileFault{.error_number = is_refused ? EACCES : 0};
      });
  const jobs::RunResult result = scan_categories("app_caches");
  const Json& payload = *result.payload;
  // The id appears once here, while a protected root puts it into the list twice.
  EXPECT_EQ(payload["skipped_categories"], Json::array({"app_caches"}));
  EXPECT_EQ(payload["categories"][0]["accessible"], false);
  EXPECT_EQ(payload["categories"][0]["unreadable_paths"],
            Json::array({thumbnails.string() + " (" + platform::system_error_text(EACCES) + ")"}));
}

// Runs scan and clean-up as jobs from JSON requests, so it also covers the way the payload reaches
// the caller: it stands in the job's result under the tool's id. Both report 100 + 20 bytes, the
// scan as found and the clean-up as removed.
TEST(TempFilesCleanerJobTest, ScansAndCleansTheUserTempFolderThroughTheHost) {
  TempSandbox box;
  write_file(box.temp / "work" / "a", std::string(100, 'a'));
  write_file(box.temp / "loose", std::string(20, 'l'));
  const Json scan = testing::start_job_and_wait({{"tool_id", "temp_files_cleaner"},
                                                 {"inputs", Json::array()},
                                                 {"urls", Json::array()},
                                                 {"dry_run", false},
                                                 {"options", {{"category_ids", "user_temp"}}}});
  ASSERT_TRUE(scan.is_object());
  EXPECT_EQ(scan["result"]["temp_files_cleaner"]["total_bytes"], 120);
  const Json plan = plan_of({{"user_temp", {box.temp}}});
  const Json cleaned = testing::start_job_and_wait(
      {{"tool_id", "temp_files_cleaner"},
       {"inputs", Json::array()},
       {"urls", Json::array()},
       {"dry_run", false},
       {"options",
        {{"category_ids", "user_temp"}, {"action", "cleanup"}, {"apply_plan_json", plan.dump()}}}});
  ASSERT_TRUE(cleaned.is_object());
  EXPECT_EQ(cleaned["result"]["message"], "Temporary file cleanup complete.");
  EXPECT_EQ(cleaned["result"]["temp_files_cleaner"]["total_bytes"], 120);
  // The loose file is deleted, but a folder directly below the root is only emptied and stays, in
  // contrast to folders deeper down, which go once they are empty.
  EXPECT_EQ(testing::file_names_in(box.temp), std::vector<std::string>{"work"});
  EXPECT_TRUE(fs::is_empty(box.temp / "work"));
}

}  // namespace
}  // namespace corvanthel::tools
