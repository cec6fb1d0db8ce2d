// Typed page lists ("1, 3-5, 8") for splitting PDFs, held as merged intervals so that a range
// of any length costs the same as a single page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace corvanthel::tools {

// Both ends included, first <= last.
struct PageInterval {
  std::uint32_t first = 1;
  std::uint32_t last = 1;
  bool operator==(const PageInterval&) const = default;
};

// Sorted distinct page numbers, stored as ascending intervals that neither overlap nor touch.
class PageList {
 public:
  PageList() = default;
  // Any intervals in any order; overlapping and touching ones are merged.
  explicit PageList(std::vector<PageInterval> intervals);

  const std::vector<PageInterval>& intervals() const { return intervals_; }
  bool empty() const { return intervals_.empty(); }
  // Number of distinct pages (up to 2^32 - 1, so 64 bits).
  std::uint64_t size() const;
  // The largest page; 0 when empty.
  std::uint32_t last_page() const;
  // The smallest page above `count`, when one exists.
  std::optional<std::uint32_t> first_page_above(std::uint32_t count) const;

  // Calls `visit(page)` in ascending order until it returns false; pages are produced one at a
  // time, never stored.
  template <typename Visit>
  void for_each_page(Visit&& visit) const {
    for (const PageInterval& interval : intervals_) {
      for (std::uint64_t page = interval.first; page <= interval.last; ++page) {
        if (!visit(static_cast<std::uint32_t>(page))) {
          return;
        }
      }
    }
  }

  // Every page, expanded; for small lists and tests.
  std::vector<std::uint32_t> to_vector() const;

  bool operator==(const PageList&) const = default;

 private:
  std::vector<PageInterval> intervals_;
};

// Reads a typed page list, or the sentence that names the first piece in error.
Result<PageList> parse_specific_pages(std::string_view text);

}  // namespace corvanthel::tools
