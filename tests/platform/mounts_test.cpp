// Reading the mount list: fields after the tag separator, escapes, damaged lines.
#include "core/platform/mounts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanthel::platform {
namespace {

// Feeds a hand-written mount table, and then the running process's own, to the mount reader and
// checks which lines become entries.
TEST(MountinfoTest, ReadsMountPointTypeAndSourceInOrder) {
  const std::string text =
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "40 27 8:17 / /media/usb\\040stick rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
      "41 27 0:50 / /net rw - nfs4 server:/export rw,vers=4.2\n"
      "damaged line\n"
      "42 27 0:51 / /no-separator rw ext4 /dev/sdc\n"
      "43 27 7:0 / /snap/core rw - squashfs /dev/loop0 ro";
  const std::vector<MountEntry> mounts = parse_mountinfo(text);
  // Six lines go in and four entries come out: "damaged line" and the line without a lone "-" give
  // none, so index 3 is the squashfs line.
  ASSERT_EQ(mounts.size(), 4U);
  EXPECT_EQ(mounts[0].mount_point, "/");
  EXPECT_EQ(mounts[0].file_system_type, "ext4");
  EXPECT_EQ(mounts[0].source, "/dev/vda");
  // The raw text holds \040, the octal escape for a space. Two optional fields stand before the
  // separator here, so the type has no fixed column.
  EXPECT_EQ(mounts[1].mount_point, "/media/usb stick");
  EXPECT_EQ(mounts[1].file_system_type, "vfat");
  EXPECT_EQ(mounts[1].source, "/dev/sdb1");
  EXPECT_EQ(mounts[2].source, "server:/export");
  EXPECT_EQ(mounts[3].file_system_type, "squashfs");
}

TEST(MountinfoTest, ThisProcessHasARoot) {
  bool has_root = false;
  for (const MountEntry& mount : mounted_file_systems()) {
    has_root = has_root || mount.mount_point == "/";
  }
  EXPECT_TRUE(has_root);
}

}  // namespace
}  // namespace corvanthel::platform
