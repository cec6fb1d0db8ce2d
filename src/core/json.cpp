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

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string json_invalid_type_text(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string json_missing_field_text(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

}  // namespace corvanthel
