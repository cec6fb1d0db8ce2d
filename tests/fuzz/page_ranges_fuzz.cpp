// Typed page lists: what reads is sorted, disjoint and never touching, starting at page 1 or
// later, and its page count matches its intervals.
#include "core/tools/pdf/pdf_page_ranges.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto pages = tools::parse_specific_pages(fuzz::as_text(data, size));
  if (!pages) {
    FUZZ_EXPECT(!pages.error().empty());
    return 0;
  }
  std::uint64_t count = 0;
  const tools::PageInterval* previous = nullptr;
  for (const tools::PageInterval& interval : pages->intervals()) {
    FUZZ_EXPECT(interval.first >= 1 && interval.first <= interval.last);
    FUZZ_EXPECT(previous == nullptr ||
                static_cast<std::uint64_t>(interval.first) > std::uint64_t{previous->last} + 1);
    count += std::uint64_t{interval.last} - interval.first + 1;
    previous = &interval;
  }
  FUZZ_EXPECT(pages->size() == count);
  FUZZ_EXPECT(pages->last_page() == (previous ? previous->last : 0));
  return 0;
}
