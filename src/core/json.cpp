// JSON number forms.
#include "core/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace corvanthel {

Json progress_json(float value) {
  if (!std::isfinite(value)) {
    return nullptr;
  }
  // The float's shortest decimal text, read back as a double, is written by the serialiser as
  // that same text (plus ".0" for whole values).
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string shortest(buffer, written.ptr);
  return std::strtod(shortest.c_str(), nullptr);
}

Json finite_or_null(double value) {
  if (!std::isfinite(value)) {
    return nullptr;
  }
  return value;
}

}  // namespace corvanthel
