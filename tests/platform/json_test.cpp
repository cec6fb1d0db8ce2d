// The nesting check every transport runs on a call's arguments before a value is built.
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace corvanthel {
namespace {

std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(ArgumentDepthTest, DeeperThanSixtyFourLevelsIsRefusedFromTheText) {
  const std::string refused = "The command's arguments are nested too deeply.";
  struct Case {
    const char* name;
    std::string text;
    std::size_t envelope_levels;
    bool is_refused;
  };
  const Case cases[] = {
      {"64 levels", nested_arrays(64), 0, false},
      {"65 levels", nested_arrays(65), 0, true},
      {"1,000,000 levels", nested_arrays(1'000'000), 0, true},
      {"objects count like arrays", std::string(65, '{') + std::string(65, '}'), 0, true},
      {"64 levels inside a one-level envelope", "{\"args\":" + nested_arrays(64) + "}", 1, false},
      {"65 levels inside a one-level envelope", "{\"args\":" + nested_arrays(65) + "}", 1, true},
      {"brackets inside a string", "{\"a\":\"" + std::string(100, '[') + "\"}", 0, false},
      {"escaped quote keeps the string open",
       "[\"\\\"" + std::string(100, '{') + "\"]", 0, false},
      {"escaped backslash ends before the quote",
       "[\"\\\\\"," + nested_arrays(64) + "]", 0, true},
      {"closing brackets without openers", std::string(100, ']') + nested_arrays(64), 0, false},
      {"not JSON at all", "no json", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<void> checked = check_argument_depth(c.text, c.envelope_levels);
    EXPECT_EQ(!checked.ok(), c.is_refused);
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), refused);
    }
  }
}

TEST(ArgumentDepthTest, CountingStopsOncePastTheLimit) {
  EXPECT_EQ(json_nesting_depth(nested_arrays(1'000'000), 64), 65U);
  EXPECT_EQ(json_nesting_depth("[{\"a\":[1,{}]},[]]", 64), 4U);
}

}  // namespace
}  // namespace corvanthel
