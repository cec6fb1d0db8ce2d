// Page list reading: pieces cut at commas, each a page or a range, merged into intervals.
#include "core/tools/pdf/pdf_page_ranges.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace corvanthel::tools {

namespace {

constexpr const char* kEmptyListMessage = "Enter at least one page number, for example 1, 3-5, 8.";

std::string range_message(std::string_view piece) {
  return "Could not read page range from '" + std::string(piece) + "'. Try something like 3-5.";
}

std::string backwards_message(std::string_view piece) {
  return "Page range '" + std::string(piece) + "' is backwards. Put the smaller page first.";
}

std::string page_message(std::string_view piece) {
  return "Could not read page number from '" + std::string(piece) +
         "'. Use whole numbers like 1 or 3-5.";
}

}  // namespace

// Sorting by first page means a later interval can only meet the last kept one, so a single pass
// merges everything. For example, 3-5, 1, 4-8, 9 sorts to 1, 3-5, 4-8, 9 and ends as 1-1 and 3-9.
PageList::PageList(std::vector<PageInterval> intervals) {
  std::sort(intervals.begin(), intervals.end(), [](const PageInterval& a, const PageInterval& b) {
    return a.first < b.first || (a.first == b.first && a.last < b.last);
  });
  // The sum below is widened to 64 bits because a kept interval may end at 4294967295, where
  // adding 1 in 32 bits would wrap to 0 and stop later overlaps from merging.
  for (const PageInterval& interval : intervals) {
    // Merge when the new interval overlaps or directly follows the last kept one.
    if (!intervals_.empty() &&
        static_cast<std::uint64_t>(interval.first) <=
            static_cast<std::uint64_t>(intervals_.back().last) + 1) {
      // The larger end wins because the new interval may lie wholly inside the kept one: 2-3 after
      // 1-10 must leave 10.
      intervals_.back().last = std::max(intervals_.back().last, interval.last);
    } else {
      intervals_.push_back(interval);
    }
  }
}

std::uint64_t PageList::size() const {
  std::uint64_t total = 0;
  for (const PageInterval& interval : intervals_) {
    // Both ends count, so 3-5 adds 3. The subtraction relies on first <= last.
    total += static_cast<std::uint64_t>(interval.last) - interval.first + 1;
  }
  return total;
}

std::uint32_t PageList::last_page() const {
  return intervals_.empty() ? 0 : intervals_.back().last;
}

// Intervals ascend, so the first one ending above `count` holds the answer. With 1-3 and 8-9, a
// count of 2 gives 3 and a count of 5 gives 8.
std::optional<std::uint32_t> PageList::first_page_above(std::uint32_t count) const {
  for (const PageInterval& interval : intervals_) {
    if (interval.last > count) {
      // `count + 1` cannot wrap, since `count` is below some 32-bit `last`.
      return std::max(interval.first, count + 1);
    }
  }
  return std::nullopt;
}

std::vector<std::uint32_t> PageList::to_vector() const {
  std::vector<std::uint32_t> pages;
  for_each_page([&pages](std::uint32_t page) {
    pages.push_back(page);
    return true;
  });
  return pages;
}

Result<PageList> parse_specific_pages(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) {
    return make_error(kEmptyListMessage);
  }
  std::vector<PageInterval> intervals;
  std::size_t start = 0;
  while (start <= trimmed.size()) {
    std::size_t comma = trimmed.find(',', start);
    if (comma == std::string_view::npos) {
      comma = trimmed.size();
    }
    const std::string_view piece = text::trim(trimmed.substr(start, comma - start));
    start = comma + 1;
    // Stray commas are tolerated: "1,,3" reads as 1 and 3.
    if (piece.empty()) {
      continue;
    }
    const std::size_t dash = piece.find('-');
    if (dash != std::string_view::npos) {
      const auto first = text::parse_unsigned_32(text::trim(piece.substr(0, dash)));
      const auto last = text::parse_unsigned_32(text::trim(piece.substr(dash + 1)));
      // Page 0 is refused as numbering starts at 1, which also leaves 0 free to mean an empty list
      // in last_page().
      if (!first || !last || *first == 0 || *last == 0) {
        return make_error(range_message(piece));
      }
      // Equal ends pass, so 4-4 is one page.
      if (*last < *first) {
        return make_error(backwards_message(piece));
      }
      intervals.push_back({*first, *last});
    } else {
      const auto page = text::parse_unsigned_32(piece);
      if (!page || *page == 0) {
        return make_error(page_message(piece));
      }
      intervals.push_back({*page, *page});
    }
  }
  // Reached when the text held nothing but commas and blanks, such as ",".
  if (intervals.empty()) {
    return make_error(kEmptyListMessage);
  }
  return PageList(std::move(intervals));
}

}  // namespace corvanthel::tools
