// The strict JSON reading of plans: what it accepts, and each fault with its position.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/strict_json.hpp"

namespace corvanthel {
namespace {

// Compares accepted texts with the value they must give, and faulty texts with the complete error
// message. A fault yields one message ending in a line and column, both counted from 1, so a
// change of wording or position in the parser shows up here.
TEST(StrictJsonTest, AcceptsPlainJson) {
  struct Case {
    const char* text;
    Json expected;
  };
  const Case cases[] = {
      {"[]", Json::array()},
      {" \t\r\n[ ]\n ", Json::array()},
      {R"({"a":1,"b":[true,false,null],"c":"x"})",
       Json{{"a", 1}, {"b", Json::array({true, false, nullptr})}, {"c", "x"}}},
      {R"("\u00e9\ud83d\ude00\n\"\\\/")", Json("\xC3\xA9\xF0\x9F\x98\x80\n\"\\/")},
      {"-0.5e2", Json(-50.0)},
      {"18446744073709551615", Json(18446744073709551615ULL)},
      {"-9223372036854775808", Json(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", Json(-9223372036854775809.0)},
      {R"("\b\f\r\t")", Json("\b\f\r\t")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Json> value = parse_strict_json(c.text);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, c.expected);
  }
}

TEST(StrictJsonTest, FaultsCarryLineAndColumn) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Columns count characters, not bytes: the two-byte letter before "tru" takes one column, which
  // gives 7 and not 8. Bad escapes are placed at their backslash, an unterminated string at its
  // opening quote. In "[01]" the 0 is already a whole number, so the 1 in column 3 is the
  // surprise.
  const Case cases[] = {
      {"", "unexpected end of text at line 1, column 1"},
      {"[1] x", "unexpected text after the value at line 1, column 5"},
      {"[1]\n]", "unexpected text after the value at line 2, column 1"},
      {"{\"keeper\":\"a\",\n \"keeper\":\"b\"}", "repeated key \"keeper\" at line 2, column 2"},
      {"[1,]", "expected a value at line 1, column 4"},
      {"[1 2]", "expected ',' or ']' at line 1, column 4"},
      {"{\"a\" 1}", "expected ':' at line 1, column 6"},
      {"{a:1}", "expected a key string at line 1, column 2"},
      {"[\"\xC3\xA9\", tru]", "invalid literal at line 1, column 7"},
      {"[\"abc", "unterminated string at line 1, column 2"},
      {"[\"a\tb\"]", "control character in a string at line 1, column 4"},
      {"[\"\\x\"]", "invalid escape at line 1, column 3"},
      {"[\"\\ud800\"]", "lone surrogate in \\u escape at line 1, column 3"},
      {"[\"\\udc00\"]", "lone surrogate in \\u escape at line 1, column 3"},
      {"[\"\\ud800\\u0041\"]", "lone surrogate in \\u escape at line 1, column 3"},
      {"[\"\\u12g4\"]", "invalid \\u escape at line 1, column 3"},
      {"[\"\\u12\"]", "invalid \\u escape at line 1, column 3"},
      {"[\"\xFF\"]", "string is not valid UTF-8 at line 1, column 2"},
      {"[01]", "expected ',' or ']' at line 1, column 3"},
      {"[1.]", "expected digits after '.' at line 1, column 4"},
      {"[1e]", "expected digits in the exponent at line 1, column 4"},
      {"[NaN]", "expected a value at line 1, column 2"},
      {"[1, 1e999]", "number out of range at line 1, column 5"},
      {std::string(300, '['), "nesting too deep at line 1, column 258"},
  };
  for (const Case& c : cases) {
    // The trace is cut to 40 bytes because the nesting case is 300 brackets long.
    SCOPED_TRACE(c.text.substr(0, 40));
    const Result<Json> value = parse_strict_json(c.text);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), c.expected);
  }
}

}  // namespace
}  // namespace corvanthel
