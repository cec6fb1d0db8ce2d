// JSON as the page receives it: fields in the order they are written, floats in their shortest form.
#pragma once

#include <nlohmann/json.hpp>

namespace corvanthel {

using Json = nlohmann::ordered_json;

// A 32-bit progress value as the page sees it: its shortest round-trip decimal form
// ("0.05", "1.0"); null when not finite.
Json progress_json(float value);

// A 64-bit float; null when not finite.
Json finite_or_null(double value);

}  // namespace corvanthel
