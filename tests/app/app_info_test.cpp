// The app info answer and the settings command beside it.
#include "core/app/app_info.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/app/command_table.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::app {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Calls two commands by name through invoke_command with an empty context and checks their exact
// answers. The first test points the data and home folders into a temporary directory, compares
// the whole JSON text so that field order counts, and then checks that asking created no data
// folder.
TEST(AppInfoTest, AppInfoHasSixFieldsInOrderAndCreatesNothing) {
  TempDir temp;
  ScopedEnv activity("CORVANTHEL_ACTIVITY_DIR", (temp / "data").string());
  ScopedEnv home("HOME", (temp / "home").string());
  auto answer = invoke_command({}, "get_app_info", Json::object());
  ASSERT_TRUE(answer.ok());
  const std::string data = (temp / "data").string();
  EXPECT_EQ(answer->dump(), R"({"name":"Corvanthel","version":")" + std::string(kAppVersion) +
                                R"(","platform":"linux","support_directory":")" +
                                data + R"(","default_save_folder":")" + data +
                                R"(/outputs","e2e_mode":false})");
  EXPECT_FALSE(std::filesystem::exists(temp / "data"));
}

// Sends a field the command has no use for; the answer must still be a successful JSON null, not
// an error.
TEST(AppInfoTest, FullDiskAccessSettingsAnswersNullWhateverIsSent) {
  auto answer = invoke_command({}, "open_full_disk_access_settings", Json::parse(R"({"x":1})"));
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer->is_null());
}

}  // namespace
}  // namespace corvanthel::app
