// Unicode trimming, ASCII folding, lossy path text and the line reader.
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace corvanthel::text {
namespace {

// Checks the text helpers on raw bytes, so that each expectation names the exact UTF-8 sequence
// that must go, stay or be replaced. Trimming and folding leave damaged bytes alone, while the
// path conversion replaces them. The last test covers the key-value reader and the line splitting.
TEST(TextTest, TrimRemovesEveryUnicodeWhiteSpaceAndNothingElse) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // All three bytes decide: E2 80 8A is a hair space and goes, E2 80 8B is a zero width space and
  // stays. A byte such as FF is no white space, so the trim stops at it from either side.
  const Case cases[] = {
      {.name = "ascii", .input = " \t\r\n\v\fx y\t ", .expected = "x y"},
      {.name = "no-break space", .input = "\xC2\xA0value\xC2\xA0", .expected = "value"},
      {.name = "ideographic space", .input = "\xE3\x80\x80value\xE3\x80\x80", .expected = "value"},
      {.name = "next line and line separator", .input = "\xC2\x85\xE2\x80\xA8v\xE2\x80\xA9", .expected = "v"},
      {.name = "en quad to hair space", .input = "\xE2\x80\x80\xE2\x80\x8Av", .expected = "v"},
      {.name = "narrow no-break, math space, ogham", .input = "\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80v", .expected = "v"},
      {.name = "zero width space is not white space", .input = "\xE2\x80\x8Bv\xE2\x80\x8B", .expected = "\xE2\x80\x8Bv\xE2\x80\x8B"},
      {.name = "invalid bytes are kept", .input = " \xFF v \xFF ", .expected = "\xFF v \xFF"},
      {.name = "all blank", .input = " \xC2\xA0\t", .expected = ""},
      {.name = "empty", .input = "", .expected = ""},
      {.name = "inner white space kept", .input = "a \xC2\xA0 b", .expected = "a \xC2\xA0 b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim(c.input), c.expected);
  }
}

TEST(TextTest, AsciiFoldingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("PDF-File.PDF"), "pdf-file.pdf");
  EXPECT_EQ(ascii_lower("\xC3\x84Z"), "\xC3\x84z");  // Ä stays
  EXPECT_TRUE(ascii_iends_with("Report.PDF", ".pdf"));
  // The suffix is longer than the text, which must give false rather than a comparison starting
  // before the text.
  EXPECT_FALSE(ascii_iends_with("pdf", ".pdf"));
}

TEST(TextTest, LossyConversionReplacesOnlyIllFormedSequences) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // A cut-off but valid start such as E2 82 becomes one U+FFFD. C0 can start nothing, A0 may not
  // follow ED, and 90 may not follow F4, so there each byte gets its own.
  const Case cases[] = {
      {.name = "valid text unchanged", .input = "/home/\xC3\xA9t\xC3\xA9/a.pdf", .expected = "/home/\xC3\xA9t\xC3\xA9/a.pdf"},
      {.name = "lone byte", .input = "a\xFF" "b", .expected = "a" + fffd + "b"},
      {.name = "truncated sequence", .input = "a\xE2\x82", .expected = "a" + fffd},
      {.name = "overlong", .input = "\xC0\xAF", .expected = fffd + fffd},
      {.name = "surrogate", .input = "\xED\xA0\x80", .expected = fffd + fffd + fffd},
      {.name = "above U+10FFFF", .input = "\xF4\x90\x80\x80", .expected = fffd + fffd + fffd + fffd},
      {.name = "trailing separator kept", .input = "/tmp/", .expected = "/tmp/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_to_text(std::filesystem::path(c.input)), c.expected);
    // A text is valid exactly when the conversion left it unchanged, so one table serves both
    // functions.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

TEST(TextTest, LineReaderSplitsTrimsAndSkipsComments) {
  const std::string input =
      "# header\r\n"
      "  key = value \r\n"
      "\n"
      "; comment = no\n"
      "noequals\n"
      "=empty key\n"
      "a=b=c\n"
      "key=later\r"
      "\n"
      "last=no newline";
  const auto values = parse_key_value_text(input);
  // Of the two "key" lines the later wins. "a=b=c" splits at the first "=", an empty key is kept,
  // and a line without "=" is dropped.
  const std::map<std::string, std::string> expected = {
      {"", "empty key"}, {"a", "b=c"}, {"key", "later"}, {"last", "no newline"}};
  EXPECT_EQ(values, expected);
  // A lone carriage return ends no line, and the final newline adds no empty third one.
  EXPECT_EQ(split_lines("a\r\nb\rc\n").size(), 2u);
  EXPECT_EQ(split_lines("a\r\nb\rc\n")[1], "b\rc");
}

}  // namespace
}  // namespace corvanthel::text
