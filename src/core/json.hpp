// JSON as the page receives it: fields in the order they are written, floats in their shortest form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace corvanthel {

using Json = nlohmann::ordered_json;

// The deepest nesting of command arguments that any transport accepts.
inline constexpr std::size_t kMaxArgumentDepth = 64;

// How deeply the arrays and objects of JSON text nest, read from the text alone (strings
// skipped, nothing built). Counting stops once the depth passes `stop_after`. Text that is no
// JSON gets a number too; the parser refuses it afterwards.
std::size_t json_nesting_depth(std::string_view text, std::size_t stop_after);

// Every transport runs this on a call's text before parsing it: the arguments in it may nest
// at most kMaxArgumentDepth deep, else "The command's arguments are nested too deeply.".
// `envelope_levels` is how many levels of the text wrap the arguments (0: the text is them).
Result<void> check_argument_depth(std::string_view json_text, std::size_t envelope_levels = 0);

// Json::parse in time linear in the number of keys: an ordered object looks a key up by walking
// its members, so a call's object of many keys would take the square of its size. Keys keep
// their order; a repeated key keeps its first place and its last value, as Json::parse does.
// Throws what Json::parse throws.
Json parse_json(std::string_view text);

// A 32-bit progress value as the page sees it: its shortest round-trip decimal form
// ("0.05", "1.0"); null when not finite.
Json progress_json(float value);

// Appends `text` as Json::dump writes it for a string: quoted, with its escapes; false, and
// nothing appended, when the text is not valid UTF-8 (which dump refuses).
bool append_json_string(std::string& out, std::string_view text);

// Shortest round-trip decimal without exponent, ".0" added to whole values: 1e21 gives
// "1000000000000000000000.0", 1e-7 "0.0000001".
std::string json_float_text(double value);

// The reader's fault texts, as both request readers and the edit tools word them, for the
// ordered and the sorted JSON alike: "invalid type: string \"a\", expected a boolean",
// "missing field `kind`".
template <typename BasicJson>
std::string describe_json_value(const BasicJson& value) {
  using Type = typename BasicJson::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return std::string("boolean `") + (value.template get<bool>() ? "true" : "false") + "`";
    case Type::number_integer:
    case Type::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Type::number_float:
      return "floating point `" + json_float_text(value.template get<double>()) + "`";
    case Type::string:
      return "string " + value.dump();
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    default:
      return "value";
  }
}

template <typename BasicJson>
std::string json_invalid_type_text(const BasicJson& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string json_missing_field_text(std::string_view name);
std::string json_invalid_length_text(std::size_t length, std::string_view expected);
// What json_invalid_length_text expects of an array with too many elements.
inline constexpr std::string_view kFewerArrayElements = "fewer elements in array";

// A JSON integer from -2147483648 to 2147483647.
template <typename BasicJson>
Result<std::int32_t> json_i32(const BasicJson& value) {
  if (value.is_number_integer()) {
    const bool fits = value.is_number_unsigned()
                          ? value.template get<std::uint64_t>() <= INT32_MAX
                          : value.template get<std::int64_t>() >= INT32_MIN &&
                                value.template get<std::int64_t>() <= INT32_MAX;
    if (!fits) {
      return make_error("invalid value: integer `" + value.dump() + "`, expected i32");
    }
    return static_cast<std::int32_t>(value.template get<std::int64_t>());
  }
  return make_error(json_invalid_type_text(value, "i32"));
}

// The reader's own description of a fault, without its "[json.exception...]" tag.
std::string json_fault_text(const nlohmann::json::exception& fault);

// One whole JSON document; only white space may follow it.
template <typename BasicJson>
Result<BasicJson> read_json_text(std::string_view text) {
  try {
    return BasicJson::parse(text);
  } catch (const nlohmann::json::exception& fault) {
    return make_error(json_fault_text(fault));
  }
}

}  // namespace corvanthel
