// The walk with helper threads against the walk without: the same entries in the same order,
// the same steps obeyed, the depth limit, and no descriptor left open however the walk ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/platform/tree_walk.hpp"
#include "kit/scoped_mount.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::platform {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Wide folders (helpers start), a deep chain, a folder larger than one listing read, links,
// a FIFO, a hard link, empty folders and, where mounting is allowed, a bind mount.
struct WalkFixture {
  // Members are built in this order and the later ones use the earlier: root needs dir, and the
  // bind mount needs both. On destruction the mount goes first, before the folder that holds it.
  testing::TempDir dir;
  fs::path root = dir / "root";
  testing::ScopedMount mount = testing::ScopedMount::bind(dir / "elsewhere", root / "bound");

  WalkFixture() {
    // Written after the bind, yet visible below root/bound too when the mount worked, since both
    // names lead to the same folder.
    write_file(dir / "elsewhere" / "far.txt", "far");
    for (int i = 0; i < 40; ++i) {
      const fs::path folder = root / "wide" / ("d" + std::to_string(i));
      for (int j = 0; j < 3; ++j) {
        // The size is i + j, from 0 to 41 bytes, so the sizes in the record vary and a mixed-up
        // status can show.
        write_file(folder / ("f" + std::to_string(j)), std::string(static_cast<size_t>(i + j), 'x'));
      }
      write_file(folder / "inner" / "g", "g");
      fs::create_directories(folder / "inner" / "empty");
    }
    fs::path chain = root / "chain";
    for (int depth = 0; depth < 25; ++depth) {
      chain /= "c";
      write_file(chain / ("at-" + std::to_string(depth)), "c");
    }
    for (int i = 0; i < 1500; ++i) {
      write_file(root / "big" / ("a-long-enough-name-" + std::to_string(i) + ".tmp"), "");
    }
    fs::create_symlink(root / "big", root / "link-to-folder");
    fs::create_symlink(root / "missing", root / "dangling");
    // The two names share one inode, so the record holds the same inode number under different
    // paths.
    fs::create_hard_link(root / "wide" / "d0" / "f0", root / "hard");
    ::mkfifo((root / "fifo").c_str(), 0600);
  }
};

// Every entry met, with what the visitor is told, and every folder error.
std::vector<std::string> record(const fs::path& root, std::size_t helpers,
                                const std::function<WalkStep(const TreeEntry&)>& decide,
                                std::size_t deepest = TreeVisitor{}.deepest_entered_folder) {
  std::vector<std::string> lines;
  TreeVisitor visitor;
  // The callback appends to lines and may change the caller's counter without a lock, so the walk
  // must not call it from several threads at once.
  visitor.entry = [&](const TreeEntry& entry) {
    lines.push_back(std::string(entry.path_text) + " " + std::string(entry.name) + " " +
                    std::to_string(static_cast<int>(entry.kind)) + " " +
                    std::to_string(entry.depth) + " " + std::to_string(entry.status.inode) +
                    " " + std::to_string(entry.status.size_bytes));
    return decide(entry);
  };
  visitor.folder_error = [&](const fs::path& folder, int error) {
    // Errors go into the same list as entries, so their place in the order is compared as well.
    lines.push_back("error " + folder.string() + " " + std::to_string(error));
    return WalkStep::go_on;
  };
  visitor.deepest_entered_folder = deepest;
  // The argument is evaluated before push_back runs, so the whole walk has filled lines by the
  // time the result is added, and it stands last.
  lines.push_back("result " + std::to_string(walk_tree(root, visitor, helpers)));
  return lines;
}

// The count includes the descriptor that the listing itself holds open, so it has meaning only
// against another count from this function.
std::size_t open_descriptor_count() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(ParallelWalkTest, MeetsWhatTheWalkWithoutHelpersMeets) {
  const WalkFixture fixture;
  // Taken once the fixture exists, so that nothing the fixture keeps open looks like a leak.
  const std::size_t descriptors = open_descriptor_count();
  std::size_t seen = 0;
  struct Case {
    const char* name;
    std::function<WalkStep(const TreeEntry&)> decide;
    std::size_t deepest;
  };
  const Case cases[] = {
      {"every folder entered", [](const TreeEntry&) { return WalkStep::go_on; }, SIZE_MAX},
      {"some folders skipped, read ahead or not",
       [](const TreeEntry& entry) {
         // Skips 13 of the 40 wide folders (d1, d10 to d19, d21 and d31) and, in the others, the
         // folder "inner".
         return entry.name.find('1') != std::string_view::npos || entry.name == "inner"
                    ? WalkStep::skip
                    : WalkStep::go_on;
       },
       SIZE_MAX},
      {"stopped early", [&](const TreeEntry&) { return ++seen % 7 == 0 ? WalkStep::stop : WalkStep::go_on; },
       SIZE_MAX},
      {"stopped inside the big folder",
       [](const TreeEntry& entry) {
         return entry.name == "a-long-enough-name-700.tmp" ? WalkStep::stop : WalkStep::go_on;
       },
       SIZE_MAX},
      {"folders below depth two never entered",
       [](const TreeEntry&) { return WalkStep::go_on; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen = 0;
    const std::vector<std::string> alone = record(fixture.root, 0, c.decide, c.deepest);
    // The result line is always there, so a second line proves that the walk met something; two
    // empty records would also compare equal.
    ASSERT_GT(alone.size(), 1U);
    for (const std::size_t helpers : {1U, 3U, 7U}) {
      SCOPED_TRACE(helpers);
      // Several rounds: the helpers' timing differs from one to the next.
      for (int round = 0; round < 3; ++round) {
        // The "stopped early" case counts entries here, and each run has to start from zero to
        // stop at its own seventh entry.
        seen = 0;
        EXPECT_EQ(record(fixture.root, helpers, c.decide, c.deepest), alone);
      }
    }
    // Skipped and stopped walks matter most here: folders that helpers opened ahead but nobody
    // visited must be closed as well.
    EXPECT_EQ(open_descriptor_count(), descriptors);
  }
  const std::vector<std::string> shallow =
      record(fixture.root, 3, [](const TreeEntry&) { return WalkStep::go_on; }, 2);
  for (const std::string& line : shallow) {
    // The folder itself may still be listed, as its path ends in "/inner" followed by a space.
    // Only something below it would contain "/inner/".
    EXPECT_EQ(line.find("/inner/"), std::string::npos) << line;
  }
  // The bind mount may not have been allowed, and without it "far.txt" is not below root at all,
  // so the check would prove nothing.
  if (fixture.mount.is_mounted()) {
    const std::vector<std::string> full =
        record(fixture.root, 3, [](const TreeEntry&) { return WalkStep::go_on; });
    for (const std::string& line : full) {
      // The walk must not cross into another mount, even one bound from the same file system.
      EXPECT_EQ(line.find("far.txt"), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace corvanthel::platform
