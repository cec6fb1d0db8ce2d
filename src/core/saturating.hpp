// Counts and byte totals that stop at their type's limits instead of wrapping.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace corvanthel {

// total + amount, held at the type's largest (or smallest) value when it would pass it.
template <typename Int>
constexpr Int saturating_add(Int total, Int amount) {
  static_assert(std::is_integral_v<Int>);
  Int sum{};
  if (__builtin_add_overflow(total, amount, &sum)) {
    if constexpr (std::is_signed_v<Int>) {
      return amount > 0 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min();
    }
    return std::numeric_limits<Int>::max();
  }
  return sum;
}

// A file size as a signed byte count; sizes past the signed range stop at its largest value.
constexpr std::int64_t saturating_signed(std::uint64_t size_bytes) {
  return size_bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(size_bytes);
}

}  // namespace corvanthel
