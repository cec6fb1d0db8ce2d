// A strict reading of JSON texts that come from outside (plans sent by the page).
#pragma once

#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvanthel {

// RFC 8259 JSON and nothing more: one value, surrounded only by space, tab, line feed and
// carriage return; a key repeated inside one object is refused; strings must be valid UTF-8.
// A fault is described with its line and column (both from 1, the column in characters),
// for example "repeated key \"keeper\" at line 2, column 5".
Result<Json> parse_strict_json(std::string_view text);

}  // namespace corvanthel
