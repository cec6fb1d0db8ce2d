// The nesting check every transport runs on a call's arguments before a value is built, and the
// reading of a call's text.
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace corvanthel {
namespace {

// Opens and closes the same number of arrays: 3 gives "[[[]]]", and 0 gives an empty text.
std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// The limit is 64 levels on top of the envelope's own: with one envelope level, a text 65 deep
// passes and one 66 deep is refused. The check only counts brackets outside strings, so text that
// is not JSON passes and is left for the parser to refuse.
TEST(ArgumentDepthTest, DeeperThanSixtyFourLevelsIsRefusedFromTheText) {
  const std::string refused = "The command's arguments are nested too deeply.";
  struct Case {
    const char* name;
    std::string text;
    std::size_t envelope_levels;
    bool is_refused;
  };
  // In the escaped backslash case the string closes before the arrays, so the outer bracket and
  // the 64 inside make 65. Closers without openers must not take the count below zero, where an
  // unsigned count would wrap to a huge depth.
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
  // The count gives up at the first level past the limit, so a million levels report 65.
  EXPECT_EQ(json_nesting_depth(nested_arrays(1'000'000), 64), 65U);
  // The deepest path is array, object, array, object, which makes 4; the later empty array only
  // reaches 2.
  EXPECT_EQ(json_nesting_depth("[{\"a\":[1,{}]},[]]", 64), 4U);
}

TEST(ParseJsonTest, ReadsWhatJsonParseReadsKeyOrderAndRepeatsIncluded) {
  // The two long integers are the largest unsigned and the smallest signed 64-bit values.
  const char* const texts[] = {
      R"({"b":1,"a":[true,false,null],"c":{"z":"x","y":-2.5e3}})",
      R"({"k":1,"other":2,"k":3})",
      R"({"outer":{"k":[1],"k":{"deep":[{"k":1,"k":2}]}}})",
      R"([[],{},"\u00e9\ud83d\ude00",18446744073709551615,-9223372036854775808,0.1])",
      R"(  "plain text"  )",
      "12",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const Json read = parse_json(text);
    EXPECT_EQ(read, Json::parse(text));
    // Comparing the dumps also holds the key order and the spelling of numbers to those of
    // Json::parse.
    EXPECT_EQ(read.dump(), Json::parse(text).dump());
  }
}

TEST(ParseJsonTest, RefusesWhatJsonParseRefuses) {
  for (const char* text : {"", "{", R"({"a":})", "[1,]", "{} {}", R"({"a":"\ud800"})", "nul"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW({ const Json read = parse_json(text); }, nlohmann::json::parse_error);
    EXPECT_THROW({ const Json read = Json::parse(text); }, nlohmann::json::parse_error);
  }
}

// Searching all earlier keys for each new one would take about 20 billion comparisons here, so a
// slow lookup shows up as run time.
TEST(ParseJsonTest, AnObjectOfManyKeysKeepsEveryKeyInOrder) {
  std::string text = "{";
  for (int index = 0; index < 200'000; ++index) {
    text += (index > 0 ? ",\"" : "\"") + std::to_string(index) + "\":" + std::to_string(index);
  }
  // The repeated key replaces the value but keeps its first place, so the size stays 200,000 and
  // "7" still comes eighth.
  text += R"(,"7":"again"})";
  const Json read = parse_json(text);
  ASSERT_EQ(read.size(), 200'000U);
  int expected = 0;
  for (const auto& [key, value] : read.items()) {
    ASSERT_EQ(key, std::to_string(expected));
    if (expected != 7) {
      ASSERT_EQ(value, expected);
    }
    ++expected;
  }
  EXPECT_EQ(read.at("7"), "again");
}

}  // namespace
}  // namespace corvanthel
