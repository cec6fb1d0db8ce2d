/*
 * Checks how a typed page list becomes a sorted set of distinct pages, or one error sentence
 * quoting the piece at fault. The table tests pass text to parse_specific_pages and assert ok()
 * before they read either the pages or the error, because only one of them is there. The last two
 * tests ask the result about its intervals, size and next page, which works even for ranges too
 * large to expand into a vector.
 */
#include "core/tools/pdf/pdf_page_ranges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanthel::tools {
namespace {

TEST(PdfPageRanges, ReadsPagesSortedAndDistinct) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::uint32_t> expected;
  };
  // Overlapping and touching pieces join: in "4-6, 1-3, 5-9, 2" the range 5-9 extends 4-6, 1-3
  // ends right before 4, and 2 is already inside, so pages 1 to 9 come out once each.
  const Case cases[] = {
      {.name = "mixed", .input = "1, 3-5, 8", .expected = {1, 3, 4, 5, 8}},
      {.name = "repeats", .input = "8,1,8", .expected = {1, 8}},
      {.name = "spaces around dash", .input = "3 - 5", .expected = {3, 4, 5}},
      {.name = "one-page range", .input = "5-5", .expected = {5}},
      {.name = "plus and zeros", .input = "+7, 007", .expected = {7}},
      {.name = "stray commas", .input = ",,2,, ,1,", .expected = {1, 2}},
      {.name = "overlap and touch", .input = "4-6, 1-3, 5-9, 2", .expected = {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {.name = "largest page", .input = "4294967295", .expected = {4294967295U}},
      {.name = "unicode spaces", .input = "\u00a02\u2003,\u30003", .expected = {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pages = parse_specific_pages(c.input);
    ASSERT_TRUE(pages.ok()) << pages.error();
    EXPECT_EQ(pages->to_vector(), c.expected);
  }
}

TEST(PdfPageRanges, NamesTheFirstBadPiece) {
  const std::string empty = "Enter at least one page number, for example 1, 3-5, 8.";
  auto range = [](const std::string& piece) {
    return "Could not read page range from '" + piece + "'. Try something like 3-5.";
  };
  auto page = [](const std::string& piece) {
    return "Could not read page number from '" + piece + "'. Use whole numbers like 1 or 3-5.";
  };
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {.name = "empty", .input = "", .expected = empty},
      {.name = "spaces", .input = "   ", .expected = empty},
      {.name = "commas only", .input = " , ,, ", .expected = empty},
      {.name = "backwards", .input = "5-3", .expected = "Page range '5-3' is backwards. Put the smaller page first."},
      {.name = "zero page", .input = "0", .expected = page("0")},
      {.name = "zero range", .input = "0-4", .expected = range("0-4")},
      {.name = "no start", .input = "-3", .expected = range("-3")},
      {.name = "no end", .input = "3-", .expected = range("3-")},
      {.name = "two dashes", .input = "1-2-3", .expected = range("1-2-3")},
      {.name = "en dash", .input = "3\u20135", .expected = page("3\u20135")},
      {.name = "inner space", .input = "1 2", .expected = page("1 2")},
      {.name = "lone plus", .input = "+", .expected = page("+")},
      {.name = "too large", .input = "4294967296", .expected = page("4294967296")},
      {.name = "range end too large", .input = "1-4294967296", .expected = range("1-4294967296")},
      {.name = "first bad piece", .input = "2, x, 9-1", .expected = page("x")},
      {.name = "quotes trimmed piece", .input = "1,  y  ", .expected = page("y")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pages = parse_specific_pages(c.input);
    ASSERT_FALSE(pages.ok());
    EXPECT_EQ(pages.error(), c.expected);
  }
}

// The whole 32-bit range must be held as one interval, not expanded.
TEST(PdfPageRanges, HugeRangesCostNothing) {
  auto pages = parse_specific_pages("1-4294967295, 7, 4294967295, 1-4294967295");
  ASSERT_TRUE(pages.ok()) << pages.error();
  ASSERT_EQ(pages->intervals().size(), 1U);
  EXPECT_EQ(pages->size(), 4294967295ULL);
  EXPECT_EQ(pages->last_page(), 4294967295U);
  EXPECT_EQ(pages->first_page_above(5), 6U);

  std::vector<std::uint32_t> produced;
  // Returning false ends the walk. At page 3 the vector holds three entries, so 3 < 3 is false;
  // without this stop the callback would run for over four billion pages.
  pages->for_each_page([&produced](std::uint32_t page) {
    produced.push_back(page);
    return produced.size() < 3;
  });
  EXPECT_EQ(produced, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(PdfPageRanges, FirstPageAboveACount) {
  auto pages = parse_specific_pages("2, 9-12, 20");
  ASSERT_TRUE(pages.ok());
  // The argument need not be a listed page: 5 lies in the gap after 2, so the answer is 9. Inside
  // 9-12 the next page is simply one higher, and past its end the search moves on to 20.
  EXPECT_EQ(pages->first_page_above(5), 9U);
  EXPECT_EQ(pages->first_page_above(10), 11U);
  EXPECT_EQ(pages->first_page_above(12), 20U);
  EXPECT_EQ(pages->first_page_above(20), std::nullopt);
  EXPECT_EQ(pages->size(), 6U);
}

}  // namespace
}  // namespace corvanthel::tools
