// Number texts, the strict decimal rule, path arguments, input identities and output placement
// shared by the media tools.
#include "core/tools/media/media_args.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(MediaNumberText, ShortestFixedForm) {
  struct Case {
    double value;
    const char* expected;
  };
  // The text has no exponent even at 1e21 and only as many digits as are needed to read the same
  // double back. The division 33.3 / 100 does not give the double nearest to 0.333, hence its long
  // text.
  const Case cases[] = {
      {2.0, "2"},          {0.5, "0.5"},       {-35, "-35"},
      {1.25, "1.25"},      {33.3 / 100, "0.33299999999999996"},
      {0.0000001, "0.0000001"}, {1e21, "1000000000000000000000"},
      {4.034286000000001, "4.034286000000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(number_text(c.value), c.expected);
  }
  // A 32-bit value is written as the shortest 32-bit text, not the double it widens to.
  EXPECT_EQ(number_text(0.1F), "0.1");
  EXPECT_EQ(number_text(0.275F), "0.275");
  // The cast makes the argument a double, and its text must then tell the widened value apart from
  // the double 0.1.
  EXPECT_EQ(number_text(static_cast<double>(0.1F)), "0.10000000149011612");
}

TEST(MediaStrictDecimal, OnlyWholeFiniteDecimals) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  // The whole text has to be one decimal number. Blanks, inf, nan and hex, which strtod would
  // take, are refused; so are texts without a digit in the mantissa or after the e, and 1e999,
  // which overflows a double.
  const Case cases[] = {
      {"0", 0.0},        {"+1.5", 1.5},     {"-2", -2.0},     {".5", 0.5},
      {"5.", 5.0},       {"2e1", 20.0},     {"1E-3", 0.001},  {"-.25e+1", -2.5},
      {"", std::nullopt},     {" 1", std::nullopt},   {"1 ", std::nullopt},
      {"1 2", std::nullopt},  {"inf", std::nullopt},  {"nan", std::nullopt},
      {"0x10", std::nullopt}, {"1,5", std::nullopt},  {"1:2", std::nullopt},
      {"'1'", std::nullopt},  {"\"1\"", std::nullopt}, {"1e999", std::nullopt},
      {".", std::nullopt},    {"+", std::nullopt},    {"e5", std::nullopt},
      {"1e", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    EXPECT_EQ(parse_strict_decimal(c.text), c.expected);
  }
}

TEST(MediaStrictDecimal, FilterTextKeepsPlainTypingAndRewritesTheRest) {
  struct Case {
    const char* typed;
    const char* expected;
  };
  // Plain digits stay as typed, with their trailing zeros, sign or final point. A leading point or
  // an exponent causes a rewrite through the parsed value, which also drops a plus: "+.25" becomes
  // "0.25".
  const Case cases[] = {
      {"1.50", "1.50"}, {"5", "5"},     {"+3.", "+3."},   {"-0", "-0"},
      {".5", "0.5"},    {"2e1", "20"},  {"1.5E0", "1.5"}, {"+.25", "0.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(typed_number_text(c.typed), c.expected);
  }
}

TEST(MediaFilterText, EscapedForTheOptionAndTheGraphParser) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // Two escapes are applied in turn. A colon becomes \: for the option, and the graph level then
  // doubles the backslash, giving \\:. An apostrophe or a blank is special to both levels and ends
  // with three backslashes in front, a comma only to the graph and gets one. The expected blanks
  // are pieced together because a raw string cannot spell a tab or line end as an escape.
  const Case cases[] = {
      {"plain", "abc", "abc"},
      {"colon and apostrophe", "Day 1: it's on", R"(Day\\\ 1\\:\\\ it\\\'s\\\ on)"},
      {"graph separators", "a,b;c[d]", R"(a\,b\;c\[d\])"},
      {"backslash", "a\\b", R"(a\\\\b)"},
      {"blanks at both ends", " \ta\r\n", std::string(R"(\\\ \\\)") + "\t" + R"(a\\\)" + "\r" + R"(\\\)" + "\n"},
      {"percent and quotes pass", "100% \"x\"", R"(100%\\\ "x")"},
      {"empty", "", ""},
      {"NUL dropped", std::string("a\0:b", 4), R"(a\\:b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_filter_text(c.input), c.expected);
  }
}

TEST(MediaPathArg, AbsoluteAndByteExact) {
  const std::string cwd = fs::current_path().string();
  // As a bare argument this name would be read as an option, and the next one as ffmpeg's concat
  // protocol. The leading folder rules out both readings.
  EXPECT_EQ(media_path_arg("-x.mp3"), cwd + "/-x.mp3");
  EXPECT_EQ(media_path_arg("concat:a|b.mp3"), cwd + "/concat:a|b.mp3");
  // The byte ff is not valid UTF-8, so any conversion of the path on the way would change or lose
  // it.
  EXPECT_EQ(media_path_arg("/m/a\xff.mp3"), "/m/a\xff.mp3");
}

TEST(MediaInputIdentities, SameFileByNameOrByInode) {
  TempDir dir;
  testing::write_file(dir / "song.mp3", "a");
  testing::write_file(dir / "other.mp3", "b");
  fs::create_symlink(dir / "song.mp3", dir / "link.mp3");
  fs::create_hard_link(dir / "song.mp3", dir / "hard.mp3");
  // The second input does not exist and so has no inode; it can be recognised by its name alone.
  const InputIdentities inputs({dir / "song.mp3", dir / "missing.mp3"});
  struct Case {
    const char* name;
    fs::path path;
    bool expected;
  };
  // The folder sub does not exist, so the detour cannot be found on disk and matches only once the
  // path is normalised as text. The hard link is the reverse: its name differs and only the inode
  // matches.
  const Case cases[] = {
      {"the input", dir / "song.mp3", true},
      {"a lexical detour", dir / "sub/../song.mp3", true},
      {"a link to it", dir / "link.mp3", true},
      {"a hard link to it", dir / "hard.mp3", true},
      {"a missing input by name", dir / "./missing.mp3", true},
      {"another file", dir / "other.mp3", false},
      {"a free name", dir / "free.mp3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inputs.contains(c.path), c.expected);
  }
  // The message names the path that was asked for, here the link, and not the file it leads to.
  auto refused = check_output_spares_inputs(dir / "link.mp3", inputs);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "Output path '" + (dir / "link.mp3").string() + "' would overwrite the input file.");
}

TEST(MediaSpecialFiles, OnlyExistingNonRegularFilesCount) {
  TempDir dir;
  testing::write_file(dir / "a.mp3", "a");
  ASSERT_EQ(::mkfifo((dir / "x.mp3").c_str(), 0600), 0);
  fs::create_symlink(dir / "x.mp3", dir / "to-fifo.mp3");
  EXPECT_TRUE(is_special_file(dir / "x.mp3"));
  EXPECT_TRUE(is_special_file(dir / "to-fifo.mp3"));
  EXPECT_FALSE(is_special_file(dir / "a.mp3"));
  EXPECT_FALSE(is_special_file(dir / "missing.mp3"));
  // A directory is not a regular file either, yet it does not count as special.
  EXPECT_FALSE(is_special_file(dir.path()));
}

TEST(MediaOutputPlacement, OverwriteKeepsExistingNamesButNotPlannedOnes) {
  TempDir dir;
  testing::write_file(dir / "a.mp3", "old");
  // Passed by reference to each call: it stays empty until a name first has to move on, and the
  // later move then uses the same stamp.
  std::string timestamp;
  runtime::PlannedOutputs planned;
  // Overwrite mode: an existing file is the user's to replace; the timestamp is not needed.
  EXPECT_EQ(place_distinct_output(dir / "a.mp3", false, planned, timestamp, "cvnl"), dir / "a.mp3");
  EXPECT_TRUE(timestamp.empty());
  // A name an earlier output of the plan holds moves on, once in each mode.
  EXPECT_EQ(place_distinct_output(dir / "b.mp3", false, planned, timestamp, "cvnl"), dir / "b.mp3");
  // Nothing named b.mp3 is on disk, so it is the plan alone that makes this name taken.
  const fs::path moved = place_distinct_output(dir / "b.mp3", false, planned, timestamp, "cvnl");
  ASSERT_EQ(timestamp.size(), 14U);
  EXPECT_EQ(moved, dir / ("b-cvnl-" + timestamp + ".mp3"));
  EXPECT_EQ(place_distinct_output(dir / "a.mp3", true, planned, timestamp, "cvnl"),
            dir / ("a-cvnl-" + timestamp + ".mp3"));
  // Each of the four calls adds the name it returned, moved ones included: a, b, the moved b and
  // the moved a.
  EXPECT_EQ(planned.size(), 4U);
}

}  // namespace
}  // namespace corvanthel::tools
