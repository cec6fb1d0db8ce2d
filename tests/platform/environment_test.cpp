// The program's environment variables and the JSON number forms.
#include "core/platform/environment.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/json.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::platform {
namespace {

using testing::ScopedEnv;

TEST(EnvironmentTest, PathVariablesCountOnlyWhenValidAndNotBlank) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::optional<std::string> expected;
  };
  // A blank value counts as unset, and blank covers more than the ASCII space. Blanks are not cut
  // off a value that is used: " /tmp/x " comes back with both its spaces.
  const Case cases[] = {
      {.name = "unset", .value = std::nullopt, .expected = std::nullopt},
      {.name = "empty", .value = "", .expected = std::nullopt},
      {.name = "blank", .value = "   ", .expected = std::nullopt},
      {.name = "unicode blank", .value = "\xE3\x80\x80", .expected = std::nullopt},
      {.name = "invalid utf-8", .value = "/tmp/\xFF", .expected = std::nullopt},
      {.name = "used untrimmed", .value = " /tmp/x ", .expected = " /tmp/x "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variable changes with each row inside one process, so env_path has to read the
    // environment at each call; a value kept from the first call would fail the last row.
    ScopedEnv env("CORVANTHEL_TOOLS_DIR", c.value);
    const auto path = env_path("CORVANTHEL_TOOLS_DIR");
    ASSERT_EQ(path.has_value(), c.expected.has_value());
    if (path) {
      EXPECT_EQ(path->string(), *c.expected);
    }
  }
}

TEST(EnvironmentTest, SwitchesAcceptOnlyTheirExactWords) {
  struct Case {
    std::optional<std::string> value;
    bool force;
    bool skip;
  };
  // Forcing takes 1, true or yes, skipping takes 1 alone. Case and spaces count, so TRUE and a 1
  // with a space before it leave both switches off.
  const Case cases[] = {
      {std::nullopt, false, false}, {"1", true, true},      {"true", true, false},
      {"yes", true, false},         {"TRUE", false, false}, {" 1", false, false},
      {"0", false, false},          {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    ScopedEnv force("CORVANTHEL_FORCE_BUNDLED_TOOLS", c.value);
    ScopedEnv skip("CORVANTHEL_SKIP_TOOLS_DOWNLOAD", c.value);
    EXPECT_EQ(force_bundled_tools(), c.force);
    EXPECT_EQ(skip_tools_download(), c.skip);
  }
}

TEST(JsonNumbersTest, ProgressFloatsUseTheirShortestForm) {
  struct Case {
    float value;
    const char* expected;
  };
  // 0.05f widened to a double first would print as 0.05000000074505806, so the digits have to be
  // chosen for a float. Whole numbers keep their .0, and NaN and infinity become null because JSON
  // has no form for them.
  const Case cases[] = {
      {0.05f, "0.05"}, {1.0f, "1.0"}, {0.0f, "0.0"}, {0.2f, "0.2"}, {0.333333343f, "0.33333334"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(progress_json(c.value).dump(), c.expected);
  }
}

}  // namespace
}  // namespace corvanthel::platform
