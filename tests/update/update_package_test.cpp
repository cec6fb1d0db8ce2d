// An update to a newer Debian package, end to end: a loopback site's versions manifest names a
// package built with a higher version, the program checks it, downloads the package and ends,
// and the system's opener (xdg-open on PATH) is then handed that package, whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "core/app/app_info.hpp"
#include "core/runtime/catalog.hpp"
#include "core/text.hpp"
#include "core/update/update_check.hpp"
#include "kit/https_server.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::update {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::shell_quoted;
using testing::TempDir;
using testing::write_file;

// The running version with its minor part raised: "1.2.0" gives "1.3.0".
std::string newer_version() {
  const auto parts = parse_app_version(app::kAppVersion);
  return std::to_string(parts[0]) + "." + std::to_string(parts[1] + 1) + ".0";
}

// A package of one small file, as dpkg-deb builds it; answers the .deb file.
fs::path build_tiny_package(const fs::path& folder, const std::string& version) {
  const fs::path tree = folder / "tree";
  write_file(tree / "DEBIAN/control",
             "Package: corvanthel\nVersion: " + version +
                 "\nArchitecture: amd64\nMaintainer: Tamberlyx <packages@corvanthel.example>\n"
                 "Description: desktop toolbox for everyday document and media chores\n");
  write_file(tree / "usr/share/doc/corvanthel/README", "Corvanthel " + version + "\n");
  const fs::path deb = folder / ("corvanthel_" + version + "_amd64.deb");
  const testing::ShellRun built = testing::run_shell(
      "dpkg-deb --root-owner-group -Zgzip --build " + shell_quoted(tree) + " " +
      shell_quoted(deb) + " 2>&1");
  EXPECT_EQ(built.exit_code, 0) << built.output;
  return deb;
}

std::string sha256_of(const fs::path& file) {
  const testing::ShellRun run = testing::run_shell("sha256sum " + shell_quoted(file));
  return run.output.substr(0, run.output.find(' '));
}

// Stands in for xdg-open: records what it was handed (its arguments, and the size, checksum,
// package name and version of the file) at the moment it is started.
void write_recording_opener(const fs::path& folder, const fs::path& record) {
  const fs::path opener = folder / "xdg-open";
  write_file(opener,
             "#!/bin/sh\n"
             "{\n"
             "  echo \"count=$#\"\n"
             "  echo \"arg=$1\"\n"
             "  echo \"size=$(stat -c %s \"$1\")\"\n"
             "  echo \"sha256=$(sha256sum \"$1\" | cut -d ' ' -f 1)\"\n"
             "  echo \"package=$(dpkg-deb -f \"$1\" Package)\"\n"
             "  echo \"version=$(dpkg-deb -f \"$1\" Version)\"\n"
             "} > " + shell_quoted(record.string() + ".tmp") + "\n"
             "mv " + shell_quoted(record.string() + ".tmp") + " " + shell_quoted(record) + "\n");
  fs::permissions(opener, fs::perms::owner_all);
}

std::map<std::string, std::string> read_opener_record(const fs::path& file) {
  std::map<std::string, std::string> record;
  const std::string contents = read_file(file);
  for (std::string_view line : text::split_lines(contents)) {
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      record[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
    }
  }
  return record;
}

TEST(UpdateToNewerPackage, TheOpenerIsHandedTheWholePackageTheManifestNames) {
  testing::SandboxedApp sandbox;
  testing::HttpsTestServer server;
  TempDir work;
  const std::string version = newer_version();
  const fs::path deb = build_tiny_package(work.path(), version);
  const std::string package_bytes = read_file(deb);
  ASSERT_FALSE(package_bytes.empty());
  const std::string file_name = deb.filename().string();
  const std::string manifest = "[app]\nname=Corvanthel\nversion=" + version +
                               "\npath_linux=" + file_name +
                               "\nsize_linux=" + std::to_string(package_bytes.size()) +
                               "\nsha256_linux=" + sha256_of(deb) + "\n";
  server.put_file("corvanthel-versions.ini", manifest);
  server.put_file(file_name, package_bytes);

  // A desktop whose only program for Debian packages is a stand-in entry.
  write_file(work / "desktop/applications/test-installer.desktop",
             "[Desktop Entry]\nType=Application\nName=Test installer\nExec=true %f\n"
             "MimeType=application/vnd.debian.binary-package;\n");
  fs::create_directories(work / "desktop-system/applications");
  const testing::ScopedEnv data_home("XDG_DATA_HOME", (work / "desktop").string());
  const testing::ScopedEnv data_dirs("XDG_DATA_DIRS", (work / "desktop-system").string());
  const testing::ScopedEnv current_desktop("XDG_CURRENT_DESKTOP", std::nullopt);

  const fs::path programs = work / "programs";
  const fs::path record_file = work / "opened";
  fs::create_directories(programs);
  write_recording_opener(programs, record_file);
  const testing::ShellRun run = testing::run_shell(
      "PATH=" + shell_quoted(programs.string() + ":" + std::getenv("PATH")) + " " +
      shell_quoted(testing::bin_dir() / "update_handoff_app") + " " +
      shell_quoted(server.url("/files")) + " " + shell_quoted(server.ca_file()) + " 2>&1");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("\"latest_version\":\"" + version + "\",\"update_available\":true"),
            std::string::npos)
      << run.output;

  // The waiter opens the package once the program has ended.
  for (int i = 0; i < 3000 && !fs::exists(record_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(record_file)) << "the opener was not started";
  const runtime::Catalog served = runtime::parse_catalog_ini(manifest);
  const auto record = read_opener_record(record_file);
  EXPECT_EQ(record.at("count"), "1");
  EXPECT_EQ(record.at("arg"), (sandbox.root() / "local/Corvanthel/updates" / file_name).string());
  EXPECT_EQ(record.at("size"), runtime::catalog_lookup(served, "app", "size_linux"));
  EXPECT_EQ(record.at("sha256"), runtime::catalog_lookup(served, "app", "sha256_linux"));
  EXPECT_EQ(record.at("package"), "corvanthel");
  EXPECT_EQ(record.at("version"), version);
}

}  // namespace
}  // namespace corvanthel::update
