// The headless host runs the same command table as the window.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel {
namespace {

using testing::run_shell;

// Runs the corvanthel-invoke program through the shell and checks its exit code, its output and
// the preferences file it leaves behind. invoke_line points the program at a temporary data folder
// through an environment variable; both paths go in single quotes, so neither may contain one.
std::string invoke_line(const std::filesystem::path& data, const std::string& arguments) {
  return "CORVANTHEL_ACTIVITY_DIR='" + data.string() + "' '" +
         (testing::bin_dir() / "corvanthel-invoke").string() + "' " + arguments;
}

TEST(InvokeTest, AnswersOnStandardOutputAndErrorsWithExitOne) {
  testing::TempDir temp;
  const auto data = temp / "data";

  auto info = run_shell(invoke_line(data, "get_app_info 2>/dev/null"));
  ASSERT_EQ(info.exit_code, 0);
  const Json answer = Json::parse(info.output);
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "version", "platform", "support_directory",
                                            "default_save_folder", "e2e_mode"}));

  auto unknown = run_shell(invoke_line(data, "get_App_info 2>&1"));
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.output.find("get_App_info"), std::string::npos);

  // Reading creates the default file as a side effect, and the save after it merges into that
  // file, so these steps depend on their order.
  auto get = run_shell(invoke_line(data, "get_preferences 2>/dev/null"));
  ASSERT_EQ(get.exit_code, 0);
  EXPECT_EQ(testing::read_file(data / "preferences-v1.txt"),
            "# Corvanthel preferences (v1)\ndefault_file_ordering=filename_asc\n");

  auto save = run_shell(invoke_line(data, R"(save_preferences '{"values":{"theme":"dark"}}' 2>&1)"));
  ASSERT_EQ(save.exit_code, 0) << save.output;
  EXPECT_EQ(testing::read_file(data / "preferences-v1.txt"),
            "# Corvanthel preferences (v1)\ndefault_file_ordering=filename_asc\ntheme=dark\n");

  // The number 1 is refused before anything is written, so the theme stays dark.
  auto bad = run_shell(invoke_line(data, R"(save_preferences '{"values":{"theme":1}}' 2>&1)"));
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(testing::read_file(data / "preferences-v1.txt"),
            "# Corvanthel preferences (v1)\ndefault_file_ordering=filename_asc\ntheme=dark\n");
}

TEST(InvokeTest, RefusesArgumentsNestedTooDeeplyInsteadOfCrashing) {
  testing::TempDir temp;
  // The 60,000 pairs of brackets travel as one argument of about 120,000 bytes, which stays below
  // Linux's limit of 128 KiB for a single argument.
  const testing::ShellRun run = run_shell(invoke_line(
      temp / "data", "run_cli '{\"args\":" + std::string(60'000, '[') + std::string(60'000, ']') +
                         "}' 2>&1"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "The command's arguments are nested too deeply.\n");
}

}  // namespace
}  // namespace corvanthel
