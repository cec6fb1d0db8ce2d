// JSON as the page receives it: fields in the order they are written, floats in their shortest form.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanthel {

using Json = nlohmann::ordered_json;

// A 32-bit progress value as the page sees it: its shortest round-trip decimal form
// ("0.05", "1.0"); null when not finite.
Json progress_json(float value);

// A 64-bit float; null when not finite.
Json finite_or_null(double value);

// The reader's fault texts, as both request readers and the edit tools word them:
// "invalid type: string \"a\", expected a boolean", "missing field `kind`".
std::string describe_json_value(const Json& value);
std::string json_invalid_type_text(const Json& value, std::string_view expected);
std::string json_missing_field_text(std::string_view name);

}  // namespace corvanthel
