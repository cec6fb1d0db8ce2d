// The protected-path rule: the exact root forms, the prefixes without a boundary (Windows
// spellings included), the Linux system tree, and the resolved-form test.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/platform/protected_paths.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::platform {
namespace {

namespace fs = std::filesystem;

// Holds the protected-path rule to a table of spellings, then checks that a link cannot hide a
// protected folder. Each row goes through the text form and the native form, and through the
// location test too when nothing exists at that path. Existing paths are left out of that last
// step because they may resolve elsewhere, depending on the machine. The second test adds a prefix
// of its own to state shared by later calls and clears it again.
TEST(ProtectedPathTest, TextRule) {
  struct Case {
    const char* path;
    bool expected;
  };
  // Prefixes match as plain text, with case and without a boundary: "C:\Program Filesystem" and
  // "/various" are protected through "C:\Program Files" and "/var". The exception for /var/tmp
  // does need a boundary, so "/var/tmp\xff" is protected while "/var/tmp/\xff" is not.
  const Case cases[] = {
      {R"(C:\Windows\System32\drivers\etc\hosts)", true},
      {R"(C:\Windows)", false},
      {R"(C:\Windows\Temp)", false},
      {R"(C:\Program Files\App\app.exe)", true},
      {R"(C:\Program Files (x86)\Old)", true},
      {R"(C:\ProgramData)", false},
      {R"(C:\)", true},
      {"C:", true},
      {"\\", true},
      {R"(C:\Users)", false},
      {R"(D:\)", false},
      {R"(D:\Windows\System32)", false},
      {R"(c:\windows\system32)", false},
      {R"(C:\Program Filesystem)", true},
      {"/usrlocal", true},
      {R"(C:\\Windows\System32)", false},
      {"", false},
      {"/", true},
      {"//", false},
      {"ab", false},
      {"/System/Library", true},
      {"/var/lib/dpkg", true},
      // The Linux system tree.
      {"/bin/sh", true},
      {"/boot", true},
      {"/dev/null", true},
      {"/etc/passwd", true},
      {"/lib64/ld.so", true},
      {"/opt/app", true},
      {"/proc/1", true},
      {"/root/.bashrc", true},
      {"/run/lock", true},
      {"/sbin/init", true},
      {"/srv/www", true},
      {"/sys/kernel", true},
      {"/usr/share", true},
      {"/var", true},
      {"/var/log/syslog", true},
      {"/various", true},
      {"/var/tmp", false},
      {"/var/tmp/cache/file", false},
      {"/tmp", false},
      {"/tmp/x", false},
      {"/home", false},
      {"/home/user", false},
      {"/home/user/Documents/a.txt", false},
      {"/media/disk", false},
      // Not ASCII: the converted text decides, an invalid byte reads as U+FFFD.
      {"/usr/share/caf\xc3\xa9", true},
      {"/home/caf\xc3\xa9", false},
      {"/usr\xff", true},
      {"/u\xffsr", false},
      {"/\xff", false},
      {"\xff", false},
      {"/var/tmp\xff", true},
      {"/var/tmp/\xff", false},
      // Decided by the first two bytes, whatever follows.
      {"/h\xff\xfe/usr", false},
      {"/\\usr", false},
      {"/\\usr\\lib", false},
      {"\\usr\\share", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_protected_path(c.path), c.expected);
    EXPECT_EQ(is_protected_native(c.path), c.expected);
    // The location test agrees wherever the path does not resolve elsewhere.
    if (!fs::exists(c.path)) {
      EXPECT_EQ(is_protected_location(c.path), c.expected);
    }
  }
}

TEST(ProtectedLocationTest, ResolvedFormIsTestedToo) {
  testing::TempDir dir;
  fs::create_directories(dir / "system-like" / "inner");
  fs::create_directories(dir / "plain");
  fs::create_directory_symlink(dir / "system-like", dir / "alias");
  // The list replaces the former one and acts on later calls in the whole process, which is why an
  // empty list is set before the test ends.
  set_extra_protected_prefixes({(dir / "system-like").string()});
  EXPECT_TRUE(is_protected_location(dir / "system-like" / "inner"));
  // The text holds "alias", which matches no prefix. Only the location test follows the link to
  // "system-like" and finds the match.
  EXPECT_FALSE(is_protected_path(dir / "alias" / "inner"));
  EXPECT_TRUE(is_protected_location(dir / "alias" / "inner"));
  EXPECT_FALSE(is_protected_location(dir / "plain"));
  EXPECT_FALSE(is_protected_location(dir / "alias" / "missing"));
  set_extra_protected_prefixes({});
  // The same path was protected a few lines up, so the registered prefix decided it, not the link.
  EXPECT_FALSE(is_protected_location(dir / "alias" / "inner"));
}

}  // namespace
}  // namespace corvanthel::platform
