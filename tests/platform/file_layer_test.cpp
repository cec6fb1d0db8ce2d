// The housekeeping file layer: the walk's classes and order, identity, is_within, and the
// acting primitives under swaps made between a check and the act.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "core/platform/file_actions.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/tree_walk.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

const char* kind_word(TreeEntryKind kind) {
  // There is no default, so a compiler that warns about unhandled enumerators can point here when
  // a kind is added. unreadable leaves the switch for the return at the end.
  switch (kind) {
    case TreeEntryKind::regular:
      return "regular";
    case TreeEntryKind::folder:
      return "folder";
    case TreeEntryKind::link:
      return "link";
    case TreeEntryKind::mount_point:
      return "mount";
    case TreeEntryKind::other:
      return "other";
    case TreeEntryKind::unreadable:
      break;
  }
  return "unreadable";
}

struct WalkRecord {
  std::vector<std::string> entries;  // "relative kind"
  // "relative errno", one line for each folder that could not be listed.
  std::vector<std::string> folder_errors;
  int result = 0;
};

// Walks root and writes down what the visitor is told, in the order of the calls, so that tests
// can compare plain text. Without decide each entry is answered with go_on and the walk covers the
// whole tree.
WalkRecord record_walk(const fs::path& root,
                       std::function<WalkStep(const TreeEntry&)> decide = nullptr) {
  WalkRecord record;
  TreeVisitor visitor;
  visitor.entry = [&](const TreeEntry& entry) {
    // The line is written before decide is asked, so an entry that is skipped or stops the walk is
    // still in the record. lexically_relative works on the text alone, which keeps the name of a
    // link as it was met.
    record.entries.push_back(entry.path().lexically_relative(root).string() + " " +
                             kind_word(entry.kind));
    return decide ? decide(entry) : WalkStep::go_on;
  };
  visitor.folder_error = [&](const fs::path& folder, int error) {
    record.folder_errors.push_back(folder.lexically_relative(root).string() + " " +
                                   std::to_string(error));
    return WalkStep::go_on;
  };
  record.result = walk_tree(root, visitor);
  return record;
}

std::map<std::string, std::string> kinds_by_path(const WalkRecord& record) {
  std::map<std::string, std::string> kinds;
  for (const std::string& line : record.entries) {
    // The kind is a single word, so the last space is the border and a name may hold spaces
    // itself: "my file regular" splits into "my file" and "regular".
    const size_t space = line.rfind(' ');
    kinds[line.substr(0, space)] = line.substr(space + 1);
  }
  return kinds;
}

TEST(WalkTreeTest, ClassifiesEveryKindAndEntersOnlyRealFolders) {
  TempDir dir;
  const fs::path root = dir / "root";
  write_file(root / "file.txt", "x");
  write_file(root / "sub" / "inner.txt", "y");
  // Reachable from root only through link-to-folder, so secret.txt would turn up in the record if
  // the walk followed links.
  write_file(dir / "outside" / "secret.txt", "z");
  fs::create_symlink(root / "file.txt", root / "link-to-file");
  fs::create_directory_symlink(dir / "outside", root / "link-to-folder");
  fs::create_symlink(root / "missing", root / "dangling");
  fs::create_directory_symlink(root, root / "sub" / "loop");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (root / "sock").string();
  // The address was zeroed above and at most one byte less than the field is copied, so the path
  // stays null-terminated. A longer path would be cut short.
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  // bind makes the socket file appear in the folder; the descriptor has no further use and is
  // closed after the walk.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  write_file(root / "mounted" / "far.txt", "m");

  // The seam makes "mounted" look like another device.
  const testing::ScopedFileFault fault([&](FileOperation operation, const fs::path& path) {
    return FileFault{.is_other_device =
                         operation == FileOperation::stat && path == root / "mounted"};
  });
  const WalkRecord record = record_walk(root);
  ::close(sock);
  EXPECT_EQ(record.result, 0);
  EXPECT_TRUE(record.folder_errors.empty());
  // What is missing counts as much as what is listed: mounted/far.txt, or anything below the
  // folder links, would be an extra key if the walk had entered there.
  const std::map<std::string, std::string> expected = {
      {"file.txt", "regular"},     {"sub", "folder"},           {"sub/inner.txt", "regular"},
      {"sub/loop", "link"},        {"link-to-file", "link"},    {"link-to-folder", "link"},
      {"dangling", "link"},        {"fifo", "other"},           {"sock", "other"},
      {"mounted", "mount"},
  };
  EXPECT_EQ(kinds_by_path(record), expected);
}

TEST(WalkTreeTest, DepthFirstInListingOrderAndStepsAreObeyed) {
  TempDir dir;
  const fs::path root = dir / "root";
  for (const char* name : {"a/a1/deep.txt", "a/a2.txt", "b/b1.txt", "c.txt"}) {
    write_file(root / name, "x");
  }
  const WalkRecord full = record_walk(root);
  // These are a, a/a1, a/a1/deep.txt, a/a2.txt, b, b/b1.txt and c.txt. The order of siblings is
  // left to the file system, so the test checks the grouping and not a fixed sequence.
  ASSERT_EQ(full.entries.size(), 7U);
  // Every entry below a folder comes right after that folder and before its next sibling.
  for (size_t i = 0; i < full.entries.size(); ++i) {
    const std::string folder = full.entries[i].substr(0, full.entries[i].rfind(' '));
    if (full.entries[i].ends_with(" folder")) {
      // j runs past the unbroken stretch of entries below the folder; after it no further entry of
      // that folder may appear. For a the stretch is three entries long, whichever of a1 and
      // a2.txt comes first. The added slash keeps a name that merely begins with the same letters
      // from counting.
      size_t j = i + 1;
      while (j < full.entries.size() && full.entries[j].starts_with(folder + "/")) {
        ++j;
      }
      for (size_t k = j; k < full.entries.size(); ++k) {
        EXPECT_FALSE(full.entries[k].starts_with(folder + "/")) << full.entries[k];
      }
    }
  }

  const WalkRecord skipped = record_walk(root, [](const TreeEntry& entry) {
    // skip holds back the descent, not the entry: a is recorded, its three descendants are not,
    // which leaves a, b, b/b1.txt and c.txt.
    return entry.name == "a" ? WalkStep::skip : WalkStep::go_on;
  });
  for (const std::string& line : skipped.entries) {
    EXPECT_FALSE(line.starts_with("a/")) << line;
  }
  EXPECT_EQ(skipped.entries.size(), 4U);

  size_t seen = 0;
  const WalkRecord stopped = record_walk(root, [&](const TreeEntry&) {
    // The entry that answers stop is the last one met, so two are recorded. A stop asked for by
    // the visitor is no error and the result stays 0.
    return ++seen == 2 ? WalkStep::stop : WalkStep::go_on;
  });
  EXPECT_EQ(stopped.entries.size(), 2U);
  EXPECT_EQ(stopped.result, 0);
}

// Entry paths are the root joined with the names, back up from deep folders and on through
// a folder too big for one listing read, whichever way the root is spelled.
TEST(WalkTreeTest, EntryPathsJoinTheRootAndTheNames) {
  TempDir dir;
  const fs::path root = dir / "root";
  write_file(root / "a" / "a1" / "deep.txt", "x");
  write_file(root / "a" / "a2.txt", "x");
  std::vector<std::string> expected = {"a", "a/a1", "a/a1/deep.txt", "a/a2.txt", "big"};
  for (int i = 0; i < 1500; ++i) {
    const std::string name = "a-rather-long-file-name-number-" + std::to_string(i) + ".tmp";
    write_file(root / "big" / name, "");
    expected.push_back("big/" + name);
  }
  std::sort(expected.begin(), expected.end());
  // With a trailing slash on the root, plain joining of text would give two slashes in a row. The
  // first check on each entry catches that: parent_path and the join produce a single slash, so a
  // doubled one in path_text no longer matches.
  for (const fs::path& spelling : {root, fs::path(root.string() + "/")}) {
    SCOPED_TRACE(spelling.string());
    std::vector<std::string> met;
    TreeVisitor visitor;
    visitor.entry = [&](const TreeEntry& entry) {
      EXPECT_EQ(entry.path_text, (fs::path(entry.path_text).parent_path() / entry.name).string());
      EXPECT_EQ(entry.path(), fs::path(entry.path_text));
      met.push_back(entry.path().lexically_relative(root).string());
      return WalkStep::go_on;
    };
    ASSERT_EQ(walk_tree(spelling, visitor), 0);
    std::sort(met.begin(), met.end());
    EXPECT_EQ(met, expected);
  }
}

TEST(WalkTreeTest, FaultsReachTheRootTheSubfolderAndTheEntry) {
  TempDir dir;
  const fs::path root = dir / "root";
  write_file(root / "locked" / "a.txt", "x");
  write_file(root / "b.txt", "x");
  const testing::ScopedFileFault fault([&](FileOperation operation, const fs::path& path) {
    // Each fault is tied to one operation and one path. A folder that cannot be listed goes to
    // folder_error, while an entry whose status cannot be read is still reported, as unreadable.
    if (operation == FileOperation::list && path == root / "locked") {
      return FileFault{.error_number = EACCES};
    }
    if (operation == FileOperation::stat && path == root / "b.txt") {
      return FileFault{.error_number = EIO};
    }
    return FileFault{};
  });
  const WalkRecord record = record_walk(root);
  EXPECT_EQ(record.folder_errors, std::vector<std::string>{"locked " + std::to_string(EACCES)});
  EXPECT_EQ(kinds_by_path(record)["b.txt"], "unreadable");
  // A failure at the root comes back as the result of walk_tree, not through the visitor.
  EXPECT_EQ(record_walk(dir / "missing").result, ENOENT);
}

TEST(WalkTreeTest, FolderSwappedForALinkBeforeItIsOpenedIsNeverEntered) {
  TempDir dir;
  const fs::path root = dir / "root";
  write_file(root / "sub" / "mine.txt", "x");
  write_file(dir / "outside" / "theirs.txt", "y");
  const testing::ScopedFileFault fault([&](FileOperation operation, const fs::path& path) {
    // The hook runs when the walk has already reported sub as a folder and is about to open it.
    // is_directory follows links, so is_symlink is asked as well; together they let the swap
    // happen only while sub is still the real folder.
    if (operation == FileOperation::list && path == root / "sub" && fs::is_directory(path) &&
        !fs::is_symlink(path)) {
      fs::remove_all(path);
      fs::create_directory_symlink(dir / "outside", path);
    }
    return FileFault{};
  });
  const WalkRecord record = record_walk(root);
  // The entry was reported before the swap, hence the word folder. theirs.txt would be here too if
  // the link had been entered.
  EXPECT_EQ(record.entries, std::vector<std::string>{"sub folder"});
  // A link met where a folder was is refused by the no-follow open.
  EXPECT_EQ(record.folder_errors, std::vector<std::string>{"sub " + std::to_string(ENOTDIR)});
}

TEST(FileStatusTest, CarriesOwnerAndSubSecondTime) {
  TempDir dir;
  write_file(dir / "f", "abc");
  // utimensat takes the access time first and the modification time second. The seconds are equal
  // and the nanoseconds differ, so a status that read the wrong one would show 123456789.
  const timespec times[2] = {{.tv_sec = 1'700'000'000, .tv_nsec = 123'456'789},
                             {.tv_sec = 1'700'000'000, .tv_nsec = 987'654'321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
  const FileStatus status = status_not_following(dir / "f");
  EXPECT_EQ(status.modified_seconds, 1'700'000'000);
  EXPECT_EQ(status.modified_nanoseconds, 987'654'321U);
  EXPECT_EQ(status.owner_id, ::getuid());
  EXPECT_EQ(status.size_bytes, 3U);
}

TEST(IsWithinTest, ComparesCanonicalComponents) {
  TempDir dir;
  fs::create_directories(dir / "a" / "b" / "c");
  fs::create_directories(dir / "a" / "bc");
  fs::create_directory_symlink(dir / "a" / "b", dir / "alias");
  struct Case {
    const char* name;
    fs::path folder;
    fs::path path;
    bool expected;
  };
  // Links and dots are resolved before the names are compared: alias/c becomes a/b/c and is
  // inside, a/b/../bc becomes a/bc and is not. A folder is within itself, and a path that does not
  // exist counts as outside.
  const Case cases[] = {
      {"inside", dir / "a/b", dir / "a/b/c", true},
      {"itself", dir / "a/b", dir / "a/b", true},
      {"sibling sharing a prefix", dir / "a/b", dir / "a/bc", false},
      {"parent", dir / "a/b", dir / "a", false},
      {"through a link", dir / "a/b", dir / "alias/c", true},
      {"dot dot out", dir / "a/b", dir / "a/b/../bc", false},
      {"missing path", dir / "a/b", dir / "a/b/none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_within(c.folder, c.path), c.expected);
  }
}

TEST(OpenFolderTest, LinksAndEscapesAreRefused) {
  TempDir dir;
  fs::create_directories(dir / "base" / "real" / "deeper");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "base" / "link");
  fs::create_directory_symlink(dir / "base", dir / "base-alias");

  EXPECT_TRUE(open_folder_nofollow(dir / "base"));
  // The link is in the middle of the path, not at its end. O_NOFOLLOW on a plain open guards the
  // last name alone, so refusing this takes a check of each component.
  EXPECT_EQ(open_folder_nofollow(dir / "base-alias" / "real").error_number, ELOOP);
  EXPECT_EQ(open_folder_nofollow("relative/path").error_number, EINVAL);

  auto base = open_folder_nofollow(dir / "base");
  ASSERT_TRUE(base);
  auto deeper = open_folder_beneath(*base, "real/deeper");
  ASSERT_TRUE(deeper);
  EXPECT_EQ(deeper->path(), dir / "base" / "real" / "deeper");
  // An empty relative path stands for the base itself.
  EXPECT_TRUE(open_folder_beneath(*base, ""));
  EXPECT_EQ(open_folder_beneath(*base, "link").error_number, ELOOP);
  // Leaving the base has an error of its own, apart from ELOOP for a link. An absolute path counts
  // as leaving too, even though no dot dot is in it.
  EXPECT_EQ(open_folder_beneath(*base, "../outside").error_number, EXDEV);
  EXPECT_EQ(open_folder_beneath(*base, dir / "outside").error_number, EXDEV);
}

TEST(DescendWithoutLinksTest, StopsAtTheFirstNameItWouldNotFollow) {
  TempDir dir;
  const fs::path base = dir / "base";
  fs::create_directories(base / "real" / "deeper");
  fs::create_directories(dir / "outside" / "deeper");
  write_file(base / "real" / "file", "x");
  fs::create_directory_symlink(dir / "outside", base / "link");
  struct Case {
    const char* name;
    fs::path relative;
    std::optional<DescentStop> stop;  // none: reached
    fs::path at;                      // the folder reached, or where it stopped
  };
  // stopped_at names the first component that was not entered, not the whole path asked for:
  // real/none/deeper stops at real/none. Dot dot is refused by its name: real/.. would only lead
  // back to base, yet the descent ends there and never gets to link.
  const Case cases[] = {
      {"down two", "real/deeper", std::nullopt, base / "real" / "deeper"},
      {"the start itself", "", std::nullopt, base},
      {"dots skipped", "./real/./deeper", std::nullopt, base / "real" / "deeper"},
      {"a link on the way", "link/deeper", DescentStop::link, base / "link"},
      {"a link at the end", "link", DescentStop::link, base / "link"},
      {"dot dot", "real/../link", DescentStop::outside, base / "real" / ".."},
      {"missing", "real/none/deeper", DescentStop::missing, base / "real" / "none"},
      {"a file on the way", "real/file/x", DescentStop::not_a_folder, base / "real" / "file"},
  };
  auto start = open_folder_nofollow(base);
  ASSERT_TRUE(start);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Descent descent = descend_without_links(*start, c.relative, true);
    if (!c.stop) {
      ASSERT_TRUE(descent.folder);
      EXPECT_EQ(descent.folder->path(), c.at);
      // The path of the handle is only text. Comparing identities shows that the handle stands on
      // the very folder that the path names.
      EXPECT_EQ(identity_of(status_of(*descent.folder)), file_identity(c.at));
      EXPECT_TRUE(list_entry_names(*descent.folder));
    } else {
      EXPECT_FALSE(descent.folder);
      EXPECT_EQ(descent.stop, *c.stop);
      EXPECT_EQ(descent.stopped_at, c.at);
    }
  }
}

// A folder swapped for a link between two steps is met as the link; nothing beyond is opened.
TEST(DescendWithoutLinksTest, ASwapBetweenStepsIsMetAsALink) {
  TempDir dir;
  const fs::path base = dir / "base";
  fs::create_directories(base / "a" / "b");
  fs::create_directories(dir / "outside" / "b");
  std::vector<fs::path> asked;
  const testing::ScopedFileFault fault([&](FileOperation operation, const fs::path& path) {
    if (operation == FileOperation::open_folder) {
      asked.push_back(path);
      // The hook is called before the folder is opened, so the real a is moved away in that gap
      // and a link takes its place. outside has a b as well, so a descent that followed the link
      // would succeed and be noticed.
      if (path == base / "a") {
        fs::rename(base / "a", dir / "a-moved");
        fs::create_directory_symlink(dir / "outside", base / "a");
      }
    }
    return FileFault{};
  });
  auto start = open_folder_nofollow(base);
  ASSERT_TRUE(start);
  const Descent descent = descend_without_links(*start, "a/b", true);
  EXPECT_FALSE(descent.folder);
  EXPECT_EQ(descent.stop, DescentStop::link);
  EXPECT_EQ(descent.stopped_at, base / "a");
  // base comes from opening the start and base/a from the first step. base/a/b is absent because
  // no step is tried after the link.
  EXPECT_EQ(asked, (std::vector<fs::path>{base, base / "a"}));
}

TEST(DescendWithoutLinksTest, AnotherDeviceStopsItOnlyWhenAsked) {
  TempDir dir;
  const fs::path base = dir / "base";
  fs::create_directories(base);
  fs::create_directories(dir / "elsewhere" / "inner");
  const testing::ScopedMount mount = testing::ScopedMount::bind(dir / "elsewhere", base / "mnt");
  // Mounting needs rights that a test run may lack, so a refusal skips the test instead of failing
  // it.
  if (!mount.is_mounted()) {
    GTEST_SKIP() << mount.refusal();
  }
  auto start = open_folder_nofollow(base);
  ASSERT_TRUE(start);
  // The last argument keeps the descent on the device where it started. The same path is tried
  // again below with false, and there it gets through the mount to inner.
  const Descent stays = descend_without_links(*start, "mnt/inner", true);
  EXPECT_FALSE(stays.folder);
  EXPECT_EQ(stays.stop, DescentStop::other_device);
  EXPECT_EQ(stays.stopped_at, base / "mnt");
  const Descent crosses = descend_without_links(*start, "mnt/inner", false);
  ASSERT_TRUE(crosses.folder);
  EXPECT_EQ(identity_of(status_of(*crosses.folder)), file_identity(dir / "elsewhere" / "inner"));
}

TEST(OpenRegularFileTest, OnlyRegularFilesAndNoFifoBlocks) {
  TempDir dir;
  write_file(dir / "plain", "x");
  fs::create_symlink(dir / "plain", dir / "link");
  fs::create_directory(dir / "folder");
  // Opening a FIFO for reading in the usual way waits for a writer. None comes here, so
  // open_regular_file must not block or the test would hang.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(open_regular_file(dir / "plain"));
  EXPECT_EQ(open_regular_file(dir / "link").error_number, ELOOP);
  EXPECT_EQ(open_regular_file(dir / "fifo").error_number, EINVAL);
  EXPECT_EQ(open_regular_file(dir / "folder").error_number, EINVAL);
  EXPECT_EQ(open_regular_file(dir / "none").error_number, ENOENT);
}

TEST(RemoveEntryTest, RemovesOnlyTheExpectedFile) {
  TempDir dir;
  write_file(dir / "victim", "old");
  auto folder = open_folder_nofollow(dir.path());
  ASSERT_TRUE(folder);
  const FileIdentity checked = identity_of(status_not_following(dir / "victim"));

  // Replaced by another file of the same name after the check: left alone.
  write_file(dir / "other", "new");
  // The new file is written beside the old one and then renamed over it. While both exist their
  // inodes must differ; removing victim first and writing it again could hand out the same inode
  // number and hide the swap.
  fs::rename(dir / "other", dir / "victim");
  const EntryChange refused = remove_entry_if_same(*folder, "victim", checked);
  EXPECT_TRUE(refused.is_other_file);
  EXPECT_EQ(testing::read_file(dir / "victim"), "new");

  const FileIdentity current = identity_of(status_not_following(dir / "victim"));
  EXPECT_TRUE(remove_entry_if_same(*folder, "victim", current).is_done());
  EXPECT_FALSE(fs::exists(dir / "victim"));

  write_file(dir / "busy", "b");
  // The fault stays in force to the end of the test, so it comes after the removal that has to
  // succeed.
  const testing::ScopedFileFault fault([](FileOperation operation, const fs::path&) {
    return FileFault{.error_number = operation == FileOperation::remove ? EBUSY : 0};
  });
  EXPECT_EQ(remove_entry_if_same(*folder, "busy", identity_of(status_not_following(dir / "busy")))
                .error_number,
            EBUSY);
  EXPECT_TRUE(fs::exists(dir / "busy"));
}

TEST(RemoveFolderTest, RemovesOnlyTheExpectedEmptyFolderNeverALinkTarget) {
  TempDir dir;
  fs::create_directories(dir / "outside");
  write_file(dir / "outside" / "keep", "k");
  fs::create_directories(dir / "inner" / "full");
  write_file(dir / "inner" / "full" / "f", "f");
  fs::create_directories(dir / "inner" / "empty");
  fs::create_directory_symlink(dir / "outside", dir / "inner" / "link");
  auto folder = open_folder_nofollow(dir / "inner");
  ASSERT_TRUE(folder);
  // The status is read through the folder handle and the name, the same pair that the removal is
  // given.
  const auto identity = [&](const char* name) { return identity_of(status_at(*folder, name)); };

  EXPECT_EQ(remove_folder_if_same(*folder, "full", identity("full")).error_number, ENOTEMPTY);
  // empty could be removed, so it is the identity of the other folder that holds it back.
  EXPECT_TRUE(remove_folder_if_same(*folder, "empty", identity("full")).is_other_file);
  // Here the identity is right, so the refusal comes from the link not being a folder. The next
  // line shows that the file behind it was not touched.
  EXPECT_EQ(remove_folder_if_same(*folder, "link", identity("link")).error_number, ENOTDIR);
  EXPECT_TRUE(fs::exists(dir / "outside" / "keep"));
  EXPECT_TRUE(remove_folder_if_same(*folder, "empty", identity("empty")).is_done());
  EXPECT_FALSE(fs::exists(dir / "inner" / "empty"));

  auto names = list_entry_names(*folder);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"full", "link"}));
  // Listing twice on one handle sees the same names: the handle's position is untouched.
  EXPECT_EQ(list_entry_names(*folder)->size(), 2U);

  std::vector<std::string> walked;
  // This overload starts from an open handle. The entries carry full paths built on the path of
  // the handle, and folder_error may be null when no folder fails.
  EXPECT_EQ(walk_tree(*folder, TreeVisitor{.entry =
                                               [&](const TreeEntry& entry) {
                                                 walked.push_back(entry.path().string());
                                                 return WalkStep::go_on;
                                               },
                                           .folder_error = nullptr}),
            0);
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(walked, (std::vector<std::string>{(dir / "inner/full").string(),
                                              (dir / "inner/full/f").string(),
                                              (dir / "inner/link").string()}));
}

TEST(RenameNoReplaceTest, NeverReplacesAndChecksIdentity) {
  TempDir dir;
  write_file(dir / "from", "moving");
  write_file(dir / "taken", "stays");
  auto folder = open_folder_nofollow(dir.path());
  ASSERT_TRUE(folder);
  // A plain POSIX rename would silently replace taken. The refusal has to leave both files as they
  // were, which the next two lines check.
  EXPECT_EQ(rename_no_replace(*folder, "from", *folder, "taken").error_number, EEXIST);
  EXPECT_EQ(testing::read_file(dir / "taken"), "stays");
  EXPECT_EQ(testing::read_file(dir / "from"), "moving");

  // taken still exists, yet the answer is is_other_file and not EEXIST, so a source with the wrong
  // identity is turned down before the taken name comes into play.
  EXPECT_TRUE(rename_no_replace(*folder, "from", *folder, "taken",
                                FileIdentity{.device = 1, .inode = 1})
                  .is_other_file);
  EXPECT_TRUE(fs::exists(dir / "from"));

  EXPECT_TRUE(rename_no_replace(dir / "from", dir / "moved").is_done());
  EXPECT_EQ(testing::read_file(dir / "moved"), "moving");
  EXPECT_EQ(rename_no_replace(dir / "moved", dir / "taken").error_number, EEXIST);
}

TEST(CreateExclusiveTest, RefusesTakenNamesAndDanglingLinks) {
  TempDir dir;
  write_file(dir / "taken", "keep");
  fs::create_symlink(dir / "target-never-made", dir / "dangling");
  auto folder = open_folder_nofollow(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(create_exclusive(*folder, "taken").error_number, EEXIST);
  // The link takes up the name even though its target does not exist. Following it would create
  // target-never-made, which the next line rules out.
  EXPECT_EQ(create_exclusive(*folder, "dangling").error_number, EEXIST);
  EXPECT_FALSE(fs::exists(dir / "target-never-made"));

  auto fresh = create_exclusive(*folder, "fresh");
  ASSERT_TRUE(fresh);
  write_file(dir / "source", "copied bytes");
  auto source = open_regular_file(dir / "source");
  ASSERT_TRUE(source);
  // The contents are copied, then synced and closed, and only then read back by path. Both calls
  // return an error number, with 0 for success.
  EXPECT_EQ(copy_contents(*source, *fresh), 0);
  EXPECT_EQ(sync_and_close(*fresh), 0);
  EXPECT_EQ(testing::read_file(dir / "fresh"), "copied bytes");
}

}  // namespace
}  // namespace corvanthel::platform
