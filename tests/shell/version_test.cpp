// The version is written once, in CMake's project line: every place that shows or sends it
// agrees with that line.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/app/app_info.hpp"
#include "core/bootstrap/download_client.hpp"
#include "core/update/update_check.hpp"
#include "kit/test_kit.hpp"
#include "shell/app_context.hpp"

namespace corvanthel::shell {
namespace {

// The version on the project line, read the way the Makefile reads it.
std::string project_version() {
  const std::string cmake = testing::read_file(testing::source_dir() / "CMakeLists.txt");
  std::smatch match;
  if (!std::regex_search(cmake, match, std::regex(R"(corvanthel VERSION ([0-9.]+))"))) {
    return "";
  }
  return match[1].str();
}

TEST(Version, EveryPlaceAgreesWithTheProjectLine) {
  const std::string version = project_version();
  ASSERT_FALSE(version.empty());

  EXPECT_EQ(app::kAppVersion, version);
  EXPECT_EQ(app::get_app_info().version, version);
  EXPECT_EQ(update::kRunningVersion, version);
  EXPECT_EQ(bootstrap::kUserAgent, "Corvanthel/" + version);
  const SemanticVersion package = create_generated_context(builtin_assets()).package.version;
  EXPECT_EQ(std::to_string(package.major) + "." + std::to_string(package.minor) + "." +
                std::to_string(package.patch),
            version);

  // The page shows the app info's version; its package files carry none of their own.
  for (const char* file : {"web/package.json", "web/package-lock.json"}) {
    const Json manifest = Json::parse(testing::read_file(testing::source_dir() / file));
    EXPECT_FALSE(manifest.contains("version")) << file;
    if (manifest.contains("packages") && manifest["packages"].contains("")) {
      EXPECT_FALSE(manifest["packages"][""].contains("version")) << file;
    }
  }
}

}  // namespace
}  // namespace corvanthel::shell
