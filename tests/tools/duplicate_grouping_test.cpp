// The duplicate walk and grouping: what is a candidate, one file reached twice, the keys of
// the three methods, limits, unreadable folders and files, and the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/tools/housekeeping/duplicate_grouping.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Builds small trees of real files in a temporary folder, runs group_duplicates over them and
// compares the groups, folder errors and compare failures with what the tree must give. The
// helpers fill the options, run the grouping and turn its groups into sets of relative names.
// Errors that are hard to make for real come from a ScopedFileFault, whose callback sees the
// operation and the path and answers with an error number or a device flag; it must be a named
// local made before the grouping runs, so that it is still in place during it. Listing order
// belongs to the file system, so expectations either ignore order or read it back from a directory
// iterator.
DuplicateFinderOptions options_for(std::vector<fs::path> folders,
                                   DuplicateCompareMethod method =
                                       DuplicateCompareMethod::content_hash) {
  DuplicateFinderOptions options;
  options.folders = std::move(folders);
  options.compare_method = method;
  return options;
}

// Each group as the set of its paths relative to the root, in group order.
std::vector<std::set<std::string>> group_names(const DuplicateGrouping& grouping,
                                               const fs::path& root) {
  std::vector<std::set<std::string>> names;
  for (const auto& group : grouping.groups) {
    std::set<std::string> one;
    for (const DuplicateCandidate& file : group) {
      // Purely textual: with root "/t", "/t/sub/b.txt" becomes "sub/b.txt" and no link is
      // followed. The root must therefore be spelled as it was in the options. The set also hides
      // a path listed twice, so a test that cares about repeats has to count on the grouping
      // itself.
      one.insert(fs::path(file.path).lexically_relative(root).string());
    }
    names.push_back(std::move(one));
  }
  return names;
}

// Runs without a progress sink or a stop flag. An error is recorded as a non-fatal failure and an
// empty grouping is returned, so the calling test goes on; a test that then indexes the groups has
// to check their number first.
DuplicateGrouping group(const DuplicateFinderOptions& options,
                        const DuplicateWalkLimits& limits = {}) {
  Result<DuplicateGrouping> grouping = group_duplicates(options, nullptr, nullptr, limits);
  EXPECT_TRUE(grouping) << (grouping ? "" : grouping.error());
  return grouping ? std::move(*grouping) : DuplicateGrouping{};
}

// Four paths carry "same bytes" besides a.txt, but only sub/b.txt may join it: the hard link is
// a.txt again, e.txt can be reached only through a directory link, and f.txt lies on what looks
// like another device. Any of them slipping in would make that group larger than two.
TEST(DuplicateGroupingTest, OnlyRegularFilesEachOnceByIdentity) {
  testing::TempDir dir;
  const fs::path root = dir / "root";
  write_file(root / "a.txt", "same bytes");
  write_file(root / "sub" / "b.txt", "same bytes");
  write_file(root / "c.txt", "other bytes");
  write_file(root / ".hidden" / "d.txt", "other bytes");
  write_file(dir / "outside" / "e.txt", "same bytes");
  // The hard link needs both a.txt and the folder "sub" to exist, so it comes after the writes
  // that make them.
  fs::create_hard_link(root / "a.txt", root / "sub" / "hard-link-of-a.txt");
  fs::create_symlink(root / "a.txt", root / "link-to-a.txt");
  fs::create_directory_symlink(dir / "outside", root / "link-to-outside");
  fs::create_directory_symlink(root, root / "sub" / "loop-to-parent");
  fs::create_symlink(root / "gone", root / "dangling");
  // Opening a FIFO for reading blocks until a writer appears, so a walk that took it for a regular
  // file could hang here instead of failing an expectation.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  write_file(root / "mounted" / "f.txt", "same bytes");
  // Stands in for a mount point, which a test could not create without privileges: only the stat
  // of the folder itself reports another device, and the walk must then stay out of it.
  const testing::ScopedFileFault fault([&](platform::FileOperation operation, const fs::path& path) {
    return platform::FileFault{.is_other_device = operation == platform::FileOperation::stat &&
                                                  path == root / "mounted"};
  });

  // The root twice and a folder inside it: every file still counts once.
  const DuplicateGrouping grouping = group(options_for({root, root / "sub", root}));
  // Fatal, because names[0] and names[1] are read below.
  ASSERT_EQ(grouping.groups.size(), 2U);
  std::set<platform::FileIdentity> identities;
  std::size_t members = 0;
  for (const auto& one : grouping.groups) {
    for (const DuplicateCandidate& file : one) {
      identities.insert(file.identity);
      ++members;
    }
  }
  // A file reached through two of the overlapping folders, or through both of its hard-linked
  // names, would add a member without adding an identity, and the two counts would part.
  EXPECT_EQ(identities.size(), members);
  const auto names = group_names(grouping, root);
  // Which group comes first depends on the listing, so the one holding c.txt is looked up and the
  // other is taken as the "same bytes" group.
  std::set<std::string> same = names[0].contains("c.txt") ? names[1] : names[0];
  // a.txt and its hard link are one file: whichever path the walk met first stands for it.
  EXPECT_EQ(same.size(), 2U);
  EXPECT_TRUE(same.contains("sub/b.txt"));
  // On two bools, != means exactly one: both names would be a repeat, neither would be a lost
  // file.
  EXPECT_TRUE(same.contains("a.txt") != same.contains("sub/hard-link-of-a.txt"));
  EXPECT_EQ(names[0].contains("c.txt") ? names[0] : names[1],
            (std::set<std::string>{"c.txt", ".hidden/d.txt"}));
  EXPECT_TRUE(grouping.folder_errors.empty());
  EXPECT_TRUE(grouping.compare_failures.empty());
}

// One tree serves all three methods, so each file is made to match some files under one key and
// not under another. Report.PDF and report.pdf agree in name once case is folded, but have 1 and 2
// bytes, so the size method keeps them apart.
TEST(DuplicateGroupingTest, KeysOfTheThreeMethods) {
  testing::TempDir dir;
  write_file(dir / "one" / "Report.PDF", "1");
  write_file(dir / "two" / "report.pdf", "22");
  // These two names differ only in their second byte, 0x89 against 0xA9. Neither is ASCII, so case
  // folding leaves them apart under the name method, while their equal length of 3 bytes pairs
  // them under the size method.
  write_file(dir / "one" / "\xC3\x89t\xC3\xA9.txt", "333");
  write_file(dir / "two" / "\xC3\xA9t\xC3\xA9.txt", "444");
  // The literal is split because a hex escape takes every hex digit that follows, and "A" is one.
  // The byte 0xFF never occurs in valid UTF-8, so this pair shows that such names are still
  // compared, with the ASCII letter after it folded.
  write_file(dir / "one" / "\xFF" "A", "5");
  write_file(dir / "two" / "\xFF" "a", "6");
  // Differs from the 0xFF names only in its invalid byte. If invalid bytes were replaced by one
  // common substitute before comparing, this file would wrongly join their group.
  write_file(dir / "one" / "\xFE" "a", "7");
  write_file(dir / "one" / "empty1", "");
  write_file(dir / "two" / "empty2", "");
  const std::vector<fs::path> folders = {dir / "one", dir / "two"};
  // The only empty files that share a name, so including empty files adds exactly this pair to the
  // name method, while size and content put all four empty files in one group.
  write_file(dir / "one" / "same", "");
  write_file(dir / "two" / "same", "");
  struct Case {
    const char* name;
    DuplicateCompareMethod method;
    bool includes_empty_files;
    std::set<std::set<std::string>> expected;
  };
  const Case cases[] = {
      {"name: ASCII case folded, other bytes as they are, empty files left out",
       DuplicateCompareMethod::name,
       false,
       {{"one/Report.PDF", "two/report.pdf"}, {"one/\xFF" "A", "two/\xFF" "a"}}},
      {"name with empty files",
       DuplicateCompareMethod::name,
       true,
       {{"one/Report.PDF", "two/report.pdf"}, {"one/\xFF" "A", "two/\xFF" "a"},
        {"one/same", "two/same"}}},
      {"size: empty files left out",
       DuplicateCompareMethod::size,
       false,
       {{"one/Report.PDF", "one/\xFF" "A", "two/\xFF" "a", "one/\xFE" "a"},
        {"one/\xC3\x89t\xC3\xA9.txt", "two/\xC3\xA9t\xC3\xA9.txt"}}},
      {"size with empty files",
       DuplicateCompareMethod::size,
       true,
       {{"one/Report.PDF", "one/\xFF" "A", "two/\xFF" "a", "one/\xFE" "a"},
        {"one/\xC3\x89t\xC3\xA9.txt", "two/\xC3\xA9t\xC3\xA9.txt"},
        {"one/empty1", "two/empty2", "one/same", "two/same"}}},
      {"content: empty files left out", DuplicateCompareMethod::content_hash, false, {}},
      {"content with empty files: they are duplicates",
       DuplicateCompareMethod::content_hash,
       true,
       {{"one/empty1", "two/empty2", "one/same", "two/same"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuplicateFinderOptions options = options_for(folders, c.method);
    options.includes_empty_files = c.includes_empty_files;
    const auto names = group_names(group(options), dir.path());
    // The outer set drops the group order, which here depends on the listing;
    // GroupsFollowTheirFirstFile checks that order.
    EXPECT_EQ(std::set<std::set<std::string>>(names.begin(), names.end()), c.expected);
  }
}

TEST(DuplicateGroupingTest, GroupsFollowTheirFirstFile) {
  testing::TempDir dir;
  // Listing order is the file system's; the groups follow whatever order the walk met.
  for (int i = 0; i < 6; ++i) {
    // The remainder by 3 gives three contents for six files: x0 and x3 match, as do x1 and x4, and
    // x2 and x5.
    write_file(dir / ("x" + std::to_string(i)), "content " + std::to_string(i % 3));
  }
  const DuplicateGrouping grouping = group(options_for({dir.path()}));
  ASSERT_EQ(grouping.groups.size(), 3U);
  std::vector<std::string> walk_order;
  // Reads the folder again to learn its order. This relies on an unchanged folder being listed in
  // the same order each time, so nothing may be written to it between the grouping and this loop.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    walk_order.push_back(entry.path().filename().string());
  }
  std::vector<std::size_t> first_positions;
  for (const auto& one : grouping.groups) {
    const std::string name = fs::path(one.front().path).filename().string();
    first_positions.push_back(static_cast<std::size_t>(
        std::find(walk_order.begin(), walk_order.end(), name) - walk_order.begin()));
    // Inside a group the members must follow the walk too, so each neighbouring pair has to stand
    // in rising position; one.front() is then the file the walk met first.
    for (std::size_t i = 1; i < one.size(); ++i) {
      EXPECT_LT(std::find(walk_order.begin(), walk_order.end(), fs::path(one[i - 1].path).filename()),
                std::find(walk_order.begin(), walk_order.end(), fs::path(one[i].path).filename()));
    }
  }
  EXPECT_TRUE(std::is_sorted(first_positions.begin(), first_positions.end()));
}

// Content groups are those of equal bytes wherever two files of one size differ: in the first
// 4 KiB, just past them, in the middle, in the last byte; small files, files of exactly 4 KiB,
// large files alike at both ends, and a hard link among copies.
TEST(DuplicateGroupingTest, ContentGroupsAreEqualBytesWhereverFilesDiffer) {
  testing::TempDir dir;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(11);
  const auto bytes_of = [&](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
      byte = static_cast<char>(random());
    }
    return bytes;
  };
  // Takes the string by value, so the original stays as it was. XOR with 1 turns over the lowest
  // bit, so the byte is sure to change while the size does not, and size alone cannot tell the two
  // files apart.
  const auto flipped = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    return bytes;
  };
  const std::string small = bytes_of(100);
  const std::string page = bytes_of(4096);
  // One byte more than a page: index 4096 is the first byte after the initial 4 KiB and also the
  // last of the file, so the flipped copy agrees with the others in its whole first page.
  const std::string past_page = bytes_of(4097);
  const std::string large = bytes_of(200'000);
  // Same size as large but other random bytes, so files of 200,000 bytes fall into more than one
  // content.
  const std::string large_ends = bytes_of(200'000);
  struct File {
    const char* name;
    std::string bytes;
  };
  const File files[] = {
      {"small-a", small},
      {"small-b", small},
      {"small-other", flipped(small, 50)},
      {"page-a", page},
      {"page-b", page},
      {"page-last-byte", flipped(page, 4095)},
      {"past-a", past_page},
      {"past-b", past_page},
      {"past-first-byte-after-the-start", flipped(past_page, 4096)},
      {"large-a", large},
      {"large-first-byte", flipped(large, 0)},
      {"large-middle", flipped(large, 100'000)},
      {"large-last-byte", flipped(large, 199'999)},
      {"sub/large-b", large},
      {"ends-a", large_ends},
      {"ends-middle", flipped(large_ends, 50'000)},
      {"same-start-longer", large + "x"},
      {"empty-a", ""},
      {"empty-b", ""},
  };
  // This has to run before the hard link is made, since the link needs both large-a and the folder
  // "sub" that comes with sub/large-b.
  for (const File& file : files) {
    write_file(dir / file.name, file.bytes);
  }
  fs::create_hard_link(dir / "large-a", dir / "sub" / "hard-link-of-large-a");

  DuplicateFinderOptions options = options_for({dir.path()});
  options.includes_empty_files = true;
  const DuplicateGrouping grouping = group(options);
  const auto names = group_names(grouping, dir.path());
  std::set<std::set<std::string>> found(names.begin(), names.end());
  // The hard link and large-a are one file: whichever name the walk met first stands for it.
  for (const std::set<std::string>& one : names) {
    if (one.contains("sub/large-b")) {
      // Three names lead to this content, but two of them are one file. Whichever name was met is
      // then replaced by large-a, so the comparison below has a single expected value. The loop
      // runs over names because found is changed inside it.
      EXPECT_EQ(one.size(), 2U);
      found.erase(one);
      found.insert({"large-a", "sub/large-b"});
    }
  }
  EXPECT_EQ(found, (std::set<std::set<std::string>>{{"small-a", "small-b"},
                                                     {"page-a", "page-b"},
                                                     {"past-a", "past-b"},
                                                     {"large-a", "sub/large-b"},
                                                     {"empty-a", "empty-b"}}));
  EXPECT_TRUE(grouping.compare_failures.empty());
}

// A read that fails at any stage makes a compare failure, and the file's look-alike is left
// alone in no group: at the start, at the end, or while it is read whole.
TEST(DuplicateGroupingTest, ReadFailuresAtEveryStageAreCompareFailures) {
  testing::TempDir dir;
  // Long enough for the separate stages: the cases below take read 1 as the start, read 2 as the
  // end and reads from 3 on as the whole file, which must need at least three reads for read 5 to
  // happen. The 10-byte files are settled by their first read.
  const std::string large(300'000, 'L');
  const std::string small(10, 's');
  write_file(dir / "large-a", large);
  write_file(dir / "large-b", large);
  write_file(dir / "small-a", small);
  write_file(dir / "small-b", small);
  struct Case {
    const char* name;
    const char* file;
    int failing_read;  // which read of that file fails, counting from 1
  };
  const Case cases[] = {
      {"a small file's only stage", "small-a", 1},
      {"a large file's start", "large-a", 1},
      {"a large file's end", "large-a", 2},
      {"a large file read whole", "large-a", 3},
      {"a large file deep in its whole read", "large-a", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path failing = dir / c.file;
    // Atomic because the hashing threads may call the fault callback. It is declared inside the
    // loop, so each case counts from zero.
    std::atomic<int> reads{0};
    const testing::ScopedFileFault fault(
        [&](platform::FileOperation operation, const fs::path& path) {
          // The order of the conditions matters: the counter goes up only when the operation is a
          // read of the failing file, so reads of its look-alike or of the other pair do not shift
          // the count.
          const bool fails = operation == platform::FileOperation::read && path == failing &&
                             ++reads == c.failing_read;
          return platform::FileFault{.error_number = fails ? EIO : 0};
        });
    const DuplicateGrouping grouping = group(options_for({dir.path()}));
    const bool is_small = std::string(c.file).starts_with("small");
    // The failing file's partner has nothing left to match, so only the pair of the other size
    // remains, and with a single group the order is fixed.
    EXPECT_EQ(group_names(grouping, dir.path()),
              (std::vector<std::set<std::string>>{is_small ? std::set<std::string>{"large-a", "large-b"}
                                                           : std::set<std::string>{"small-a", "small-b"}}));
    // Exactly one entry: the partner that was left alone is not reported as a failure.
    EXPECT_EQ(grouping.compare_failures,
              std::vector<std::string>{std::string(c.file) + " (Could not read " + failing.string() +
                                       ": Input/output error (os error 5))"});
  }
}

// All files hold the same bytes, so the extension alone decides who is grouped, and there can be
// at most one group. "jpg" and ".jpg" count as having no extension, which keeps them out of the
// images.
TEST(DuplicateGroupingTest, ScopesByExtension) {
  testing::TempDir dir;
  for (const char* name : {"Photo.JPG", "copy.jpeg", "notes.txt", "jpg", ".jpg", "a.", "b.",
                           "clip.MP4", "\xFF.\xFFjpg"}) {
    write_file(dir / name, "same");
  }
  struct Case {
    const char* name;
    DuplicateFileScope scope;
    std::vector<std::string> custom;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"images", DuplicateFileScope::images, {}, {"Photo.JPG", "copy.jpeg"}},
      {"videos, and a lone match forms no group", DuplicateFileScope::videos, {}, {}},
      {"custom empty entry matches a trailing dot", DuplicateFileScope::custom, {""}, {"a.", "b."}},
      {"custom", DuplicateFileScope::custom, {"txt", "mp4"}, {"notes.txt", "clip.MP4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuplicateFinderOptions options = options_for({dir.path()});
    options.file_scope = c.scope;
    options.custom_extensions = c.custom;
    const auto names = group_names(group(options), dir.path());
    // The videos case leaves clip.MP4 alone and so gives no group; names[0] may be read only when
    // there is one.
    EXPECT_EQ(names.empty() ? std::set<std::string>{} : names[0], c.expected);
    EXPECT_LE(names.size(), 1U);
  }
}

TEST(DuplicateGroupingTest, UnreadableFilesAreCompareFailures) {
  testing::TempDir dir;
  write_file(dir / "a", "same");
  write_file(dir / "b", "same");
  write_file(dir / "locked-same", "same");
  // No other file has this size, so it could never be in a group, yet the content method must
  // still report that it could not be read.
  write_file(dir / "locked-unique-size", "a size nobody else has");
  const testing::ScopedFileFault fault([&](platform::FileOperation operation, const fs::path& path) {
    // Only opening fails. Listing and stat still work, so the locked files become candidates and
    // fail at the comparison, not during the walk.
    const bool is_locked = operation == platform::FileOperation::open_file &&
                           path.filename().string().starts_with("locked");
    return platform::FileFault{.error_number = is_locked ? EACCES : 0};
  });
  const DuplicateGrouping grouping = group(options_for({dir.path()}));
  EXPECT_EQ(group_names(grouping, dir.path()),
            (std::vector<std::set<std::string>>{{"a", "b"}}));
  const std::set<std::string> failures(grouping.compare_failures.begin(),
                                       grouping.compare_failures.end());
  const std::string denied = ": Permission denied (os error 13))";
  EXPECT_EQ(failures, (std::set<std::string>{
                          "locked-same (Could not read " + (dir / "locked-same").string() + denied,
                          "locked-unique-size (Could not read " +
                              (dir / "locked-unique-size").string() + denied}));
}

// Three folder failures with different reach. A missing folder gives an error of its own. A
// subfolder that denies access is skipped without a message, and the rest of "good" stays. Any
// other listing error, here EIO in broken/bad, gives up the whole of "broken", so e is lost as
// well although it could be read.
TEST(DuplicateGroupingTest, FolderFailures) {
  testing::TempDir dir;
  write_file(dir / "good" / "a", "same");
  write_file(dir / "good" / "locked" / "b", "same");
  write_file(dir / "good" / "c", "same");
  write_file(dir / "broken" / "bad" / "d", "same");
  write_file(dir / "broken" / "e", "same");
  const testing::ScopedFileFault fault([&](platform::FileOperation operation, const fs::path& path) {
    if (operation != platform::FileOperation::list) {
      return platform::FileFault{};
    }
    if (path == dir / "good" / "locked") {
      return platform::FileFault{.error_number = EACCES};
    }
    return platform::FileFault{.error_number = path == dir / "broken" / "bad" ? EIO : 0};
  });
  const DuplicateGrouping grouping =
      group(options_for({dir / "missing", dir / "good", dir / "broken"}));
  EXPECT_EQ(group_names(grouping, dir.path()),
            (std::vector<std::set<std::string>>{{"good/a", "good/c"}}));
  // The errors come in the order of the folders in the options, and good/locked adds none.
  EXPECT_EQ(grouping.folder_errors,
            (std::vector<std::string>{
                "The folder '" + (dir / "missing").string() +
                    "' could not be found. It may have been moved or deleted.",
                "We could not read that folder. Check that you can open it in your file browser, "
                "then try again. (Input/output error (os error 5))"}));
}

// Files a failed folder gave before its failure are dropped with it, and the files of the
// folders around it keep their own paths.
TEST(DuplicateGroupingTest, FilesOfAFolderThatFailedMidwayAreDropped) {
  testing::TempDir dir;
  write_file(dir / "before" / "a", "first content");
  write_file(dir / "before" / "b", "second content");
  for (int i = 0; i < 6; ++i) {
    write_file(dir / "broken" / ("long name of a file in the broken folder " + std::to_string(i)),
               i % 2 == 0 ? "first content" : "second content");
  }
  write_file(dir / "after" / "c", "first content");
  write_file(dir / "after" / "d", "second content");
  // The walk asks the seam in walk order: the fourth entry of "broken" fails, after three of
  // its files were met.
  int broken_entries = 0;
  const testing::ScopedFileFault fault([&](platform::FileOperation operation, const fs::path& path) {
    // The counter sits last in the condition so that it counts only stats of direct children of
    // "broken". A call for another path must not use up a count, or a different entry would fail.
    const bool fails = operation == platform::FileOperation::stat &&
                       path.parent_path() == dir / "broken" && ++broken_entries == 4;
    return platform::FileFault{.error_number = fails ? EIO : 0};
  });
  const DuplicateGrouping grouping =
      group(options_for({dir / "before", dir / "broken", dir / "after"}));
  // Exactly four shows that the walk left the folder at the failing entry and did not ask about
  // the two that remained.
  EXPECT_EQ(broken_entries, 4);
  EXPECT_EQ(grouping.folder_errors.size(), 1U);
  // The inner vector keeps the order inside a group, so the file from "before" must precede the
  // one from "after", as the folders do. The outer set ignores the order of the groups, which
  // depends on how "before" is listed.
  std::set<std::vector<std::string>> paths;
  for (const auto& one : grouping.groups) {
    std::vector<std::string> texts;
    for (const DuplicateCandidate& file : one) {
      texts.push_back(file.path);
    }
    paths.insert(texts);
  }
  EXPECT_EQ(paths, (std::set<std::vector<std::string>>{
                       {(dir / "before" / "a").string(), (dir / "after" / "c").string()},
                       {(dir / "before" / "b").string(), (dir / "after" / "d").string()}}));
}

// Thousands of files with long names: every file keeps its own path, size and time however
// many are held, and the compare failures come in walk order.
TEST(DuplicateGroupingTest, ManyFilesKeepTheirOwnPathsAndFailuresComeInWalkOrder) {
  testing::TempDir dir;
  // Files i and i + 2600 share their content, so the 5200 files form 2600 pairs. As 2600 is not a
  // multiple of 3, the two files of a pair are never both in "sub".
  constexpr int kPairs = 2600;
  const std::string padding(60, 'n');
  const auto name_of = [&](int i) { return padding + "-" + std::to_string(i); };
  for (int i = 0; i < 2 * kPairs; ++i) {
    write_file(dir / (i % 3 == 0 ? "sub" : "") / name_of(i), "content " + std::to_string(i % kPairs));
  }
  // The number ends the name, so this locks one file in ten. Since 2600 is a multiple of 10, both
  // files of a pair end in the same digit and are locked together, as 7 and 2607 are.
  const auto is_locked = [](const fs::path& path) {
    return path.filename().string().ends_with("7");
  };
  const testing::ScopedFileFault fault([&](platform::FileOperation operation, const fs::path& path) {
    return platform::FileFault{
        .error_number = operation == platform::FileOperation::open_file && is_locked(path) ? EACCES
                                                                                            : 0};
  });
  const DuplicateGrouping grouping = group(options_for({dir.path()}));

  std::vector<std::string> walk_order;
  // The iterator goes down into "sub" at the point where it is listed, and the failures are
  // compared in order, so the walk must do the same.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      walk_order.push_back(entry.path().string());
    }
  }
  std::size_t expected_groups = 0;
  for (int i = 0; i < kPairs; ++i) {
    // With 260 of the 2600 pairs locked, 2340 groups are expected.
    expected_groups += is_locked(name_of(i)) || is_locked(name_of(i + kPairs)) ? 0 : 1;
  }
  EXPECT_EQ(grouping.groups.size(), expected_groups);
  for (const auto& one : grouping.groups) {
    ASSERT_EQ(one.size(), 2U);
    // Skips the 60 padding letters and the dash, which leaves the file's number.
    const int first = std::stoi(fs::path(one[0].path).filename().string().substr(padding.size() + 1));
    const int second = std::stoi(fs::path(one[1].path).filename().string().substr(padding.size() + 1));
    EXPECT_EQ(first % kPairs, second % kPairs);
    for (const DuplicateCandidate& file : one) {
      const fs::path path(file.path);
      const int i = std::stoi(path.filename().string().substr(padding.size() + 1));
      // Path, size and identity are all worked out again from the number in the name, so a
      // candidate holding another file's data is noticed. File 2612, for example, lies in the top
      // folder, since 2612 leaves 2 when divided by 3, and holds "content 12", which is 10 bytes.
      EXPECT_EQ(path, dir / (i % 3 == 0 ? "sub" : "") / name_of(i));
      EXPECT_EQ(file.size, ("content " + std::to_string(i % kPairs)).size());
      EXPECT_EQ(file.identity, platform::file_identity(path));
    }
  }
  // The walk meets the entries in listing order, as the iterator does.
  std::vector<std::string> failures;
  for (const std::string& path : walk_order) {
    if (is_locked(path)) {
      failures.push_back(fs::path(path).filename().string() + " (Could not read " + path +
                         ": Permission denied (os error 13))");
    }
  }
  EXPECT_EQ(grouping.compare_failures, failures);
}

TEST(DuplicateGroupingTest, LimitsEndThisAndEveryLaterFolder) {
  testing::TempDir dir;
  for (const char* folder : {"first", "second"}) {
    for (int i = 0; i < 4; ++i) {
      write_file(dir / folder / ("f" + std::to_string(i)), "same");
    }
  }
  // The cap of 3 files is reached inside "first", so its fourth file and all of "second" are left
  // out. The entry limit of 100 is far above the size of the tree, which keeps the two flags
  // apart.
  const DuplicateGrouping capped =
      group(options_for({dir / "first", dir / "second"}), {.max_entries = 100, .max_files = 3});
  EXPECT_TRUE(capped.matched_cap_hit);
  EXPECT_FALSE(capped.walk_budget_hit);
  ASSERT_EQ(capped.groups.size(), 1U);
  EXPECT_EQ(capped.groups[0].size(), 3U);
  for (const DuplicateCandidate& file : capped.groups[0]) {
    EXPECT_EQ(fs::path(file.path).parent_path(), dir / "first");
  }

  // Here the entry limit ends the walk. Both counted entries are files, so the group has exactly
  // two members; the folder itself does not use up an entry.
  const DuplicateGrouping budget =
      group(options_for({dir / "first", dir / "second"}), {.max_entries = 2, .max_files = 100});
  EXPECT_TRUE(budget.walk_budget_hit);
  ASSERT_EQ(budget.groups.size(), 1U);
  EXPECT_EQ(budget.groups[0].size(), 2U);
}

// A stop at each file, many times over: the hashing threads see the stop at their own pace,
// and the wait for a key they never reach must end with the stop rather than hang.
TEST(DuplicateGroupingTest, StopWhileComparing) {
  testing::TempDir dir;
  for (int i = 0; i < 5; ++i) {
    write_file(dir / ("f" + std::to_string(i)), "same");
  }
  for (int round = 0; round < 100; ++round) {
    for (int at = 1; at <= 4; ++at) {
      SCOPED_TRACE("stop at file " + std::to_string(at));
      const std::string stop_message = "Comparing files (" + std::to_string(at) + "/5)...";
      runtime::CancelFlag flag;
      std::vector<std::string> messages;
      // The flag is raised from inside the progress call, so the stop comes at the same message in
      // each round and only the hashing threads' timing varies. The messages go into a plain
      // vector, so this sink relies on not being called by two threads at once.
      const jobs::ProgressSink sink = [&](const jobs::JobProgress& update) {
        messages.push_back(update.message);
        if (update.message == stop_message) {
          flag.cancel();
        }
      };
      const Result<DuplicateGrouping> grouping =
          group_duplicates(options_for({dir.path()}), &sink, &flag);
      // Fatal checks, so the first bad round ends the test instead of repeating the failure
      // through up to 400 runs; error() is read only once the result is known to have failed.
      ASSERT_FALSE(grouping);
      ASSERT_EQ(grouping.error(), kTaskStoppedText);
      // Two messages come before the first "Comparing files" one, so a stop at file 3 leaves five
      // in all. Nothing may be reported after the stop.
      ASSERT_EQ(messages.size(), 2U + at);
      ASSERT_EQ(messages.back(), stop_message);
    }
  }
}

// No extension and an empty one are different answers: "a." has the empty extension, which a
// custom entry of "" matches, while ".jpg" and "jpg" have none. Only the part after the last dot
// counts, in lower case, and a part that is not valid UTF-8 counts as none.
TEST(DuplicateGroupingTest, ExtensionAndDisplayName) {
  struct Case {
    const char* name;
    std::optional<std::string> extension;
  };
  const Case cases[] = {
      {"a.JPG", "jpg"}, {".jpg", std::nullopt}, {"jpg", std::nullopt}, {"a.", ""},
      {"a.b.Tar", "tar"}, {"a.\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_extension(c.name), c.extension);
  }
  // A name that is not valid UTF-8 cannot be shown as text, so a fixed word takes its place.
  EXPECT_EQ(display_name("/x/\xFF"), "file");
  EXPECT_EQ(display_name("/x/name.txt"), "name.txt");
}

}  // namespace
}  // namespace corvanthel::tools
